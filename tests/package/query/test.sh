#!/usr/bin/env bash
# MsiGetInstallationHash and MsiGetInstalledOem as immediate actions of a real
# package: HASH_VALUE comes in as a path and goes out as the digest text, and the
# registered image engine server's version strings reach the OEM properties.
source "$KELT_PACKAGE_LIB"

image_key='HKLM\SOFTWARE\Classes\CLSID\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}'
backup_key='HKLM\SOFTWARE\Classes\CLSID\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}'
unregister_engines() {
  wine reg delete "$image_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$backup_key" /f </dev/null >/dev/null 2>&1 || true
}
trap unregister_engines EXIT

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
echo "readme" >"$KELT_WORK/readme.txt"
kelt_build_package query.msi product.wxs
msi=$KELT_WORK/query.msi

unregister_engines
image=$(winpath "$KELT_BIN/engine_image.dll")
wine reg add "$image_key\\LocalServer32" /ve /d "\"$image\"" /f </dev/null >/dev/null 2>&1

# A small file whose digest has bytes below 16.
printf 'abc' >"$KELT_WORK/abc.bin"
abc=$(winpath "$KELT_WORK/abc.bin")
log=$KELT_WORK/abc.log
rc=$(kelt_install "$log" "$msi" "HASH_VALUE=$abc")
kelt_expect_eq "install with a hash path" 0 "$rc"
kelt_expect_lines "$log" \
  "MsiGetInstallationHash: ->" \
  "### GetInstallerProperty (Name, Value):" \
  "HASH_VALUE" \
  "$abc" \
  "$abc" \
  "90150983cd24fb0d6963f7d28e17f72" \
  "### SetInstallerProperty (Name, Value):" \
  "HASH_VALUE" \
  "90150983cd24fb0d6963f7d28e17f72" \
  "### success ###" \
  "MsiGetInstallationHash: <-"
kelt_expect_eq "HASH_VALUE of abc" 90150983cd24fb0d6963f7d28e17f72 "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_lines "$log" "ServerExe:" "$image" "OEM_PRODUCT_NAME:" "Halvern Vorlix Image Engine" \
  "OEM_PRODUCT_VERSION:" "12.5.1.0"
kelt_expect_eq "OEM_PRODUCT_NAME" "Halvern Vorlix Image Engine" "$(kelt_property "$log" OEM_PRODUCT_NAME)"
kelt_expect_eq "OEM_PRODUCT_VERSION" "12.5.1.0" "$(kelt_property "$log" OEM_PRODUCT_VERSION)"
rc=$(kelt_uninstall "$KELT_WORK/abc-uninstall.log" "$msi")
kelt_expect_eq "uninstall" 0 "$rc"

# Some MiB of data, against md5sum; the backup engine is registered too and wins.
head -c $((3 * 1024 * 1024 + 777)) /dev/urandom >"$KELT_WORK/large.bin"
backup=$(winpath "$KELT_BIN/engine_backup.dll")
wine reg add "$backup_key\\LocalServer32" /ve /d "$backup" /f </dev/null >/dev/null 2>&1
log=$KELT_WORK/large.log
rc=$(kelt_install "$log" "$msi" "HASH_VALUE=$(winpath "$KELT_WORK/large.bin")")
kelt_expect_eq "install with a large file" 0 "$rc"
kelt_expect_eq "HASH_VALUE of the large file" "$(kelt_short_md5 "$KELT_WORK/large.bin")" "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_eq "OEM_PRODUCT_NAME of the backup engine" "Halvern Vorlix Backup Engine" \
  "$(kelt_property "$log" OEM_PRODUCT_NAME)"
kelt_expect_eq "OEM_PRODUCT_VERSION of the backup engine" "12.6.0.3" "$(kelt_property "$log" OEM_PRODUCT_VERSION)"
rc=$(kelt_uninstall "$KELT_WORK/large-uninstall.log" "$msi")
kelt_expect_eq "uninstall" 0 "$rc"

# A missing file gives "MSI"; with no engine registered the OEM properties stay empty.
unregister_engines
log=$KELT_WORK/missing.log
rc=$(kelt_install "$log" "$msi" "HASH_VALUE=$(winpath "$KELT_WORK/missing.bin")")
kelt_expect_eq "install with a missing file" 0 "$rc"
kelt_expect_eq "HASH_VALUE of a missing file" MSI "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_lines "$log" "OEM_PRODUCT_NAME und OEM_PRODUCT_VERSION konnten nicht ausgelesen werden." \
  "OEM_PRODUCT_NAME:" "" "OEM_PRODUCT_VERSION:" ""
kelt_expect_eq "OEM_PRODUCT_NAME without an engine" "" "$(kelt_property "$log" OEM_PRODUCT_NAME)"
rc=$(kelt_uninstall "$KELT_WORK/missing-uninstall.log" "$msi")
kelt_expect_eq "uninstall" 0 "$rc"

kelt_finish
