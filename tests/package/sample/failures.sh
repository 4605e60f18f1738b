#!/usr/bin/env bash
# The sample product when a step of its life fails: the built package gets a
# deferred action that fails (with KELT_FAIL=1) after all of the sample's own, just
# before InstallExecuteAgain and the removal of an older version (in a removal:
# after the sample's removal actions, before RemoveFiles). A failed first
# install leaves nothing behind; a failed upgrade, repair or removal leaves the
# installed product, the user's setting, the driver entry and the service as they
# were.
source "$KELT_PACKAGE_LIB"
source ./common.sh

# with_failing_action MSI: adds the failing actions (KELT_FAIL=1) to a built
# package. Each runs the INF section install of an INF that is not there, which
# changes nothing, so nothing undoes it (KELT006), and neither keeps out of a
# major upgrade, which KeltFail fails on purpose (KELT012).
with_failing_action() {
  "$KELT_SOURCE/tests/package/scenarios/add-failing-action.sh" "$1"
  KELT_CHECK_ALLOW="KELT006 KELT012" kelt_check_package "$1"
}
build_sample sample.msi
build_sample sample-12.6.0.msi --version 12.6.0
with_failing_action "$KELT_WORK/sample.msi"
with_failing_action "$KELT_WORK/sample-12.6.0.msi"
reset_machine

expect_failed() {  # STEP LOG ARGS...: msiexec ARGS fails in the added action
  local step=$1 log=$2; shift 2
  kelt_expect_eq "$step result" 1603 "$(kelt_msiexec "$log" "$@" KELT_FAIL=1)"
  kelt_expect_lines "$log" "SetupOpenInfFile() failed." "InstallHinfSection() failed." "install failed"
}

# 0. A Windows version outside the package's range: the version check runs before
# LaunchConditions, whose condition then stops the install before anything runs.
cp "$KELT_WORK/sample.msi" "$KELT_WORK/sample-range.msi"
msibuild "$KELT_WORK/sample-range.msi" -q "UPDATE Property SET Value='602' WHERE Property='SupportedVersionNTMin'"
log=$KELT_WORK/install-range.log
kelt_expect_eq "install outside the version range" 1603 "$(kelt_install "$log" "$KELT_WORK/sample-range.msi")"
kelt_expect_lines "$log" "### check version 601 >= 602 and 601 <= 1000 ###"
kelt_expect_eq "InvalidProductVersion" 601 "$(kelt_property "$log" InvalidProductVersion)"
kelt_expect_eq "outside the range: the last action started" LaunchConditions \
  "$(tr -d '\r' <"$log" | sed -n 's/^Action start [0-9:]*: \(.*\)\.$/\1/p' | tail -n 1)"
expect_nothing_left "outside the version range"

# 1. A failed first install leaves nothing: every rollback ran.
log=$KELT_WORK/install-failed.log
expect_failed "first install" "$log" /i "$(winpath "$KELT_WORK/sample.msi")"
expect_nothing_left "failed first install"
kelt_expect_action_lines "$log" MsiInstallHinfSection.Rollback \
  "### MsiUninstallHinfSection ###" \
  "MsiGetProperty( CustomActionData ) inf file: $install_dir\\sample.inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *KeltSample" \
  "uninstall success" \
  "### MsiUninstallHinfSection 0 ###"
kelt_expect_action_lines "$log" MsiAddService.Rollback \
  "### MsiRemoveService ###" \
  "\"$install_dir\\VorlixSampleService.exe\" /UnregServer" \
  "### MsiRemoveService 0 ###"
for action in MsiSetDefaultPathSetting.Rollback MsiSetListenerPortSetting.Rollback; do
  mapfile -t lines < <(kelt_action_block "$log" "$action")
  if kelt_line_matches "${lines[0]:-}" "### MsiCheckAndDeleteSettings START ###"; then
    echo "ok: $action deleted the settings"
  else
    kelt_fail "$action did not run MsiDeleteSettings"
  fi
done

# The installed product that the other failures must leave as it is.
kelt_expect_eq "install" 0 "$(kelt_install "$KELT_WORK/install.log" "$KELT_WORK/sample.msi")"
wine reg add "$product_key" /v ListenerPort /t REG_DWORD /d 9090 /f </dev/null >/dev/null
wine sc start "$service" </dev/null >/dev/null 2>&1 || true
kelt_expect_eq "service started" RUNNING "$(kelt_wait_service_state "$service" RUNNING)"
expect_installed "installed" 12.5.1 0x2382 RUNNING

# 2. A failed repair (the properties of /fa: Wine's msiexec has no /f).
expect_failed "repair" "$KELT_WORK/repair-failed.log" /i "$(winpath "$KELT_WORK/sample.msi")" REINSTALL=ALL REINSTALLMODE=amus
expect_installed "failed repair" 12.5.1 0x2382 RUNNING

# 3. A failed removal: the service and the INF section come back (their removal's
# rollbacks), the settings were never deleted (that comes last).
log=$KELT_WORK/uninstall-failed.log
expect_failed "removal" "$log" /x "$(winpath "$KELT_WORK/sample.msi")"
expect_installed "failed removal" 12.5.1 0x2382 STOPPED
kelt_expect_action_lines "$log" MsiRemoveService.Rollback \
  "### MsiAddService ###" \
  "\"$install_dir\\VorlixSampleService.exe\" /Service" \
  "### MsiAddService 0 ###"
kelt_expect_action_lines "$log" MsiUninstallHinfSection.Rollback \
  "### MsiInstallHinfSection ###" \
  "MsiGetProperty( CustomActionData ) inf file: $install_dir\\sample.inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *KeltSample" \
  "install success" \
  "### MsiInstallHinfSection 0 ###"

# 4. A failed major upgrade: the old version was not removed yet (that comes after
# InstallFinalize), and the user's setting, the driver entry and the service are as
# they were. The files and the registry values of the package's own tables are the
# engine's: Wine's rolls back the new version's InstallFiles and WriteRegistryValues
# by deleting what they wrote, the old version's files with it (Windows puts the old
# ones back), so a repair brings them back here.
expect_failed "upgrade" "$KELT_WORK/upgrade-failed.log" /i "$(winpath "$KELT_WORK/sample-12.6.0.msi")"
kelt_expect_eq "failed upgrade: products registered" 12.5.1 "$(kelt_products "$product" | tr '\n' ' ' | sed 's/ $//')"
kelt_expect_eq "failed upgrade: ListenerPort" 0x2382 "$(kelt_reg_value "$product_key" ListenerPort)"
kelt_expect_eq "failed upgrade: DefaultPath" "$install_dir\\Images" "$(kelt_reg_value "$product_key" DefaultPath)"
kelt_expect_eq "failed upgrade: driver entry" installed "$(kelt_reg_value "$sample_key" Driver)"
kelt_expect_eq "failed upgrade: service" STOPPED "$(service_state)"
kelt_expect_eq "failed upgrade: settings rollbacks run" "" \
  "$(kelt_action_block "$KELT_WORK/upgrade-failed.log" MsiSetListenerPortSetting.Rollback)"
kelt_expect_eq "repair after the failed upgrade" 0 \
  "$(kelt_install "$KELT_WORK/repair.log" "$KELT_WORK/sample.msi" REINSTALL=ALL REINSTALLMODE=amus)"
expect_installed "repaired" 12.5.1 0x2382 STOPPED

kelt_expect_eq "removal" 0 "$(kelt_uninstall "$KELT_WORK/uninstall.log" "$KELT_WORK/sample.msi")"
expect_nothing_left removal
kelt_finish
