#!/usr/bin/env bash
# The filter cleanup's INF reading on generated INFs, ordinary and hostile
# (a line without end, lines of 32,000 commas or HKLM fields, tokens that resolve
# to long values, a [Strings] section of millions of keys or of values of 30,000
# characters, percent signs), each at MIB and at a quarter of it (default 64):
# throughput, its ratio to a plain line-feed scan, the ratio of the two sizes'
# throughputs (near 1: linear time) and the peak memory of the reading process
# (bounded: the same at both sizes).
# Usage: bench/run-inf-reading.sh [MIB]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mkdir -p build
{
  cmake --preset native-release
  cmake --build build/native-release --target inf_reading_bench
} >build/bench-inf-reading-build.log 2>&1 || { cat build/bench-inf-reading-build.log >&2; exit 1; }
build/native-release/bench/inf_reading_bench "${1:-64}"
