#!/usr/bin/env bash
# keltconform's scenario parser and installer-log readers on generated text,
# ordinary and hostile, at the parser's 256 KiB cap and a log of MIB (default
# 16), each also at a quarter of its size: throughput, its ratio to a plain
# line-feed scan, the ratio of the two sizes' throughputs (near 1: linear time)
# and the peak memory of the reading process; then the kit's journal reader
# over journals of MIB: a key's values, one long value, a cut one, one line.
# Usage: bench/run-scenario.sh [MIB]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mkdir -p build
{
  cmake --preset native-release
  cmake --build build/native-release --target scenario_bench
} >build/bench-scenario-build.log 2>&1 || { cat build/bench-scenario-build.log >&2; exit 1; }
build/native-release/bench/scenario_bench "${1:-16}"
