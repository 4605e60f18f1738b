#!/usr/bin/env bash
# How strong the conformance kit is: each fault patch of a set is applied to a
# copy of the sources, the release DLL is built from it (the release preset's
# keltinst target, stripped as scripts/release.sh ships it) and the kit, run
# from its unpacked zip with --dll, must fail at least one scenario. Prints per
# fault the scenarios that failed and the score: faults caught / faults.
#
#   scripts/mutate-kit.sh [-j JOBS] [--kit KIT.zip] [--work DIR] [--tests]
#                         [--set DIR]... [PATCH...]
#
# -j JOBS       faults built and run side by side (default 4); each kit run
#               has a Wine prefix of its own, copied from one template
# --kit ZIP     the kit to run (default: made first by scripts/release.sh)
# --work DIR    where the copies, builds, prefixes and reports go
#               (default build/mutate)
# --tests       also run, for each fault, the tests its patch names in its
#               "Rejected-by:" line (a ctest regular expression of the windows
#               or the native preset, "native:" before the latter) and say
#               whether they reject it
# --set DIR     the patches DIR/*.patch (default tests/mutations/seen);
#               PATCH... names single patches instead
#
# A patch is a unified diff against the checkout (patch -p1) whose first lines,
# before the diff, say what the fault is. The table goes to the console and to
# WORK/results.txt; each fault's kit output and JUnit report stay in
# WORK/faults/NAME/. Exit code 0 when every fault was caught, 1 otherwise, 2
# for a usage error or a patch that does not apply or build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  sed -n '9,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
fail() {
  echo "mutate-kit: $*" >&2
  exit 2
}

jobs=4 kit_zip="" work="" tests="" sets=() patches=()
while [ $# -gt 0 ]; do
  case $1 in
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --kit) [ $# -ge 2 ] || usage; kit_zip=$(realpath -m "$2"); shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work=$(realpath -m "$2"); shift 2 ;;
    --tests) tests=yes; shift ;;
    --set) [ $# -ge 2 ] || usage; sets+=("$(realpath -m "$2")"); shift 2 ;;
    -h|--help) usage ;;
    -*) echo "mutate-kit: unknown option $1" >&2; usage ;;
    *) patches+=("$(realpath -m "$1")"); shift ;;
  esac
done
[[ $jobs =~ ^[1-9][0-9]?$ ]] || fail "-j takes a number from 1 to 99"
[ "${#sets[@]}" -gt 0 ] || [ "${#patches[@]}" -gt 0 ] || sets=("$root/tests/mutations/seen")
for set in "${sets[@]}"; do
  [ -d "$set" ] || fail "no folder $set"
  while IFS= read -r -d '' patch; do patches+=("$patch"); done \
    < <(find "$set" -maxdepth 1 -name '*.patch' -print0 | LC_ALL=C sort -z)
done
[ "${#patches[@]}" -gt 0 ] || fail "no patches"
declare -A seen_names=()
for patch in "${patches[@]}"; do
  [ -f "$patch" ] || fail "no patch $patch"
  name=$(basename "$patch" .patch)
  [ -z "${seen_names[$name]:-}" ] || fail "two patches named $name"
  seen_names[$name]=1
done
work=${work:-$root/build/mutate}
mkdir -p "$work"
cd "$root"

"$root/scripts/install-deps.sh" >/dev/null
source "$root/scripts/wine-lib.sh"
layout=$root/scripts/fixed-layout.sh
export WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost

# The kit, unpacked into a folder whose name holds a space.
if [ -z "$kit_zip" ]; then
  echo "mutate-kit: making the release and its kit (scripts/release.sh)"
  rm -rf "$work/release"
  "$root/scripts/release.sh" "$work/release" >"$work/release.log" 2>&1 ||
    { tail -n 30 "$work/release.log" >&2; fail "scripts/release.sh failed (log: $work/release.log)"; }
  kit_zip=$(find "$work/release" -maxdepth 1 -name '*-conformance.zip' | head -n 1)
