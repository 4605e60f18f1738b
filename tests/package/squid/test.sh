#!/usr/bin/env bash
# MsiSetSQUID as an immediate action of a real package, and a deferred action that
# receives two bracketed fields through CustomActionData.
source "$KELT_PACKAGE_LIB"

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll" "$KELT_BIN/echo_action.dll"
echo "readme" >"$KELT_WORK/readme.txt"
kelt_build_package squid.msi product.wxs

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/squid.msi")
kelt_expect_eq "install result" 0 "$rc"
kelt_expect_lines "$log" \
  "### MsiSetSQUID START ###" \
  "### GetInstallerProperty (Name, Value):" \
  "PRODUCT_ID" \
  "{12345678-9abc-def0-1234-56789abcdef0}" \
  "### MsiSetSQUID result 0x00000000 ###" \
  "### MsiSetSQUID END ###"
kelt_expect_eq "SQUID" 87654321CBA90FED21436587A9CBED0F "$(kelt_property "$log" SQUID)"
kelt_expect_lines "$log" "echo result 1" "echo first 'first field'" "echo second 'C:\Program Files\second'"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/squid.msi")
kelt_expect_eq "uninstall result" 0 "$rc"

# A product code that cannot be read into the buffer: the action fails the install.
log=$KELT_WORK/short.log
rc=$(kelt_install "$log" "$KELT_WORK/squid.msi" "PRODUCT_ID={1234}")
kelt_expect_eq "short product code fails the install" 1603 "$rc"
kelt_expect_lines "$log" "### MsiSetSQUID result 0x00000002 ###" "### MsiSetSQUID END ###"

kelt_finish
