#!/usr/bin/env bash
# run-scenario.sh NAME: runs one scenario of the kit folder (KELT_KIT) with
# keltconform.exe under Wine, in a prefix of its own copied from the package
# tests' template; its work folder and JUnit report are under the
# package tests' root (KELT_PACKAGE_ROOT, a path with a space). The exit code
# is keltconform's.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
name=$1
work=$KELT_PACKAGE_ROOT/work/scenario.$name
export WINEPREFIX=$KELT_PACKAGE_ROOT/prefixes/scenario.$name WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
source "$KELT_SOURCE/scripts/wine-lib.sh"
"$KELT_SOURCE/scripts/wine-prefix.sh" copy "$KELT_PREFIX_TEMPLATE" "$WINEPREFIX"
"$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$WINEPREFIX"
trap '"$KELT_SOURCE/scripts/wine-prefix.sh" stop "$WINEPREFIX"' EXIT
rm -rf "$work"
mkdir -p "$work"
# Wine processes get files, not ctest's pipe (see scripts/wine-run.sh).
out=$work/$name.out
rc=0
wine "$KELT_KIT/keltconform.exe" --only "$name" --work "$(winpath "$work/work")" \
  --junit "$(winpath "$work/$name.xml")" </dev/null >"$out" 2>&1 || rc=$?
tr -d '\r' <"$out"
exit "$rc"
