#!/usr/bin/env bash
# build-kit-package.sh SOURCE_ROOT OUT.msi PRODUCT.wxs [FILE...]: builds one of the
# conformance kit's packages in a staging folder of its own beside OUT.msi: the
# product source, the include and the files it packs (keltinst.dll among them,
# under their own names) are copied there, as wixl takes relative sources only.
# KELT_CHECK names the package check's keltcheck for Linux.
set -euo pipefail
root=$1 out=$2 wxs=$3
shift 3
stage=$out.stage
rm -rf "$stage"
mkdir -p "$stage"
cp "$wxs" "$stage/product.wxs"
cp "$root/packaging/keltinst.wxs" "$stage/"
for file in "$@"; do
  cp "$file" "$stage/"
done
(cd "$stage" && "$root/scripts/build-package.sh" -I . -o package.msi product.wxs) >"$stage.log" 2>&1 || {
  cat "$stage.log" >&2
  exit 1
}
# The package check finds no error in it, and no warning but of the rules that
# KELT_CHECK_ALLOW names.
"$(dirname "${BASH_SOURCE[0]}")/check-kit-package.sh" "$stage/package.msi"
mv -f "$stage/package.msi" "$out"
rm -f "$stage.log"
rm -rf "$stage"
