#!/usr/bin/env bash
# build-sample.sh [--version X.Y.Z] [--bin DIR] OUT.msi
#
# Builds the sample product's package: keltinst.dll and the sample's service
# (windows preset), then packaging/sample/product.wxs with wixl and the rollback
# type correction. --version sets the product version (default 12.5.1), for a
# major upgrade; --bin takes the DLL and the service from DIR instead of building
# them (the package tests do, inside a build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "usage: build-sample.sh [--version X.Y.Z] [--bin DIR] OUT.msi" >&2
  exit 2
}

version=""
bin=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) [ $# -ge 2 ] || usage; version=$2; shift 2 ;;
    --bin) [ $# -ge 2 ] || usage; bin=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
out=$(realpath -m "$1")
if [ -n "$version" ]; then
  if ! [[ $version =~ ^([0-9]{1,5})\.([0-9]{1,5})\.([0-9]{1,5})$ ]]; then
    echo "build-sample.sh: a version is three numbers, X.Y.Z (got $version)" >&2
    exit 2
  fi
  # Windows Installer orders versions by major and minor (at most 255) and build
  # (at most 65535); a field past that cannot be compared for an upgrade.
  if ((10#${BASH_REMATCH[1]} > 255 || 10#${BASH_REMATCH[2]} > 255 || 10#${BASH_REMATCH[3]} > 65535)); then
    echo "build-sample.sh: version $version is outside Windows Installer's range: major and minor at most 255, build at most 65535" >&2
    exit 2
  fi
fi

if [ -z "$bin" ]; then
  "$root/scripts/install-deps.sh"
  (cd "$root" && cmake --preset windows >/dev/null &&
    cmake --build build/windows --target keltinst keltcheck_linux sample_service -j "$(nproc)" >/dev/null)
  bin=$root/build/windows/bin
fi
for file in keltinst.dll VorlixSampleService.exe; do
  [ -f "$bin/$file" ] || { echo "build-sample.sh: no $bin/$file" >&2; exit 1; }
done

# wixl takes relative source paths only: the binaries are named relative to the
# sample's folder, where wixl runs.
sample=$root/packaging/sample
options=(-I "$root/packaging"
  -D "KeltinstDll=$(realpath --relative-to="$sample" "$bin/keltinst.dll")"
  -D "ServiceExe=$(realpath --relative-to="$sample" "$bin/VorlixSampleService.exe")")
[ -z "$version" ] || options+=(-D "ProductVersion=$version")
mkdir -p "$(dirname "$out")"
cd "$sample"
"$root/scripts/build-package.sh" "${options[@]}" -o "$out" product.wxs
