#!/usr/bin/env bash
# keltcheck.exe on variants of the sample that break a later step of the
# product's life (an upgrade, a repair, the removal of one of two products,
# Windows), each failing --strict naming the action, and on packages made to
# cost time or memory.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The component guard: a removal without it, and one whose component state lost
# its $ (as wixl 0.101 writes "$Service=2" typed with a lone $).
removal_rows="Action='MsiRemoveService' OR Action='MsiRemoveService.Rollback' OR Action='MsiRemoveService.SetData' OR Action='MsiRemoveService.Rollback.SetData'"
variant removal_unguarded "UPDATE InstallExecuteSequence SET Condition='REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE' WHERE $removal_rows"
expect removal_unguarded 0 "warning KELT016: MsiRemoveService.Rollback: undoes MsiRemoveService without the component guard" \
  "warning KELT016: MsiRemoveService.SetData: sets the data of MsiRemoveService without the component guard" \
  "warning KELT016: MsiRemoveService: removes the service without the component guard ('REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE'): it also runs where another product still holds what it undoes (the old version's removal inside a major upgrade, one of two versions side by side); give it the condition REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND \$Service=2 (Service installs the file its data names)"
variant state_without_prefix "UPDATE InstallExecuteSequence SET Condition='REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND Service=2' WHERE $removal_rows"
expect state_without_prefix 0 "warning KELT016: MsiRemoveService: removes the service without the component guard" \
  "warning KELT017: MsiRemoveService: its condition in InstallExecuteSequence compares Service as a property ('REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND Service=2'), which no table of the package sets: Service is a component, whose action state is \$Service"
for name in removal_unguarded state_without_prefix; do
  kelt_expect_eq "$name: exit code with --strict" 1 "$(check $name.msi --strict)"
done

# The steps of a product's life after the first install, as the package's own
# Upgrade, AppSearch and RegLocator tables tell them.
variant first_install_upgrade "UPDATE InstallExecuteSequence SET Condition='NOT Installed' WHERE Action='MsiAddService.Rollback' OR Action='MsiAddService.Rollback.SetData'"
expect first_install_upgrade 0 "warning KELT012: MsiAddService.Rollback: undoes MsiAddService also in a major upgrade ('NOT Installed'): a failed upgrade takes the old version's service away; add AND NOT WIX_UPGRADE_DETECTED"
variant settings_rollback "UPDATE InstallExecuteSequence SET Condition='NOT Installed' WHERE Action='MsiSetDefaultPathSetting.Rollback'"
expect settings_rollback 0 "warning KELT013: MsiSetDefaultPathSetting.Rollback: deletes the product's settings also where they were there before the install ('NOT Installed'): a failed upgrade or repair takes the user's values; add AND NOT PRODUCT_SETTINGS_FOUND"
# A Reset with the include's rollbacks: the one that deletes where nothing was
# there, and the one that writes the old value back.
reset_rows=(
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiResetReportPathSetting.SetData', 'NOT Installed', 4060)"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiResetReportPathSetting.Rollback', 'NOT Installed AND NOT PRODUCT_SETTINGS_FOUND', 4061)"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiResetReportPathSetting', 'NOT Installed', 4064)"
)
restore_rows=(
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiResetReportPathSetting.Restore.SetData', 'NOT Installed AND OLD_REPORT_PATH AND NOT (OLD_REPORT_PATH << \"#\")', 4062)"
  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiResetReportPathSetting.Restore', 'NOT Installed AND OLD_REPORT_PATH AND NOT (OLD_REPORT_PATH << \"#\")', 4063)"
)
variant reset_restored "${reset_rows[@]}" "${restore_rows[@]}"
kelt_expect_eq "reset_restored: exit code with --strict" 0 "$(check reset_restored.msi --strict)"
variant reset_unrestored "${reset_rows[@]}"
expect reset_unrestored 0 "warning KELT014: MsiResetReportPathSetting: overwrites the setting ReportPath, but no rollback gives back the value it overwrote"
variant wine_step "UPDATE InstallExecuteSequence SET Condition='' WHERE Action='InstallExecute'"
expect wine_step 0 "warning KELT015: InstallExecute: runs on every engine (no condition), but inside the script it only answers Wine's engine: add WINE_ENGINE"
variant engine_bound "UPDATE InstallExecuteSequence SET Condition='NOT Installed AND NOT WINE_ENGINE' WHERE Action='MsiSetListenerPortSetting'"
expect engine_bound 0 "warning KELT015: MsiSetListenerPortSetting: its condition in InstallExecuteSequence reads WINE_ENGINE"
for name in first_install_upgrade settings_rollback reset_unrestored wine_step engine_bound; do
  kelt_expect_eq "$name: exit code with --strict" 1 "$(check $name.msi --strict)"
done

# Packages made to cost time or memory (bench/run-check.sh measures how much):
# each check ends with its verdict. A clean package of many actions checks
# clean; images past the loader's limits hold no module.
fixture() {  # NAME KIND COUNT
  perl "$KELT_SOURCE/tests/fixtures/check_packages/make-check-package.pl" "$2" "$3" "$KELT_BIN/keltinst.dll" \
    "$KELT_WORK/$1.msi" || kelt_fail "$1: the fixture could not be made"
}
fixture many_actions modules 1000
kelt_expect_eq "many_actions: exit code with --strict" 0 "$(check many_actions.msi --strict)"
kelt_expect_eq "many_actions: summary" "1000 keltinst.dll custom actions checked: 0 errors, 0 warnings" \
  "$(tr -d '\r' <"$KELT_WORK/many_actions.out" | tail -n 1)"
fixture rollbacks_after rollbacks-after 2000
kelt_expect_eq "rollbacks_after: exit code" 1 "$(check rollbacks_after.msi)"
kelt_expect_eq "rollbacks_after: the rollbacks after their actions" 2000 \
  "$(grep -c '^error KELT005: Inf[0-9]*\.Rollback: a rollback action at [0-9]* in InstallExecuteSequence, after ' \
    "$KELT_WORK/rollbacks_after.out" || true)"
fixture guards guards 200
kelt_expect_eq "guards: exit code" 0 "$(check guards.msi)"
kelt_expect_eq "guards: removals, rollbacks and data without the guard" 800 \
  "$(grep -c '^warning KELT016: Inf[0-9]*\(\.Rollback\)\?\(\.SetData\)\?: ' "$KELT_WORK/guards.out" || true)"
kelt_expect_eq "guards: component keys compared as properties" 200 \
  "$(grep -c '^warning KELT017: InstallFiles: its condition in InstallExecuteSequence compares C[0-9]* as a property' "$KELT_WORK/guards.out" || true)"
fixture long_condition long-condition 100
expect long_condition 0 "warning KELT003: Inf00000: condition too complex to compare: its condition 'A1 OR A2 OR"
for images in export-names:8 sections:4; do
  kind=${images%:*}
  name=${kind//-/_}
  fixture "$name" "$kind" "${images#*:}"
  expect "$name" 0
  kelt_expect_eq "$name: summary" "1 keltinst.dll custom actions checked: 0 errors, 0 warnings" \
    "$(tr -d '\r' <"$KELT_WORK/$name.out" | tail -n 1)"
done

kelt_finish
