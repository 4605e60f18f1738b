#!/usr/bin/env bash
# Every pair of the include at once in a real package: a failed install leaves
# the machine as it was; a removal that fails puts back what its actions had
# removed.
source "$KELT_PACKAGE_LIB"
source ./common.sh

# 1. Every pair: the install fails after all of them.
expect_failed_installs all

# 2. A removal that fails after the removal actions: the INF section and the
# service come back, the settings (removed last) were never touched, the product
# stays. The removal that follows leaves the machine as it was before the install.
reset_machine
before=$(machine_state)
kelt_expect_eq "install" 0 "$(kelt_install "$KELT_WORK/install.log" "$msi" KELT_CASE=all)"
installed=$(machine_state)
log=$KELT_WORK/uninstall-failed.log
kelt_expect_eq "failed removal" 1603 "$(kelt_uninstall "$log" "$msi" KELT_FAIL=1)"
expect_same_state "failed removal" "$installed"
kelt_expect_action_lines "$log" MsiUninstallHinfSection.Rollback \
  "### MsiInstallHinfSection ###" \
  "MsiGetProperty( CustomActionData ) inf file: $inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *keltrbflt" \
  "install success" \
  "### MsiInstallHinfSection 0 ###"
kelt_expect_action_lines "$log" MsiRemoveService.Rollback "### MsiAddService ###" "\"$exe\" /Service" "### MsiAddService 0 ###"
kelt_expect_eq "removal" 0 "$(kelt_uninstall "$KELT_WORK/uninstall.log" "$msi")"
expect_same_state "removal" "$before"

reset_machine
wine reg delete "$test_key" /f </dev/null >/dev/null 2>&1 || true
kelt_finish
