#!/usr/bin/env bash
# run-scenario.sh NAME: runs one scenario of the kit folder (KELT_KIT) with
# keltconform.exe under Wine in the test run's prefix; its work folder, journal
# and JUnit report are in KELT_WORK. The exit code is keltconform's.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_WORK:?}" "${KELT_WINEPREFIX:?}" "${KELT_SOURCE:?}"
name=$1
export WINEPREFIX=$KELT_WINEPREFIX WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
"$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$WINEPREFIX"
source "$KELT_SOURCE/scripts/wine-lib.sh"
mkdir -p "$KELT_WORK"
# Wine processes get files, not ctest's pipe (see scripts/wine-run.sh).
out=$KELT_WORK/$name.out
rc=0
wine "$KELT_KIT/keltconform.exe" --only "$name" --work "$(winpath "$KELT_WORK/work")" \
  --junit "$(winpath "$KELT_WORK/$name.xml")" </dev/null >"$out" 2>&1 || rc=$?
tr -d '\r' <"$out"
exit "$rc"
