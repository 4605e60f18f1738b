#!/usr/bin/env bash
# Runs a Windows program in the test run's throwaway prefix (KELT_WINEPREFIX, or
# build/windows/wine-prefix of this checkout). Used as the cross-compiling
# emulator, so ctest and gtest run Windows test executables through it; run by
# hand, it gives a module test what ctest would: the built binaries (KELT_BIN)
# and the checkout (KELT_SOURCE) of the windows preset.
#   scripts/wine-run.sh build/windows/tests/module/module_query.exe --gtest_filter='MsiGetInstallationHash.*'
# With KELT_PREFIX_TEMPLATE set (ctest sets it), KELT_WINEPREFIX is the program's
# own: made afresh as a copy of that template, its server ended with the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KELT_WINEPREFIX=${KELT_WINEPREFIX:-$root/build/windows/wine-prefix}
export KELT_BIN=${KELT_BIN:-$root/build/windows/bin}
export KELT_SOURCE=${KELT_SOURCE:-$root}
if [ -n "${KELT_PREFIX_TEMPLATE:-}" ]; then
  "$root/scripts/wine-prefix.sh" copy "$KELT_PREFIX_TEMPLATE" "$KELT_WINEPREFIX"
  trap '"$root/scripts/wine-prefix.sh" stop "$KELT_WINEPREFIX"' EXIT
fi
"$root/scripts/wine-prefix.sh" ensure "$KELT_WINEPREFIX"
export WINEPREFIX=$KELT_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
# A fixed address layout, as for every Wine process of the tests (see fixed-layout.sh).
run=("$root/scripts/fixed-layout.sh" wine "$@")
if [ -t 1 ] && [ -t 2 ] && [ -z "${KELT_PREFIX_TEMPLATE:-}" ]; then exec "${run[@]}"; fi
# Under ctest the output is a pipe, and a Wine process that a test starts on demand
# (the desktop process, started by the first window) inherits it and can outlive the
# test: ctest would then wait for the pipe's end long after the test has ended. The
# program writes to files instead, which are passed on while it runs and until it ends.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"; [ -z "${KELT_PREFIX_TEMPLATE:-}" ] || "$root/scripts/wine-prefix.sh" stop "$KELT_WINEPREFIX"' EXIT
"${run[@]}" >"$out" 2>"$err" </dev/null &
pid=$!
tail -s 0.1 -n +1 -f --pid="$pid" "$err" >&2 &
tail -s 0.1 -n +1 -f --pid="$pid" "$out" || true
rc=0
wait "$pid" || rc=$?
wait || true
exit "$rc"
