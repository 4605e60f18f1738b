#!/usr/bin/env bash
# run.sh NAME FOLDER SCRIPT [ARGS...]: runs one package test from the copies that setup.sh
# made under a folder whose name holds a space, in a Wine prefix of its own
# copied from the template: every path that the test and lib.sh hand to Wine,
# cmd, msiexec and wixl then holds a space, and tests run side by side.
set -euo pipefail
: "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
name=${1:?usage: run.sh NAME FOLDER SCRIPT [ARGS...]} folder=${2:?} script=${3:?}
shift 3
root=$KELT_PACKAGE_ROOT

export KELT_SOURCE=$root KELT_BIN=$root/bin KELT_WORK=$root/work/$name
export KELT_WINEPREFIX=$root/prefixes/$name KELT_PACKAGE_LIB=$root/tests/package/lib.sh
for path in "$KELT_SOURCE" "$KELT_BIN" "$KELT_WORK" "$KELT_WINEPREFIX"; do
  if [[ "$path" != *" "* ]]; then
    echo "FAIL: the package tests must run from paths that hold a space: $path" >&2
    exit 1
  fi
done
if [ ! -f "$KELT_PACKAGE_LIB" ]; then
  echo "FAIL: no copy of the package tests under $root: ctest runs package.setup first" >&2
  exit 1
fi

"$KELT_SOURCE/scripts/wine-prefix.sh" copy "$KELT_PREFIX_TEMPLATE" "$KELT_WINEPREFIX"
trap '"$KELT_SOURCE/scripts/wine-prefix.sh" stop "$KELT_WINEPREFIX"' EXIT
cd "$root/tests/package/$folder"
bash "$script" "$@"
