#!/usr/bin/env bash
# MD5 throughput on one 256 MiB file: GetFileMd5String natively (native-release
# build of the core) and through keltinst.dll under Wine, against `openssl md5`
# and `md5sum`. Prints each figure, its ratio to openssl and Wine's share of the
# native figure. Each figure is the best of RUNS runs (default 5) over a file in
# the page cache.
# Usage: bench/run-md5.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
cd "$root"

mkdir -p build
echo "building ..." >&2
{
  cmake --preset native-release
  cmake --build build/native-release --target md5_bench
  cmake --preset windows
  cmake --build build/windows --target keltinst md5_wine_bench
} >build/bench-md5-build.log 2>&1 || { cat build/bench-md5-build.log >&2; exit 1; }
mkdir -p build/bench

data=build/bench/md5-256MiB.bin
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" -ne $((256 * 1024 * 1024)) ]; then
  head -c $((256 * 1024 * 1024)) /dev/urandom >"$data"
fi
cat "$data" >/dev/null
bytes=$(stat -c %s "$data")

# best_rate COMMAND...: the best MiB/s of RUNS runs of a command that reads the file.
best_rate() {
  local best=0 i start end rate
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    rate=$(awk -v b="$bytes" -v ns=$((end - start)) 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }')
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
  done
  echo "$best"
}

source "$root/scripts/wine-lib.sh"
expected=$(kelt_short_md5 "$data")

openssl_rate=$(best_rate openssl md5 "$data")
md5sum_rate=$(best_rate md5sum "$data")

native_out=$(build/native-release/bench/md5_bench "$data" "$runs")
native_digest=$(sed -n 's/^digest //p' <<<"$native_out")
native_rate=$(sed -n 's/^mib_per_s //p' <<<"$native_out")

prefix=$root/build/windows/wine-prefix
scripts/wine-prefix.sh ensure "$prefix"
wine_log=build/bench/md5_wine_bench.txt
WINEPREFIX=$prefix WINEDEBUG=-all wine build/windows/bench/md5_wine_bench.exe \
  "$(winpath "$root/build/windows/bin/keltinst.dll")" "$(winpath "$root/$data")" "$runs" </dev/null >"$wine_log" 2>&1 || {
  cat "$wine_log" >&2
  exit 1
}
wine_digest=$(tr -d '\r' <"$wine_log" | sed -n 's/^digest //p')
wine_rate=$(tr -d '\r' <"$wine_log" | sed -n 's/^mib_per_s //p')

for pair in "native:$native_digest" "wine:$wine_digest"; do
  if [ "${pair#*:}" != "$expected" ]; then
    echo "digest mismatch (${pair%%:*}): got ${pair#*:}, expected $expected" >&2
    exit 1
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "MD5 of a 256 MiB file, best of $runs runs (MiB/s; ratio to openssl md5)"
printf '  %-34s %8s MiB/s  %s\n' "openssl md5" "$openssl_rate" "1.000"
printf '  %-34s %8s MiB/s  %s\n' "md5sum" "$md5sum_rate" "$(ratio "$md5sum_rate" "$openssl_rate")"
printf '  %-34s %8s MiB/s  %s\n' "GetFileMd5String (native release)" "$native_rate" "$(ratio "$native_rate" "$openssl_rate")"
printf '  %-34s %8s MiB/s  %s\n' "MsiGetInstallationHash (Wine)" "$wine_rate" "$(ratio "$wine_rate" "$openssl_rate")"
echo "  Wine / native: $(ratio "$wine_rate" "$native_rate")"
echo "  digest text: $expected"
