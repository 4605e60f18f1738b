#!/usr/bin/env bash
# Builds both presets and runs every test layer: native core tests (with address
# and undefined-behaviour sanitizers), module tests under Wine, package tests with
# Wine's msiexec, and a short run of each fuzz target. Installs what it needs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"
jobs=$(nproc)
status=0
declare -A seconds

layer() {  # NAME COMMAND...
  local name=$1 start=$SECONDS; shift
  echo "=== $name"
  if "$@"; then :; else status=1; echo "=== $name FAILED"; fi
  seconds[$name]=$((SECONDS - start))
}

native() {
  cmake --preset native >/dev/null
  cmake --build build/native -j "$jobs"
  ctest --test-dir build/native -j "$jobs" --output-on-failure
}

windows() {
  cmake --preset windows >/dev/null
  cmake --build build/windows -j "$jobs"
  # A fresh throwaway prefix for every run; its persistent server ends with the run.
  local prefix=$root/build/windows/wine-prefix
  "$root/scripts/wine-prefix.sh" fresh "$prefix"
  local rc=0
  ctest --test-dir build/windows -j 8 --output-on-failure || rc=$?
  "$root/scripts/wine-prefix.sh" stop "$prefix"
  return $rc
}

layer "native core tests" native
layer "Windows module and package tests" windows
if [ -x "$root/scripts/fuzz.sh" ]; then
  layer "fuzz smoke run" "$root/scripts/fuzz.sh" --smoke
fi

echo
for name in "${!seconds[@]}"; do
  printf '%6ss  %s\n' "${seconds[$name]}" "$name"
done
if [ "$status" -eq 0 ]; then echo "all test layers passed"; else echo "some test layers FAILED"; fi
exit "$status"
