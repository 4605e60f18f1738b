#!/usr/bin/env bash
# Builds the sample product from packaging/ alone (keltinst.wxs and the sample's
# files), installs and removes it, and checks what its custom actions did.
source "$KELT_PACKAGE_LIB"

sample=$KELT_SOURCE/packaging/sample
kelt_stage "$sample/product.wxs" "$sample/readme.txt" "$sample/sample.inf" \
  "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
kelt_build_package sample.msi product.wxs

reg_value() {  # KEY VALUE: the data of a registry value, empty when missing
  wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
sample_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix Sample'
wine reg delete "$product_key" /f </dev/null >/dev/null 2>&1 || true

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/sample.msi")
kelt_expect_eq "install result" 0 "$rc"
kelt_expect_eq "SQUID" 87654321CBA90FED21436587A9CBED0F "$(kelt_property "$log" SQUID)"
kelt_expect_eq "OWN_VERSION_NT" 601 "$(kelt_property "$log" OWN_VERSION_NT)"
# Each digest byte in hex without its leading zero.
kelt_expect_eq "HASH_VALUE" "$(md5sum <"$sample/readme.txt" | cut -c1-32 | sed 's/../&\n/g; s/^0//gm' | tr -d '\n')" \
  "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_lines "$log" "install success" "### MsiInstallHinfSection 0 ###"
kelt_expect_eq "INF section's registry value" installed "$(reg_value "$sample_key" Driver)"
kelt_expect_eq "DefaultPath setting" 'C:\Program Files\Halvern Vorlix Sample\Images' "$(reg_value "$product_key" DefaultPath)"
kelt_expect_eq "ListenerPort setting" 0x1f90 "$(reg_value "$product_key" ListenerPort)"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/sample.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
kelt_expect_lines "$log" "uninstall success" "### MsiUninstallHinfSection 0 ###"
kelt_expect_eq "INF section's registry value removed" "" "$(reg_value "$sample_key" Driver)"
kelt_expect_eq "DefaultPath setting removed" "" "$(reg_value "$product_key" DefaultPath)"
kelt_expect_eq "ListenerPort setting removed" "" "$(reg_value "$product_key" ListenerPort)"

kelt_finish
