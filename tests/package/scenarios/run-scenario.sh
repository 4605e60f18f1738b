#!/usr/bin/env bash
# run-scenario.sh NAME: runs one scenario of the kit folder (KELT_KIT) with
# keltconform.exe under Wine, in a prefix of its own copied from the package
# tests' template; its work folder and JUnit report are under the
# package tests' root (KELT_PACKAGE_ROOT, a path with a space). The exit code
# is keltconform's.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
name=$1
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix "scenario.$name"
# Wine processes get files, not ctest's pipe (see scripts/wine-run.sh).
out=$work/$name.out
rc=0
wine "$KELT_KIT/keltconform.exe" --only "$name" --work "$(winpath "$work/work")" \
  --junit "$(winpath "$work/$name.xml")" </dev/null >"$out" 2>&1 || rc=$?
tr -d '\r' <"$out"
exit "$rc"
