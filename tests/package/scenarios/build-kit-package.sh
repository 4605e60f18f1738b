#!/usr/bin/env bash
# build-kit-package.sh SOURCE_ROOT OUT.msi PRODUCT.wxs [FILE...]: builds one of the
# conformance kit's packages in a staging folder of its own beside OUT.msi: the
# product source, the include and the files it packs (keltinst.dll among them,
# under their own names) are copied there, as wixl takes relative sources only.
# KELT_CHECK_EXE names the package check's keltcheck.exe.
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
# The package check finds no error in a package of the kit, and no warning but
# of the rules that KELT_CHECK_ALLOW names (what a package leaves out on purpose:
# a rollback, a guard).
"$root/scripts/check-package.sh" "$stage/package.msi" >"$stage.log" 2>&1 || {
  cat "$stage.log" >&2
  echo "the package check found an error in $(basename "$out")" >&2
  exit 1
}
unexpected=$(awk -v allow=" ${KELT_CHECK_ALLOW:-} " \
  '$1 == "warning" { rule = $2; sub(/:$/, "", rule); if (index(allow, " " rule " ") == 0) print }' "$stage.log")
if [ -n "$unexpected" ]; then
  echo "$unexpected" >&2
  echo "the package check warns of rules that $(basename "$out") does not leave out on purpose" >&2
  exit 1
fi
mv -f "$stage/package.msi" "$out"
rm -f "$stage.log"
rm -rf "$stage"
