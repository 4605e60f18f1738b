#!/usr/bin/env bash
# The package check's time and peak memory under Wine (its server running, as in
# a build): the sample, packages of 100, 1,000 and 10,000 keltinst.dll actions,
# and hostile packages (2,000 rollbacks after their actions, 100 actions sharing
# one condition of 16 terms in 2,045 tokens, eight images of 65,536 export names
# of 1,024 characters, four images of 65,535 sections, 2,000 unguarded first
# installs and settings rollbacks beside 2,000 upgrade, settings and engine
# properties and 2,000 hidden ones, 2,000 removals without their component guard
# whose data reads one property of 2,000 setters, and one condition comparing
# 2,000 component keys as properties), and --fix on the 10,000-action package with
# every rollback type as wixl 0.101 writes it (a fresh copy each run). Prints one
# row a package:
# its module actions, its findings, the best wall time of RUNS runs (default 3,
# each at most 300 s) and the largest peak resident memory of the Wine process,
# and each time as a multiple of the sample's.
# Beside each row, keltcheck for Linux (libmsi) on the same package: its best
# time, its peak memory and how many times faster it is than keltcheck.exe
# under Wine; its findings must be those of keltcheck.exe.
# Usage: bench/run-check.sh [RUNS]; KELT_CHECK_EXE names another keltcheck.exe,
# KELT_CHECK another keltcheck for Linux.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
cd "$root"

mkdir -p build
echo "building ..." >&2
{
  scripts/install-deps.sh
  cmake --preset windows
  cmake --build build/windows --target keltinst keltcheck keltcheck_linux sample_service
} >build/bench-check-build.log 2>&1 || { cat build/bench-check-build.log >&2; exit 1; }
exe=${KELT_CHECK_EXE:-$root/build/windows/bin/keltcheck.exe}
linux=${KELT_CHECK:-$root/build/windows/bin/keltcheck}
work=$root/build/bench/check
mkdir -p "$work"

scripts/build-sample.sh --bin build/windows/bin "$work/sample.msi" >"$work/sample-build.txt" 2>&1 || {
  cat "$work/sample-build.txt" >&2
  exit 1
}
packages=(sample)
make_package() {  # NAME KIND COUNT
  perl tests/fixtures/check_packages/make-check-package.pl "$2" "$3" build/windows/bin/keltinst.dll "$work/$1.msi"
  packages+=("$1")
}
make_package modules-100 modules 100
make_package modules-1000 modules 1000
make_package modules-10000 modules 10000
make_package rollbacks-after-2000 rollbacks-after 2000
make_package long-condition-100 long-condition 100
make_package export-names-8 export-names 8
make_package sections-4 sections 4
make_package searches-2000 searches 2000
make_package guards-2000 guards 2000
# 3329 (deferred rollback, not impersonated) as wixl 0.101 writes it: 2049.
cp "$work/modules-10000.msi" "$work/fix-10000.unfixed"
msibuild "$work/fix-10000.unfixed" -q "UPDATE CustomAction SET Type=2049 WHERE Type=3329"
packages+=(fix-10000)

source scripts/wine-lib.sh
export WINEPREFIX=$root/build/bench/check-prefix WINEDEBUG=-all
scripts/wine-prefix.sh ensure "$WINEPREFIX"
trap 'scripts/wine-prefix.sh stop "$WINEPREFIX"' EXIT

printf '%-22s %8s %9s %10s %9s %9s | %10s %9s %11s\n' package actions findings "time (s)" "x sample" "peak MiB" \
  "linux (s)" "peak MiB" "x faster"
sample_time=
# measure NAME TOOL: best wall time and peak resident memory of RUNS runs of
# TOOL (wine or linux) on the package, in $best and $peak; its output in $out.
measure() {
  local name=$1 tool=$2 i rc seconds kib started command options=()
  best= peak=0 out=$work/$name.$tool.out
  if [ -f "$work/$name.unfixed" ]; then options=(--fix); fi
  if [ "$tool" = wine ]; then
    command=(wine "$exe" "${options[@]}" "$(winpath "$work/$name.msi")")
  else
    command=("$linux" "${options[@]}" "$work/$name.msi")
  fi
  # Each run twice: timed alone (to a tenth of a millisecond: time's own has
  # hundredths, and its start would count), then under time for its memory.
  for ((i = 0; i < runs; i++)); do
    rc=0
    [ ${#options[@]} -eq 0 ] || cp "$work/$name.unfixed" "$work/$name.msi"
    started=${EPOCHREALTIME/,/.}
    timeout 300 "${command[@]}" </dev/null >"$out" 2>&1 || rc=$?
    seconds=$(awk -v a="$started" -v b="${EPOCHREALTIME/,/.}" 'BEGIN { printf "%.4f", b - a }')
    if [ "$rc" -gt 1 ]; then
      echo "$name: keltcheck ($tool) exited with $rc" >&2
      tail -n 3 "$out" >&2
    fi
    [ ${#options[@]} -eq 0 ] || cp "$work/$name.unfixed" "$work/$name.msi"
    /usr/bin/time -f '%M' -o "$work/$name.time" timeout 300 "${command[@]}" </dev/null >/dev/null 2>&1 || true
    kib=$(tail -n 1 "$work/$name.time")
    best=$(awk -v a="${best:-$seconds}" -v b="$seconds" 'BEGIN { print (b < a) ? b : a }')
    peak=$((kib > peak ? kib : peak))
  done
}
for name in "${packages[@]}"; do
  measure "$name" linux
  linux_best=$best linux_peak=$peak
  linux_lines=$(tr -d '\r' <"$out")
  measure "$name" wine
  if [ "$(tr -d '\r' <"$out")" != "$linux_lines" ]; then
    echo "$name: keltcheck for Linux printed other lines than keltcheck.exe" >&2
  fi
  sample_time=${sample_time:-$best}
  summary=$(tr -d '\r' <"$out" | tail -n 1)
  actions=$(awk '{ print ($2 == "keltinst.dll") ? $1 : 0 }' <<<"$summary")
  findings=$(tr -d '\r' <"$out" | grep -c -E '^(error|warning|fixed) ' || true)
  printf '%-22s %8s %9s %10s %9s %9s | %10s %9s %11s\n' "$name" "$actions" "$findings" "$best" \
    "$(awk -v a="$best" -v b="$sample_time" 'BEGIN { printf "%.1f", a / b }')" "$((peak / 1024))" \
    "$linux_best" "$((linux_peak / 1024))" "$(awk -v a="$best" -v b="$linux_best" 'BEGIN { printf (b > 0) ? "%.1f" : "> %.0f", (b > 0) ? a / b : a / 0.01 }')"
done
