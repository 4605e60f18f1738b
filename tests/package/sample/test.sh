#!/usr/bin/env bash
# The sample product's life, built by scripts/build-sample.sh exactly as the demo
# builds it: install, a setting changed by the user, a major upgrade to a newer
# version, a repair and the removal. After each step: the settings, the INF's
# driver entry, the service, the files and the products registered.
source "$KELT_PACKAGE_LIB"

source ./common.sh

build_sample sample.msi
build_sample sample-12.6.0.msi --version 12.6.0
reset_machine

# 1. First install.
log=$KELT_WORK/install.log
kelt_expect_eq "install result" 0 "$(kelt_install "$log" "$KELT_WORK/sample.msi")"
expect_installed install 12.5.1 0x1f90 STOPPED
kelt_expect_eq "SQUID" 87654321CBA90FED21436587A9CBED0F "$(kelt_property "$log" SQUID)"
kelt_expect_eq "OWN_VERSION_NT" 601 "$(kelt_property "$log" OWN_VERSION_NT)"
# The hash of the package, computed before the install and stored by it.
hash=$(kelt_short_md5 "$KELT_WORK/sample.msi")
kelt_expect_eq "HASH_VALUE" "$hash" "$(kelt_property "$log" HASH_VALUE)"
kelt_expect_eq "stored installation hash" "$hash" "$(kelt_reg_value "$sample_key" InstallationHash)"
kelt_expect_lines "$log" "install success" "### MsiInstallHinfSection 0 ###"
kelt_expect_lines "$log" "### MsiAddService ###" "\"$install_dir\\VorlixSampleService.exe\" /Service" "### MsiAddService 0 ###"

# 2. The user changes a setting and starts the service.
wine reg add "$product_key" /v ListenerPort /t REG_DWORD /d 9090 /f </dev/null >/dev/null
wine sc start "$service" </dev/null >/dev/null 2>&1 || true
kelt_expect_eq "service started" RUNNING "$(kelt_wait_service_state "$service" RUNNING)"

# 3. Major upgrade: the old version's removal keeps the settings, the driver entry
# and the service; the new version's Set actions keep the user's value.
log=$KELT_WORK/upgrade.log
kelt_expect_eq "upgrade result" 0 "$(kelt_install "$log" "$KELT_WORK/sample-12.6.0.msi")"
expect_installed upgrade 12.6.0 0x2382 RUNNING
kelt_expect_lines "$log" \
  "### MsiSetListenerPortSetting START ###" \
  "### GetInstallerProperty (Name, Value):" \
  "CustomActionData" \
  "8080" \
  "### installer::SetSettingWithCustomActionData result 0###" \
  "### MsiSetListenerPortSetting END ###"
kelt_expect_lines "$log" "install success" "### MsiUpdateHinfSection 0 ###"
kelt_expect_eq "upgrade: MsiAddService run" "" "$(kelt_action_block "$log" MsiAddService)"
kelt_expect_eq "stored installation hash after the upgrade" "$(kelt_short_md5 "$KELT_WORK/sample-12.6.0.msi")" \
  "$(kelt_reg_value "$sample_key" InstallationHash)"

# 4. Repair: nothing destructive, a driver entry deleted by hand comes back. Wine's
# msiexec has no /f (it takes the package path for a product code and answers
# 1605): the repair is asked for with the properties that /fa sets.
wine reg delete "$sample_key" /v Driver /f </dev/null >/dev/null
log=$KELT_WORK/repair.log
kelt_expect_eq "repair result" 0 "$(kelt_install "$log" "$KELT_WORK/sample-12.6.0.msi" REINSTALL=ALL REINSTALLMODE=amus)"
expect_installed repair 12.6.0 0x2382 RUNNING
kelt_expect_eq "stored installation hash after the repair" "$(kelt_short_md5 "$KELT_WORK/sample-12.6.0.msi")" \
  "$(kelt_reg_value "$sample_key" InstallationHash)"
kelt_expect_lines "$log" "install success" "### MsiUpdateHinfSection 0 ###"
for action in MsiAddService MsiSetListenerPortSetting MsiRemoveService MsiUninstallHinfSection MsiDeleteSettings; do
  kelt_expect_eq "repair: $action run" "" "$(kelt_action_block "$log" "$action")"
done

# 5. Removal: nothing is left.
log=$KELT_WORK/uninstall.log
kelt_expect_eq "uninstall result" 0 "$(kelt_uninstall "$log" "$KELT_WORK/sample-12.6.0.msi")"
kelt_expect_lines "$log" "### MsiRemoveService ###" "\"$install_dir\\VorlixSampleService.exe\" /UnregServer" "### MsiRemoveService 0 ###"
kelt_expect_lines "$log" "uninstall success" "### MsiUninstallHinfSection 0 ###"
expect_nothing_left removal

kelt_finish
