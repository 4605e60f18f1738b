#!/usr/bin/env bash
# The version check and detection as immediate actions, Set and Reset settings
# actions and the IRP stack size raise as deferred ones, the log-file switch, and
# the settings removal on uninstall, all inside Wine's msiexec.
source "$KELT_PACKAGE_LIB"

product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'

# reg_value NAME: the data of one value of the product key as "TYPE DATA", or "missing".
reg_value() {
  local out
  if wine reg query "$product_key" /v "$1" /reg:64 >"$KELT_WORK/reg.txt" 2>/dev/null; then
    out=$(tr -d '\r' <"$KELT_WORK/reg.txt" | sed -n "s/^ *$1 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p")
    echo "$out"
  else
    echo missing
  fi
}

# expect_line_like LOG REGEX: one action line matches the extended regular expression.
expect_line_like() {
  if kelt_action_lines "$1" | grep -Eq "^$2(\([0-9]+\))?$"; then
    echo "ok: line like [$2]"
  else
    kelt_fail "no line like [$2] in $1"
  fi
}

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
echo "readme" >"$KELT_WORK/readme.txt"
kelt_build_package settings.msi product.wxs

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
expect_line_like "$log" "### version check success [0-9]+ ###"
kelt_expect_eq "InvalidProductVersion untouched" "" "$(kelt_property "$log" InvalidProductVersion)"
kelt_expect_lines "$log" \
  "### MsiDetectWindowVersionAndSetOwnVersionNT START ###" \
  "### detected version 6.1.7601 24059 ###" \
  "### detected version 601 ###"
expect_line_like "$log" "### MsiDetectWindowVersionAndSetOwnVersionNT [0-9]+ 0x00000000 ###"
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
wine reg query "$server_key" /v IRPStackSize >"$KELT_WORK/irp.txt" 2>/dev/null || true
irp=$(tr -d '\r' <"$KELT_WORK/irp.txt" | sed -n 's/^ *IRPStackSize *REG_DWORD *//p')
kelt_expect_eq "IRPStackSize" 0x14 "$irp"
wine reg delete "$server_key" /v IRPStackSize /f >/dev/null 2>&1 || true

kelt_expect_eq "DefaultPath kept" 'REG_SZ C:\Backups\Old' "$(reg_value DefaultPath)"
kelt_expect_eq "ListenerPort" "REG_DWORD 0x1f90" "$(reg_value ListenerPort)"
kelt_expect_eq "Keyword" "REG_SZ s3cr3t-Pa55" "$(reg_value Keyword)"
kelt_expect_eq "LogFile" 'REG_SZ C:\ProgramData\Vorlix\setup.log' "$(reg_value LogFile)"

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/settings.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
kelt_expect_lines "$log" "### MsiCheckAndDeleteSettings START ###"
expect_line_like "$log" "### RegDeleteValue\(\) ImagePath error [0-9]+ 2 ###"
kelt_expect_lines "$log" "### MsiCheckAndDeleteSettings END ###" \
  "### MsiDeactivateLogFile START ###" "### MsiDeactivateLogFile END ###"
for name in DefaultPath ListenerPort Keyword LogFile; do
  kelt_expect_eq "$name removed" missing "$(reg_value "$name")"
done

# A range the system lies outside: the version goes to InvalidProductVersion.
log=$KELT_WORK/outside.log
rc=$(kelt_install "$log" "$KELT_WORK/settings.msi" RANGE_MIN=602 LOGFILE_PATH=)
kelt_expect_eq "install outside the range" 0 "$rc"
kelt_expect_lines "$log" "### check version 601 >= 602 and 601 <= 603 ###"
expect_line_like "$log" "### set InvalidProductVersion failed [0-9]+ 0x00000000 ###"
kelt_expect_eq "InvalidProductVersion" 601 "$(kelt_property "$log" InvalidProductVersion)"
rc=$(kelt_uninstall "$KELT_WORK/outside-uninstall.log" "$KELT_WORK/settings.msi")
kelt_expect_eq "second uninstall result" 0 "$rc"

wine reg delete "$product_key" /f /reg:64 >/dev/null 2>&1 || true
kelt_finish
