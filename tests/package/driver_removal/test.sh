#!/usr/bin/env bash
# The driver uninstall actions as deferred custom actions of a real package. The
# device removal meets no present device here (Wine's msiexec cannot take the
# removal chain further: its class-install parameter call is a stub), so it
# fails without touching anything; the uninstall section then runs the INF's
# DefaultUninstall and the cleanup: filter entry and driver binary go.
source "$KELT_PACKAGE_LIB"

key='HKLM\SYSTEM\KeltPackageTest\DriverRemoval'
drivers=$WINEPREFIX/drive_c/windows/system32/drivers
binary=$drivers/keltpkgflt.sys

cleanup() {
  wine reg delete 'HKLM\SYSTEM\KeltPackageTest' /f >/dev/null 2>&1 || true
  rm -f "$binary"
}
cleanup

# The INF as the driver package ships it, with CR LF line ends.
printf '%s\r\n' \
  '[Version]' \
  'Signature="$WINDOWS NT$"' \
  '' \
  '[DefaultUninstall]' \
  'DelReg=keltpkgflt.DelReg' \
  '' \
  '[keltpkgflt.Service]' \
  'ServiceType    = 1' \
  'ServiceBinary  = %12%\keltpkgflt.sys' \
  '' \
  '[keltpkgflt.AddReg]' \
  "HKLM, ${key#HKLM\\}\\Class, UpperFilters, 0x00010008, keltpkgflt" \
  '' \
  '[keltpkgflt.DelReg]' \
  "HKLM, ${key#HKLM\\}\\Marker, Installed" >"$KELT_WORK/keltpkg.inf"

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
# A removal on its own: no rollback, no guard for a major upgrade.
KELT_CHECK_ALLOW="KELT006 KELT007" kelt_build_package driver_removal.msi product.wxs

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/driver_removal.msi")
kelt_expect_eq "install result" 0 "$rc"

# What the driver's install left behind.
wine reg add "$key\\Class" /v UpperFilters /t REG_MULTI_SZ /d 'partmgr\0keltpkgflt\0volsnap' /f >/dev/null
wine reg add "$key\\Marker" /v Installed /d yes /f >/dev/null
mkdir -p "$drivers"
echo "driver" >"$binary"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/driver_removal.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
inf='C:\Program Files\KeltDriverRemoval\keltpkg.inf'
kelt_expect_lines "$log" \
  "### MsiUninstall ###" \
  "MsiGetProperty( CustomActionData ) inf file: $inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *KELTPKGFLT" \
  "uninstall failed" \
  "### MsiUninstall 1603 ###"
kelt_expect_lines "$log" \
  "### MsiUninstallHinfSection ###" \
  "MsiGetProperty( CustomActionData ) inf file: $inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *KELTPKGFLT" \
  "uninstall success" \
  "### MsiUninstallHinfSection 0 ###"

kelt_expect_eq "filter list without the driver" 'partmgr\0volsnap' "$(kelt_reg_value "$key\\Class" UpperFilters)"
if kelt_reg_value "$key\\Marker" Installed >/dev/null; then
  kelt_fail "DefaultUninstall left the marker value"
else
  echo "ok: DefaultUninstall deleted the marker value"
fi
if [ -e "$binary" ]; then kelt_fail "driver binary still there"; else echo "ok: driver binary deleted"; fi

cleanup
kelt_finish
