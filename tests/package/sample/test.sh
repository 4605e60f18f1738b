#!/usr/bin/env bash
# Builds the sample product from packaging/ alone (keltinst.wxs and the sample's
# files), installs and removes it, and checks what its custom actions did.
source "$KELT_PACKAGE_LIB"

sample=$KELT_SOURCE/packaging/sample
kelt_stage "$sample/product.wxs" "$sample/readme.txt" "$sample/sample.inf" \
  "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
kelt_build_package sample.msi product.wxs

product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
sample_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix Sample'
wine reg delete "$product_key" /f </dev/null >/dev/null 2>&1 || true

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/sample.msi")
kelt_expect_eq "install result" 0 "$rc"
kelt_expect_eq "SQUID" 87654321CBA90FED21436587A9CBED0F "$(kelt_property "$log" SQUID)"
kelt_expect_eq "OWN_VERSION_NT" 601 "$(kelt_property "$log" OWN_VERSION_NT)"
kelt_expect_eq "HASH_VALUE" "$(kelt_short_md5 "$sample/readme.txt")" "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_lines "$log" "install success" "### MsiInstallHinfSection 0 ###"
kelt_expect_eq "INF section's registry value" installed "$(kelt_reg_value "$sample_key" Driver)"
kelt_expect_eq "DefaultPath setting" 'C:\Program Files\Halvern Vorlix Sample\Images' "$(kelt_reg_value "$product_key" DefaultPath)"
kelt_expect_eq "ListenerPort setting" 0x1f90 "$(kelt_reg_value "$product_key" ListenerPort)"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/sample.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
kelt_expect_lines "$log" "uninstall success" "### MsiUninstallHinfSection 0 ###"
kelt_expect_eq "INF section's registry value removed" "" "$(kelt_reg_value "$sample_key" Driver)"
kelt_expect_eq "DefaultPath setting removed" "" "$(kelt_reg_value "$product_key" DefaultPath)"
kelt_expect_eq "ListenerPort setting removed" "" "$(kelt_reg_value "$product_key" ListenerPort)"

kelt_finish
