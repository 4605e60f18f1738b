#!/usr/bin/env bash
# Makes the conformance kit of a release: keltconform.exe, the package
# scenarios, the packages and fixtures they use, the release's keltinst.dll and
# kelthost.exe, and the kit's README, in one top folder of a zip. scripts/release.sh
# calls it with its bundle folder; it builds the kit's parts with the windows
# preset (build/windows).
#
#   scripts/conformance-kit.sh BUNDLE_FOLDER OUT.zip [KELTCONFORM.exe]
#   scripts/conformance-kit.sh --build-only
#
# BUNDLE_FOLDER holds the release's keltinst.dll and kelthost.exe; KELTCONFORM.exe,
# when given, is the runner that goes into the kit (the release's own, stripped),
# instead of the windows preset's. The zip's top
# folder is named after OUT.zip. Entries carry SOURCE_DATE_EPOCH (or the commit's
# time). The packages' product codes are made anew by each build, so the kit,
# unlike the bundle, is not the same bytes from one build to the next.
# --build-only builds the parts that a kit with the release's programs takes
# and makes no zip: release.sh runs it beside its own build, so that the run
# that packs the kit finds them built.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "conformance-kit: $*" >&2
  exit 1
}
usage() {
  echo "usage: scripts/conformance-kit.sh BUNDLE_FOLDER OUT.zip [KELTCONFORM.exe] | --build-only" >&2
  exit 2
}
build=$root/build/windows
# build_parts TARGET: conformance_kit_data, the scenarios, packages and
# fixtures, for a kit that takes the release's programs; conformance_kit for
# one that takes this preset's keltconform.exe.
build_parts() {
  mkdir -p "$build"
  if ! (cd "$root" && cmake --preset windows && cmake --build --preset windows --target "$1") \
      >"$build/conformance-kit-build.log" 2>&1; then
    cat "$build/conformance-kit-build.log" >&2
    fail "the kit's build failed"
  fi
}
if [ "${1:-}" = --build-only ]; then
  [ $# -eq 1 ] || usage
  build_parts conformance_kit_data
  echo "conformance-kit: the kit's parts are built in $build"
  exit 0
fi
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
bundle=$(realpath -m "$1") zip=$(realpath -m "$2") runner=""
[ $# -lt 3 ] || { runner=$(realpath -m "$3"); [ -f "$runner" ] || fail "no $3"; }
for file in keltinst.dll kelthost.exe; do
  [ -f "$bundle/$file" ] || fail "no $file in $bundle"
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || fail "set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

if [ -n "$runner" ]; then build_parts conformance_kit_data; else build_parts conformance_kit; fi
kit="$build/conform/the kit"

name=$(basename "$zip" .zip)
stage=$(mktemp -d "${TMPDIR:-/tmp}/conformance-kit.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/scenarios" "$dir/packages" "$dir/fixtures"
if [ -n "$runner" ]; then
  cp "$runner" "$dir/keltconform.exe"
else
  x86_64-w64-mingw32-objcopy --strip-all "$kit/keltconform.exe" "$dir/keltconform.exe"
fi
cp "$bundle/keltinst.dll" "$bundle/kelthost.exe" "$dir/"
cp "$kit"/scenarios/*.scn "$dir/scenarios/"
# The files of check groups that scenarios include, when there are any.
find "$kit/scenarios" -maxdepth 1 -name '*.checks' -exec cp {} "$dir/scenarios/" \;
cp "$kit"/packages/*.msi "$kit/packages/properties.txt" "$dir/packages/"
cp "$kit"/fixtures/* "$dir/fixtures/"
cp "$root/docs/conformance-kit.md" "$dir/README.md"

# Fixed modes, times and order, as the release's own zips.
mapfile -t members < <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
(cd "$dir" && sha256sum "${members[@]}" >SHA256SUMS)
members+=(SHA256SUMS)
chmod 0644 "${members[@]/#/$dir/}"
touch -h -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$dir/}"
rm -f "$zip"
(cd "$stage" && TZ=UTC LC_ALL=C zip -q -X -D -9 "$zip" "${members[@]/#/$name/}")
echo "conformance-kit: $zip (${#members[@]} files)"
