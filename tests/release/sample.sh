#!/usr/bin/env bash
# The bundle as a package author gets it: unpacked alone in a folder whose name
# holds a space, the sample built there with the two lines of its README (wixl,
# then keltcheck.exe --fix), checked with --strict, and installed, replaced by the
# same version built again, upgraded by a version that fails (the old one stays
# as it was), upgraded and removed by msiexec, which leaves nothing behind. keltcheck.exe --fix of the bundle on a package that needs it, on one
# that does not (the file is not touched) and on a file that is no package.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
own_prefix sample
export KELT_WORK="$work/sample work"
source "$KELT_PACKAGE_LIB"
source "$KELT_SOURCE/tests/package/sample/common.sh"

name=$(bundle_name "$first")
unpack "$first_out/$name.zip" "$KELT_WORK/un packed"
bundle="$KELT_WORK/un packed/$name"

# keltcheck ARG...: the bundle's checker run from the bundle's folder; its output
# in $bundle/keltcheck.out, its exit code printed.
keltcheck() {
  local rc=0
  (cd "$bundle" && wine keltcheck.exe "$@" </dev/null >keltcheck.out 2>&1) || rc=$?
  echo "$rc"
}
# The rollback actions of a package that lack their bits (0x500), one a line:
# the module's and the include's own, WineRepairOldVersion.
without_bits() {  # MSI
  msiinfo export "$1" CustomAction | tr -d '\r' |
    awk -F'\t' 'NR > 3 && ($1 ~ /\.(Rollback|Restore)$/ || $1 == "WineRepairOldVersion") && int($2 / 256) % 8 != 5 { print $1 }' |
    sort
}
state() { stat -c '%y %s' "$1"; md5sum <"$1"; }  # FILE: its time, size and digest
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }'; }  # MSI

# 1. The README's two lines, as an author types them (wixl from the sample's folder):
# the sample, the same version built again (another product code) and a newer one.
for build in sample.msi: sample-again.msi: sample-12.6.0.msi:12.6.0; do
  msi=${build%%:*} version=${build#*:}
  if ! (cd "$bundle/sample" && wixl -a x64 -I .. -D KeltinstDll=../keltinst.dll -D ServiceExe=VorlixSampleService.exe \
          ${version:+-D ProductVersion=$version} -o "../$msi" product.wxs) >"$KELT_WORK/wixl-$msi.txt" 2>&1; then
    cat "$KELT_WORK/wixl-$msi.txt" >&2
    kelt_fail "wixl in the bundle's sample folder: $msi"
    kelt_finish
  fi
  missing=$(without_bits "$bundle/$msi")
  before=$(state "$bundle/$msi")
  kelt_expect_eq "$msi: keltcheck --fix exit code" 0 "$(keltcheck --fix "$msi")"
  kelt_expect_eq "$msi: actions fixed" "$missing" \
    "$(sed -n 's/^fixed KELT005: \([^:]*\): type [0-9]* -> [0-9]*$/\1/p' "$bundle/keltcheck.out" | sort)"
  kelt_expect_eq "$msi: checked clean" 1 "$(grep -c ' custom actions checked: 0 errors, 0 warnings$' "$bundle/keltcheck.out")"
  if [ -z "$missing" ]; then
    kelt_expect_eq "$msi: a package that needs nothing is not touched" "$before" "$(state "$bundle/$msi")"
  fi
  kelt_expect_eq "$msi: no rollback action without its bits" "" "$(without_bits "$bundle/$msi")"
  kelt_expect_eq "$msi: keltcheck --strict" 0 "$(keltcheck --strict "$msi")"
done
echo "ok: built with $(wixl --version 2>&1 | head -n 1)"

# 2. --fix on a package that needs it (types as wixl 0.101 writes them), on one
# that does not (not even its time changes), on a file that is no package.
cp "$bundle/sample.msi" "$bundle/broken.msi"
msibuild "$bundle/broken.msi" -q "UPDATE CustomAction SET Type=2113 WHERE Action='MsiAddService.Rollback'"
kelt_expect_eq "broken.msi: keltcheck without --fix" 1 "$(keltcheck broken.msi)"
kelt_expect_eq "broken.msi: keltcheck --fix" 0 "$(keltcheck --fix broken.msi)"
kelt_expect_eq "broken.msi: fixed" "fixed KELT005: MsiAddService.Rollback: type 2113 -> 3393" \
  "$(grep '^fixed ' "$bundle/keltcheck.out")"
kelt_expect_eq "broken.msi: CustomAction as the sample's" "$(msiinfo export "$bundle/sample.msi" CustomAction)" \
  "$(msiinfo export "$bundle/broken.msi" CustomAction)"
before=$(state "$bundle/sample.msi")
kelt_expect_eq "sample.msi again: keltcheck --fix" 0 "$(keltcheck --fix sample.msi)"
kelt_expect_eq "sample.msi again: nothing fixed" "" "$(grep '^fixed ' "$bundle/keltcheck.out" || true)"
kelt_expect_eq "sample.msi again: file untouched" "$before" "$(state "$bundle/sample.msi")"
cp "$bundle/README.md" "$bundle/readme.msi"
before=$(state "$bundle/readme.msi")
kelt_expect_eq "a text file: keltcheck --fix" 2 "$(keltcheck --fix readme.msi)"
kelt_expect_eq "a text file: file untouched" "$before" "$(state "$bundle/readme.msi")"

# 3. The product's life under msiexec: install, the same version built again
# (it replaces the first), major upgrade, removal.
reset_machine
kelt_expect_eq "install result" 0 "$(kelt_install "$KELT_WORK/install.log" "$bundle/sample.msi")"
expect_installed install 12.5.1 0x1f90 STOPPED
first_code=$(product_code "$bundle/sample.msi") again_code=$(product_code "$bundle/sample-again.msi")
[ "$first_code" != "$again_code" ] || kelt_fail "the same version built again kept the product code $first_code"
kelt_expect_eq "same version again: result" 0 "$(kelt_install "$KELT_WORK/again.log" "$bundle/sample-again.msi")"
expect_installed "same version again" 12.5.1 0x1f90 STOPPED
kelt_expect_eq "same version again: the product registered" "$again_code" "$(kelt_products "$product" code)"
# A failed upgrade: the newer version with a deferred action that fails after
# the module's install actions (the INF section of an INF that is not there).
# The old version stays as it was, files and registration: under Wine through
# the include's WineRepairOldVersion, which --fix gave its rollback bits.
cp "$bundle/sample-12.6.0.msi" "$bundle/sample-12.6.0-failing.msi"
"$KELT_SOURCE/tests/package/scenarios/add-failing-action.sh" "$bundle/sample-12.6.0-failing.msi"
kelt_expect_eq "failed upgrade: result" 1603 \
  "$(kelt_install "$KELT_WORK/failed-upgrade.log" "$bundle/sample-12.6.0-failing.msi" KELT_FAIL=1)"
expect_installed "failed upgrade" 12.5.1 0x1f90 STOPPED
kelt_expect_eq "failed upgrade: the old version registered" "$again_code" "$(kelt_products "$product" code)"
kelt_expect_eq "upgrade result" 0 "$(kelt_install "$KELT_WORK/upgrade.log" "$bundle/sample-12.6.0.msi")"
expect_installed upgrade 12.6.0 0x1f90 STOPPED
kelt_expect_eq "uninstall result" 0 "$(kelt_uninstall "$KELT_WORK/uninstall.log" "$bundle/sample-12.6.0.msi")"
expect_nothing_left removal

kelt_finish
