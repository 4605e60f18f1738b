#!/usr/bin/env bash
# Builds both presets and runs every test layer: native core tests (with address
# and undefined-behaviour sanitizers), module tests under Wine, package tests with
# Wine's msiexec, and a short run of each fuzz target; the native and fuzz layers
# beside the Windows one. Installs what it needs. Ends with each layer's time and
# the five slowest tests (bench/test-budget.sh measures them over several runs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"
deps_seconds=$SECONDS

# Which engine and tools this run proves, so that a failure names them.
versions() {
  package() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "not installed"; }
  first() { "$@" 2>/dev/null | head -n 1; }
  echo "=== versions"
  echo "system:    $(. /etc/os-release && echo "$PRETTY_NAME") ($(cat /etc/debian_version 2>/dev/null))"
  echo "wine:      $(first wine --version)"
  echo "wixl:      $(first wixl --version) (msitools $(package msitools))"
  echo "mingw g++: $(first x86_64-w64-mingw32-g++-posix -dumpfullversion) (g++-mingw-w64-x86-64-posix $(package g++-mingw-w64-x86-64-posix), headers $(package mingw-w64-common))"
  echo "mingw ld:  $(first x86_64-w64-mingw32-ld --version)"
  echo "g++:       $(first g++ --version)"
  echo "clang:     $(first clang --version)"
  echo "cmake:     $(first cmake --version)"
}
versions
jobs=$(nproc)
status=0
declare -A seconds

layer() {  # NAME COMMAND...
  local name=$1 start=$SECONDS; shift
  echo "=== $name"
  if "$@"; then :; else status=1; echo "=== $name FAILED"; fi
  seconds[$name]=$((SECONDS - start))
}

# The native and fuzz layers run beside the Windows layer, whose tests spend
# most of their time waiting on Wine; the output of each is shown once it has
# ended.
logs=$root/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
declare -A pids
beside() {  # KEY NAME COMMAND...
  local key=$1 name=$2; shift 2
  (
    start=$SECONDS rc=0
    "$@" >"$logs/$key.log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start))" >"$logs/$key.result"
  ) &
  pids[$key]=$!
}
finish_beside() {  # KEY NAME
  local key=$1 name=$2 rc=1 took=0
  wait "${pids[$key]}" || true
  read -r rc took <"$logs/$key.result" || true
  echo "=== $name"
  cat "$logs/$key.log"
  if [ "$rc" -ne 0 ]; then status=1; echo "=== $name FAILED"; fi
  seconds[$name]=$took
}

# A layer runs inside `if`, where bash ignores `set -e`: each step that fails
# ends its layer explicitly, so that no test runs against a stale build.
native() {
  cmake --preset native >/dev/null || return
  cmake --build --preset native -j "$jobs" || return
  rm -f "$root/build/native/junit.xml"
  ctest --preset native -j "$jobs" --output-junit "$root/build/native/junit.xml"
}

windows() {
  # Fresh throwaway prefixes for every run, copies of one template that each
  # Windows test makes for itself. Their persistent servers end with the run,
  # also those of tests that ctest ended at their timeout.
  # The template is made while the build runs; the build's package checks copy
  # it (check-package.sh).
  local build=$root/build/windows prefix template_pid rc=0
  rm -rf "$build/wine-template" "$build/wine-template.lock"
  "$root/scripts/wine-prefix.sh" template "$build/wine-template" >"$logs/template.log" 2>&1 &
  template_pid=$!
  export KELT_PREFIX_TEMPLATE=$build/wine-template
  { cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs"; } || rc=$?
  wait "$template_pid" || { cat "$logs/template.log"; echo "the template prefix could not be made"; return 1; }
  [ "$rc" -eq 0 ] || return "$rc"
  rm -f "$build/junit.xml"
  ctest --preset windows -j "$jobs" --output-junit "$build/junit.xml" || rc=$?
  find "$build" -maxdepth 5 -name .kelt-ready -printf '%h\0' |
    while IFS= read -r -d '' prefix; do "$root/scripts/wine-prefix.sh" stop "$prefix"; done
  return $rc
}

# slowest N JUNIT...: the N slowest tests of the runs that wrote these JUnit files,
# as "SECONDS NAME" lines. awk reads all that sort writes: `head` would end the
# pipe early and, with pipefail, the run.
slowest() {
  local n=$1; shift
  sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".*/\2 \1/p' "$@" 2>/dev/null |
    sort -rn | awk -v n="$n" 'NR <= n'
}

# Every layer runs: a script that lost its run bit is still run, by bash.
beside native "native core tests" native
beside fuzz "fuzz smoke run" bash "$root/scripts/fuzz.sh" --smoke
layer "Windows module and package tests" windows
finish_beside native "native core tests"
finish_beside fuzz "fuzz smoke run"

echo
for name in "${!seconds[@]}"; do
  printf '%6ss  %s\n' "${seconds[$name]}" "$name"
done
printf '%6ss  %s\n' "$((SECONDS - deps_seconds))" "the whole run (budget 180 s), after ${deps_seconds} s for the dependencies"
echo "the five slowest tests (budget 60 s each):"
slowest 5 "$root/build/native/junit.xml" "$root/build/windows/junit.xml" |
  while read -r time name; do printf '%7.2fs  %s\n' "$time" "$name"; done
if [ "$status" -eq 0 ]; then echo "all test layers passed"; else echo "some test layers FAILED"; fi
exit "$status"