fi
[ -f "$kit_zip" ] || fail "no kit zip $kit_zip"
kit_root="$work/the kit"
rm -rf "$kit_root"
mkdir -p "$kit_root"
unzip -q "$kit_zip" -d "$kit_root" || fail "cannot unpack $kit_zip"
kit=$(find "$kit_root" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -f "$kit/keltconform.exe" ] || fail "no keltconform.exe in $kit_zip"

# A run that is interrupted leaves no Wine server of its prefixes running.
stop_prefixes() {
  local prefix
  for prefix in "$work"/faults/*/prefix; do
    [ ! -d "$prefix" ] || "$root/scripts/wine-prefix.sh" stop "$prefix" >/dev/null 2>&1 || true
  done
}
trap stop_prefixes EXIT
trap 'exit 130' INT TERM

template=$work/template
"$root/scripts/wine-prefix.sh" template "$template"

# The sources as the checkout holds them (its tracked files, with what is
# changed and not committed), once; each job slot works in a copy of its own,
# where each fault is applied, built and taken back in turn, so that a build
# compiles only what the fault touches.
base=$work/base
rm -rf "$base"
mkdir -p "$base"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && xargs -0 -r cp -a --parents -t "$base" 2>/dev/null) || true
[ -f "$base/CMakePresets.json" ] || fail "could not copy the sources to $base"

clean_env=(env -i "PATH=$PATH" "HOME=${HOME:-/root}" "LC_ALL=C")
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then clean_env+=("SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"); fi
# Each slot builds with its share of the machine.
threads=$(( $(nproc) / jobs )); [ "$threads" -ge 1 ] || threads=1

# patch_meta PATCH KEY: the value of "KEY: ..." in the patch's header.
patch_meta() {
  sed -n '/^--- /q; s/^'"$2"': *//p' "$1" | head -n 1
}

# run_fault SLOT PATCH: applies, builds, runs the kit, takes the fault back.
# Writes WORK/faults/NAME/result: "caught|missed|error<TAB>scenarios or why".
run_fault() {
  local slot=$1 patch=$2 name src dir prefix rc failed tests_said="" rejected
  name=$(basename "$patch" .patch)
  src=$work/slot$slot
  dir=$work/faults/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  result() { printf '%s\t%s\t%s\n' "$1" "$2" "$tests_said" >"$dir/result"; }
  if ! patch -d "$src" -p1 -s -f --no-backup-if-mismatch <"$patch" >"$dir/patch.log" 2>&1; then
    result error "the patch does not apply: $(head -n 1 "$dir/patch.log")"
    return
  fi
  if ! { "${clean_env[@]}" cmake --build "$src/build/windows-release" --target keltinst -j "$threads"; } \
      >"$dir/build.log" 2>&1; then
    result error "the build failed (faults/$name/build.log)"
  else
    x86_64-w64-mingw32-objcopy --strip-all "$src/build/windows-release/bin/keltinst.dll" "$dir/keltinst.dll"
    if [ -n "$tests" ]; then
      rejected=$(patch_meta "$patch" Rejected-by)
      if [ -z "$rejected" ]; then
        tests_said="no Rejected-by line"
      else
        local preset=windows regex=$rejected
        if [[ $rejected == native:* ]]; then preset=native regex=${rejected#native:}; fi
        if ! "${clean_env[@]}" bash -c 'cd "$1" && { [ -f "build/$2/build.ninja" ] || cmake --preset "$2"; } &&
            cmake --build --preset "$2" -j "$3"' _ "$src" "$preset" "$threads" >"$dir/tests.log" 2>&1; then
          tests_said="the tests could not be built (faults/$name/tests.log)"
        else
          "${clean_env[@]}" bash -c 'cd "$1" && ctest --preset "$2" -R "$4" -j "$3" --timeout 120' _ \
            "$src" "$preset" "$threads" "$regex" >>"$dir/tests.log" 2>&1 || true
          if grep -qE '^[0-9]+% tests passed, [1-9][0-9]* tests? failed' "$dir/tests.log"; then
            tests_said="tests reject"
          elif grep -q '^100% tests passed' "$dir/tests.log"; then
            tests_said="tests pass: $rejected"
          else
            tests_said="no test ran: $rejected"
          fi
        fi
      fi
    fi
    prefix="$dir/prefix"
    "$root/scripts/wine-prefix.sh" copy "$template" "$prefix" >/dev/null 2>&1
    WINEPREFIX=$prefix "$root/scripts/wine-prefix.sh" ensure "$prefix" >/dev/null 2>&1
    mkdir -p "$dir/work"
    rc=0
    # A module that hangs a step past the kit's own time bounds is ended here.
    WINEPREFIX=$prefix timeout -k 10 900 "$layout" wine "$kit/keltconform.exe" \
      --dll "$(winpath "$dir/keltinst.dll")" --work "$(winpath "$dir/work")" \
      --junit "$(winpath "$dir/report.xml")" </dev/null >"$dir/kit.raw" 2>&1 || rc=$?
    "$root/scripts/wine-prefix.sh" stop "$prefix" >/dev/null 2>&1 || true
    tr -d '\r' <"$dir/kit.raw" >"$dir/kit.out"
    echo "$rc" >"$dir/kit.rc"
    failed=$(sed -n 's/^FAIL  \([a-z0-9_-]*\) .*/\1/p' "$dir/kit.out" | tr '\n' ' ' | sed 's/ $//')
    case $rc in
      0) result missed "-" ;;
      1) result caught "$failed" ;;
      124|137) result caught "${failed:+$failed }(the run hung and was ended)" ;;
      *) result caught "${failed:+$failed }(the run stopped, exit $rc: $(grep -v '^ ' "$dir/kit.out" | tail -n 1))" ;;
    esac
    rm -rf "$prefix"
  fi
  patch -d "$src" -p1 -R -s -f --no-backup-if-mismatch <"$patch" >>"$dir/patch.log" 2>&1 ||
    { echo "mutate-kit: $name cannot be taken back in slot $slot" >&2; return 1; }
}

