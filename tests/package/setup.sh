#!/usr/bin/env bash
# Makes what every package test of a run starts from, under a folder whose name
# holds a space (KELT_PACKAGE_ROOT): a copy of what the tests read from the
# checkout and the build. Each test copies the template prefix
# (KELT_PREFIX_TEMPLATE) into a prefix of its own there (see run.sh).
set -euo pipefail
: "${KELT_SOURCE:?}" "${KELT_BIN:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
root=$KELT_PACKAGE_ROOT

# A test's prefix whose server outlived an interrupted run goes with the folder.
for prefix in "$root"/prefixes/*; do
  [ -d "$prefix" ] && "$KELT_SOURCE/scripts/wine-prefix.sh" stop "$prefix"
done
# What a path used without quotes makes, cut at its space, goes too: left there,
# it would be what such a path finds the next time.
rm -rf "$root" "$(dirname "$root")/with"
mkdir -p "$root/tests" "$root/prefixes" "$root/work"
# What the package tests read from the checkout and the build.
cp -r "$KELT_SOURCE/scripts" "$KELT_SOURCE/packaging" "$root/"
cp -r "$KELT_SOURCE/tests/package" "$KELT_SOURCE/tests/fixtures" "$root/tests/"
cp -r "$KELT_BIN" "$root/bin"

echo "ok: package tests start from $root"
