#!/usr/bin/env bash
# test-budget.sh [-n N] [--here] [--keep]: runs the test command (scripts/test.sh)
# N times (default 3) and prints the minimum, median and maximum of its wall
# time, of each layer and of the five slowest tests (by median), against the
# budget: the command within 180 s on 15 cores, no test over 60 s.
#
# Each run starts from a fresh clone of the committed HEAD in a folder of its
# own, as a new user's first run would (--here runs in this checkout instead,
# with what it has built). The machine's load average before each run is
# printed: the numbers mean little on a machine that other work keeps busy.
# The runs' logs and JUnit files stay in build/test-budget/; the clones (in
# TMPDIR) go unless --keep is given.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

runs=3 here= keep=
while [ $# -gt 0 ]; do
  case $1 in
    -n) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]?$ ]] || { echo "test-budget.sh: -n takes 1 to 99" >&2; exit 2; }
        runs=$2; shift 2 ;;
    --here) here=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: test-budget.sh [-n N] [--here] [--keep]" >&2; exit 2 ;;
  esac
done

out=$root/build/test-budget
rm -rf "$out"
mkdir -p "$out"
status=0
for ((i = 1; i <= runs; i++)); do
  dir=$out/run-$i
  mkdir -p "$dir"
  checkout=$root
  if [ -z "$here" ]; then
    # A short path: the URL recorder's handler command holds two paths from the
    # clone's build folder, and Wine's shell does not start one of about 265
    # characters.
    checkout=$(mktemp -d "${TMPDIR:-/tmp}/kelt-budget.XXXXXX")/keltinst
    git clone --quiet "$root" "$checkout"
  fi
  echo "run $i of $runs in $checkout; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  start=$(date +%s.%N)
  rc=0
  "$checkout/scripts/test.sh" >"$dir/test.log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' >"$dir/seconds"
  cp "$checkout/build/native/junit.xml" "$dir/native.xml" 2>/dev/null || true
  cp "$checkout/build/windows/junit.xml" "$dir/windows.xml" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "  run $i FAILED (exit code $rc); its output: $dir/test.log"
  fi
  printf '  %.0f s\n' "$(cat "$dir/seconds")"
  [ -n "$here" ] || [ -n "$keep" ] || rm -rf "$(dirname "$checkout")"
done

# stats VALUE...: "min median max" of the numbers.
stats() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%8.1f %8.1f %8.1f", v[1], m, v[NR] }'
}

echo
printf '%-40s %8s %8s %8s\n' "" min median max
mapfile -t totals < <(cat "$out"/run-*/seconds)
printf '%-40s %s\n' "scripts/test.sh, wall time" "$(stats "${totals[@]}")"
# The run's own count, without the check of the dependencies (budget 180 s).
mapfile -t totals < <(sed -n 's/^ *\([0-9]\+\)s  the whole run .*/\1/p' "$out"/run-*/test.log)
[ ${#totals[@]} -eq 0 ] || printf '%-40s %s\n' "  without the dependencies (budget 180 s)" "$(stats "${totals[@]}")"
# A layer's line at the end of a run: "   104s  Windows module and package tests".
mapfile -t layers < <(sed -n 's/^ *[0-9]\+s  \(.*\)$/\1/p' "$out"/run-*/test.log | grep -v '^the whole run' | sort -u)
for layer in "${layers[@]}"; do
  mapfile -t values < <(grep -h -F "s  $layer" "$out"/run-*/test.log | sed -n 's/^ *\([0-9]\+\)s  .*/\1/p')
  printf '%-40s %s\n' "  $layer" "$(stats "${values[@]}")"
done

# Every test's time in every run, "NAME SECONDS"; a test missing from a run counts as absent there.
sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".*/\1 \2/p' "$out"/run-*/*.xml >"$out/times.txt" || true
echo "the five slowest tests (budget 60 s each):"
mapfile -t slowest < <(awk '{ print $1 }' "$out/times.txt" | sort -u | while read -r name; do
  mapfile -t values < <(awk -v n="$name" '$1 == n { print $2 }' "$out/times.txt")
  echo "$(stats "${values[@]}" | awk '{ print $2 }') $name"
done | sort -rg | awk 'NR <= 5 { print $2 }')
for name in "${slowest[@]}"; do
  mapfile -t values < <(awk -v n="$name" '$1 == n { print $2 }' "$out/times.txt")
  printf '%-40s %s\n' "  $name" "$(stats "${values[@]}")"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); logs in $out"
exit "$status"