# A slot: a copy of the sources with a configured release build, then its
# share of the faults, one after the other.
run_slot() {
  local slot=$1 i src=$work/slot$slot
  rm -rf "$src"
  cp -a "$base" "$src"
  cd "$src"
  if ! { "${clean_env[@]}" cmake --preset release &&
         "${clean_env[@]}" cmake --build "$src/build/windows-release" --target keltinst -j "$threads"; } \
      >"$work/slot$slot.log" 2>&1; then
    echo "mutate-kit: slot $slot: the release build of the unchanged sources failed ($work/slot$slot.log)" >&2
    return 1
  fi
  for ((i = slot; i < ${#patches[@]}; i += jobs)); do
    run_fault "$slot" "${patches[i]}" || return 1
    echo "mutate-kit: $(basename "${patches[i]}" .patch): $(cut -f1 "$work/faults/$(basename "${patches[i]}" .patch)/result")"
  done
}

echo "mutate-kit: ${#patches[@]} faults, $jobs side by side, kit $(basename "$kit")"
pids=()
for ((slot = 0; slot < jobs && slot < ${#patches[@]}; slot++)); do
  run_slot "$slot" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" == 0 ] || fail "a slot failed: see $work/slot*.log"

caught=0 total=0 errors=0
table=$work/results.txt
{
  printf '%-40s %-7s %s\n' FAULT RESULT "SCENARIOS THAT FAILED"
  for patch in "${patches[@]}"; do
    name=$(basename "$patch" .patch)
    IFS=$'\t' read -r verdict scenarios said <"$work/faults/$name/result"
    case $verdict in
      caught) caught=$((caught + 1)); total=$((total + 1)) ;;
      missed) total=$((total + 1)) ;;
      *) errors=$((errors + 1)) ;;
    esac
    printf '%-40s %-7s %s%s\n' "$name" "$verdict" "$scenarios" "${said:+   [$said]}"
  done
  echo "score: $caught of $total faults caught"
  [ "$errors" == 0 ] || echo "$errors patches did not apply or build"
} >"$table"
cat "$table"
[ "$errors" == 0 ] || exit 2
[ "$caught" == "$total" ] || exit 1
