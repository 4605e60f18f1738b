#!/usr/bin/env bash
# The settings writers' rollbacks in a real package: an install that fails after
# them leaves the machine as it was, and values that were there before are never
# deleted.
source "$KELT_PACKAGE_LIB"
source ./common.sh

# 1. One pair at a time: the install fails in the next deferred action.
expect_failed_installs settings allsettings

# 2. Values that were there before the install are never deleted by a rollback:
# the user's DefaultPath and LogFile stay; the Set action kept DefaultPath, the
# activation did not run, and no settings rollback ran. What the failed install
# added where values were there (ListenerPort, written by the Reset action) stays.
reset_machine
wine reg add "$product_key" /v DefaultPath /d 'D:\Mine' /f </dev/null >/dev/null
wine reg add "$product_key" /v LogFile /d 'D:\Mine\product.log' /f </dev/null >/dev/null
log=$KELT_WORK/install-kept.log
kelt_expect_eq "failed install over the user's values" 1603 "$(kelt_install "$log" "$msi" KELT_CASE=all KELT_FAIL=1)"
kelt_expect_eq "the user's DefaultPath" 'D:\Mine' "$(kelt_reg_value "$product_key" DefaultPath)"
kelt_expect_eq "the user's LogFile" 'D:\Mine\product.log' "$(kelt_reg_value "$product_key" LogFile)"
kelt_expect_eq "ListenerPort written by the failed install" 0x1f90 "$(kelt_reg_value "$product_key" ListenerPort)"
kelt_expect_eq "settings rollbacks run" "" "$(kelt_action_block "$log" MsiSetDefaultPathSetting.Rollback)"
kelt_expect_eq "log-file switch run" "" "$(kelt_action_block "$log" MsiActivateLogFile)"

reset_machine
wine reg delete "$test_key" /f </dev/null >/dev/null 2>&1 || true
kelt_finish
