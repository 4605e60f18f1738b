#!/usr/bin/env bash
# Runs every other package test from a copy of the checkout, the built binaries
# and a Wine prefix under a folder named "with space": every path the tests and
# lib.sh hand to Wine, cmd and msiexec then holds a space.
set -euo pipefail
: "${KELT_SOURCE:?}" "${KELT_BIN:?}" "${KELT_WORK:?}"

# Short names below it: the URL recorder's handler command holds two paths from
# here, and Wine's shell did not start it (S_FALSE) at about 265 characters,
# with or without spaces; at about 160 it did.
root="$KELT_WORK/with space"
rm -rf "$KELT_WORK"
mkdir -p "$root/tests"
# What the package tests read from the checkout and the build.
cp -r "$KELT_SOURCE/scripts" "$KELT_SOURCE/packaging" "$root/"
cp -r "$KELT_SOURCE/tests/package" "$KELT_SOURCE/tests/fixtures" "$root/tests/"
cp -r "$KELT_BIN" "$root/bin"

prefix="$root/wine-prefix"
"$root/scripts/wine-prefix.sh" fresh "$prefix"
trap '"$root/scripts/wine-prefix.sh" stop "$prefix"' EXIT

status=0
count=0
for script in "$root"/tests/package/*/test.sh; do
  folder=$(dirname "$script")
  name=$(basename "$folder")
  [ "$name" != spaced_path ] || continue
  count=$((count + 1))
  output="$KELT_WORK/$name.out"
  if (cd "$folder" && KELT_WINEPREFIX="$prefix" KELT_SOURCE="$root" KELT_BIN="$root/bin" \
      KELT_WORK="$root/work/$name" KELT_PACKAGE_LIB="$root/tests/package/lib.sh" \
      bash test.sh) >"$output" 2>&1; then
    echo "ok: package.$name from a path with a space"
  else
    status=1
    echo "FAIL: package.$name from a path with a space; its output:"
    sed 's/^/    /' "$output"
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no package test found under $root/tests/package"; exit 1; }
exit "$status"
