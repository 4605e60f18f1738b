#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang and runs each one,
# all at once, from its committed seed corpus (fuzz/corpus/<target>/).
#   scripts/fuzz.sh                 600 seconds per target
#   scripts/fuzz.sh --seconds N     N seconds per target
#   scripts/fuzz.sh --smoke         a short run of every target (the test command's)
#   ... [TARGET...]                 only these targets
# New inputs found go to build/fuzz/corpus/<target>/, never into the committed seeds.
# A crash leaves its input in build/fuzz/findings/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=600
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) seconds=10 ;;
    --seconds) seconds=$2; shift ;;
    *) targets+=("$1") ;;
  esac
  shift
done

"$root/scripts/install-deps.sh"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" >/dev/null

if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

mkdir -p build/fuzz/findings
pids=()
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus" "fuzz/corpus/$target"
  (
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build/fuzz/fuzz/$target" "$corpus" "fuzz/corpus/$target" -max_total_time="$seconds" \
      -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$target-" >"build/fuzz/$target.log" 2>&1
  ) &
  pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$target.log" | grep -o '[0-9]*$' || true)
    echo "fuzz $target: ${runs:-?} executions in ${seconds}s, no finding"
  else
    status=1
    echo "fuzz $target: FINDING (see build/fuzz/$target.log and build/fuzz/findings/)"
    tail -n 30 "build/fuzz/$target.log" | sed 's/^/    /'
  fi
done
exit "$status"
