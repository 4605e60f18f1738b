#!/usr/bin/env bash
# The version check and detection as immediate actions, Set and Reset settings
# actions and the IRP stack size raise as deferred ones, the log-file switch, and
# the settings removal on uninstall, all inside Wine's msiexec.
source "$KELT_PACKAGE_LIB"

product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'

# product_entry NAME: "TYPE DATA" of one value of the product key, or "missing".
product_entry() {
  kelt_reg_entry "$product_key" "$1" /reg:64 || echo missing
}

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
echo "readme" >"$KELT_WORK/readme.txt"
# The settings actions on their own: no rollback, no guard for a major upgrade.
KELT_CHECK_ALLOW="KELT006 KELT007 KELT014" kelt_build_package settings.msi product.wxs

server_key='HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Parameters'
wine reg add "$server_key" /v IRPStackSize /t REG_DWORD /d 15 /f >/dev/null 2>&1
wine reg delete "$product_key" /f /reg:64 >/dev/null 2>&1 || true
wine reg add "$product_key" /v DefaultPath /t REG_SZ /d 'C:\Backups\Old' /f /reg:64 >/dev/null 2>&1

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/settings.msi" 'LOGFILE_PATH=C:\ProgramData\Vorlix\setup.log')
kelt_expect_eq "install result" 0 "$rc"

# Immediate: the prefix's own ntdll.dll is 6.1, inside 601..603.
kelt_expect_lines "$log" \
  "### MsiBuildVersionNT START ###" \
  "### GetInstallerProperty (Name, Value):" "SupportedVersionNTMin" "601" \
  "### GetInstallerProperty (Name, Value):" "SupportedVersionNTMax" "603" \
  "### detected version 6.1.7601 24059 ###" \
  "### check version 601 >= 601 and 601 <= 603 ###"
kelt_expect_line_like "$log" "### version check success [0-9]+ ###"
kelt_expect_eq "InvalidProductVersion untouched" "" "$(kelt_property "$log" InvalidProductVersion)"
kelt_expect_lines "$log" \
  "### MsiDetectWindowVersionAndSetOwnVersionNT START ###" \
  "### detected version 6.1.7601 24059 ###" \
  "### detected version 601 ###"
kelt_expect_line_like "$log" "### MsiDetectWindowVersionAndSetOwnVersionNT [0-9]+ 0x00000000 ###"
kelt_expect_eq "OWN_VERSION_NT" 601 "$(kelt_property "$log" OWN_VERSION_NT)"

# Deferred: Set keeps the stored path, Reset writes the trimmed number, the secret is masked.
kelt_expect_lines "$log" \
  "### MsiSetDefaultPathSetting START ###" \
  "### GetInstallerProperty (Name, Value):" "CustomActionData" 'C:\Backups\New' \
  "### installer::SetSettingWithCustomActionData result 0###" \
  "### MsiSetDefaultPathSetting END ###"
kelt_expect_lines "$log" \
  "### RegSetValueEx() ListenerPort value 8080 result 0 ###" \
  "### installer::SetSettingWithCustomActionData result 0###" \
  "### MsiResetListenerPortSetting END ###"
kelt_expect_lines "$log" \
  "### MsiResetKeywordSetting START ###" \
  "### GetInstallerProperty (Name, Value):" "CustomActionData" "********" \
  "### RegSetValueEx() Keyword value ******** result 0 ###" \
  "### installer::SetSettingWithCustomActionData result 0###" \
  "### MsiResetKeywordSetting END ###"
if kelt_action_lines "$log" | grep -q 's3cr3t'; then
  kelt_fail "the keyword reached the action lines"
else
  echo "ok: the keyword is not in the action lines"
fi
kelt_expect_lines "$log" "### MsiActivateLogFile START ###" \
  "### GetInstallerProperty (Name, Value):" "LOGFILE_PATH" 'C:\ProgramData\Vorlix\setup.log' \
  "### MsiActivateLogFile END ###"

kelt_expect_lines "$log" "### MsiIncreaseIrpStackSize ###" "increase IRPStackSize to 20" "### MsiIncreaseIrpStackSize 0 ###"
kelt_expect_eq "IRPStackSize" "REG_DWORD 0x14" "$(kelt_reg_entry "$server_key" IRPStackSize)"
wine reg delete "$server_key" /v IRPStackSize /f >/dev/null 2>&1 || true

kelt_expect_eq "DefaultPath kept" 'REG_SZ C:\Backups\Old' "$(product_entry DefaultPath)"
kelt_expect_eq "ListenerPort" "REG_DWORD 0x1f90" "$(product_entry ListenerPort)"
kelt_expect_eq "Keyword" "REG_SZ s3cr3t-Pa55" "$(product_entry Keyword)"
kelt_expect_eq "LogFile" 'REG_SZ C:\ProgramData\Vorlix\setup.log' "$(product_entry LogFile)"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/settings.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
kelt_expect_lines "$log" "### MsiCheckAndDeleteSettings START ###"
kelt_expect_line_like "$log" "### RegDeleteValue\(\) ImagePath error [0-9]+ 2 ###"
kelt_expect_lines "$log" "### MsiCheckAndDeleteSettings END ###" \
  "### MsiDeactivateLogFile START ###" "### MsiDeactivateLogFile END ###"
for name in DefaultPath ListenerPort Keyword LogFile; do
  kelt_expect_eq "$name removed" missing "$(product_entry "$name")"
done

# A range the system lies outside: the version goes to InvalidProductVersion.
log=$KELT_WORK/outside.log
rc=$(kelt_install "$log" "$KELT_WORK/settings.msi" RANGE_MIN=602 LOGFILE_PATH=)
kelt_expect_eq "install outside the range" 0 "$rc"
kelt_expect_lines "$log" "### check version 601 >= 602 and 601 <= 603 ###"
kelt_expect_line_like "$log" "### set InvalidProductVersion failed [0-9]+ 0x00000000 ###"
kelt_expect_eq "InvalidProductVersion" 601 "$(kelt_property "$log" InvalidProductVersion)"
rc=$(kelt_uninstall "$KELT_WORK/outside-uninstall.log" "$KELT_WORK/settings.msi")
kelt_expect_eq "second uninstall result" 0 "$rc"

wine reg delete "$product_key" /f /reg:64 >/dev/null 2>&1 || true
kelt_finish
