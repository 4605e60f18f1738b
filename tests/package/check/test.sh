#!/usr/bin/env bash
# keltcheck.exe through scripts/check-package.sh: the sample product checks
# without errors; the sample with one mistake made in its built database (with
# msibuild) gives that rule's line and exit code; a package without the module
# and files that are no package get their own answers; --fix. The rules about
# the steps after a first install, and the packages made to cost time, are in
# life.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The sample: no finding at all.
rc=$(check sample.msi --strict)
kelt_expect_eq "sample: exit code with --strict" 0 "$rc"
kelt_expect_eq "sample: findings" "" "$(grep -E '^(error|warning) ' "$KELT_WORK/sample.out" || true)"
kelt_expect_eq "sample: summary" "keltinst.dll custom actions checked: 0 errors," \
  "$(tail -n 1 "$KELT_WORK/sample.out" | cut -d" " -f2-7)"

variant dllentry "UPDATE CustomAction SET Target='MsiSetSquid' WHERE Action='MsiSetSQUID'"
expect dllentry 1 "error KELT001: MsiSetSQUID: DllEntry 'MsiSetSquid' is not an export of keltinst.dll"

variant host_entry "UPDATE CustomAction SET Target='InstallHinfSectionFunc' WHERE Action='MsiInstallHinfSection'"
expect host_entry 1 "error KELT001: MsiInstallHinfSection: DllEntry 'InstallHinfSectionFunc' is a setup host's entry point"

variant immediate "UPDATE CustomAction SET Type=1 WHERE Action='MsiDeleteSettings'"
expect immediate 1 "error KELT002: MsiDeleteSettings: MsiDeleteSettings changes the system but runs immediate (type 1)"

variant impersonated "UPDATE CustomAction SET Type=1025 WHERE Action='MsiInstallHinfSection'"
expect impersonated 1 "error KELT002: MsiInstallHinfSection: MsiInstallHinfSection runs impersonated (type 1025)"

variant outside_script "UPDATE InstallExecuteSequence SET Sequence=6700 WHERE Action='MsiSetListenerPortSetting'"
expect outside_script 1 "error KELT002: MsiSetListenerPortSetting: a deferred action at 6700 in InstallExecuteSequence, outside InstallInitialize (1500) to InstallFinalize (6600)"

variant no_data "DELETE FROM CustomAction WHERE Action='MsiSetDefaultPathSetting.SetData'" \
  "DELETE FROM InstallExecuteSequence WHERE Action='MsiSetDefaultPathSetting.SetData'"
expect no_data 1 "error KELT003: MsiSetDefaultPathSetting: no property-setting action (type 51) fills its CustomActionData"

variant data_after "UPDATE InstallExecuteSequence SET Sequence=4030 WHERE Action='MsiInstallHinfSection.SetData'"
expect data_after 1 "error KELT003: MsiInstallHinfSection: its CustomActionData is set by MsiInstallHinfSection.SetData, which is not scheduled before it"

variant data_narrower "UPDATE InstallExecuteSequence SET Condition='NOT Installed AND VersionNT64' WHERE Action='MsiSetListenerPortSetting.SetData'"
expect data_narrower 1 "error KELT003: MsiSetListenerPortSetting: it runs under 'NOT Installed' but its data is set only under '(NOT Installed AND VersionNT64)'"

variant data_form "UPDATE CustomAction SET Target='[DRIVER_INF]' WHERE Action='MsiUninstallHinfSection.SetData'"
expect data_form 1 "error KELT004: MsiUninstallHinfSection: MsiUninstallHinfSection.SetData sets its CustomActionData to '[DRIVER_INF]', not two fields"

# A rollback of the INF section as wixl 0.101 writes it (deferred, without the
# rollback bits) and as it must be; whatever rollback rows the sample has are
# replaced by these.
inf_at=$(msiinfo export "$KELT_WORK/sample.msi" InstallExecuteSequence | tr -d '\r' |
  awk -F'\t' '$1 == "MsiInstallHinfSection" { print $3 }')
rollback_rows() {  # TYPE SEQUENCE
  echo "DELETE FROM CustomAction WHERE Action='MsiInstallHinfSection.Rollback'"
  echo "DELETE FROM CustomAction WHERE Action='MsiInstallHinfSection.Rollback.SetData'"
  echo "DELETE FROM InstallExecuteSequence WHERE Action='MsiInstallHinfSection.Rollback'"
  echo "DELETE FROM InstallExecuteSequence WHERE Action='MsiInstallHinfSection.Rollback.SetData'"
  echo "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('MsiInstallHinfSection.Rollback', $1, 'keltinst.dll', 'MsiUninstallHinfSection')"
  echo "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('MsiInstallHinfSection.Rollback.SetData', 51, 'MsiInstallHinfSection.Rollback', '<[DRIVER_INF]><[DRIVER_HARDWARE_ID]>')"
  echo "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiInstallHinfSection.Rollback.SetData', 'NOT Installed', $(($2 - 1)))"
  echo "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('MsiInstallHinfSection.Rollback', 'NOT Installed', $2)"
}
mapfile -t queries < <(rollback_rows 3393 $((inf_at - 1)))
variant rollback_good "${queries[@]}"
expect rollback_good 0
if grep -q 'KELT00[56]: MsiInstallHinfSection' "$KELT_WORK/rollback_good.out"; then
  kelt_fail "rollback_good: a finding about the INF section's rollback"
  cat "$KELT_WORK/rollback_good.out" >&2
fi
# wixl 0.101 writes Execute="rollback" Impersonate="no" Return="ignore" as an
# immediate action.
mapfile -t queries < <(rollback_rows 2113 $((inf_at - 1)))
variant rollback_bits "${queries[@]}"
expect rollback_bits 1 "error KELT005: MsiInstallHinfSection.Rollback: a rollback action without the rollback bits (type 2113): it runs in every install, not only when one fails; its type must be 3393"
mapfile -t queries < <(rollback_rows 3393 $((inf_at + 1)))
variant rollback_after "${queries[@]}"
expect rollback_after 1 "error KELT005: MsiInstallHinfSection.Rollback: a rollback action at $((inf_at + 1)) in InstallExecuteSequence, after MsiInstallHinfSection ($inf_at)" \
  "warning KELT006: MsiInstallHinfSection: changes the system, but no rollback action undoes it"

variant no_rollback "DELETE FROM InstallExecuteSequence WHERE Action='MsiInstallHinfSection.Rollback'"
expect no_rollback 0 "warning KELT006: MsiInstallHinfSection: changes the system, but no rollback action undoes it when the install fails: schedule MsiInstallHinfSection.Rollback (DllEntry MsiUninstallHinfSection"
kelt_expect_eq "no_rollback: exit code with --strict" 1 "$(check no_rollback.msi --strict)"

variant upgrade_removal "UPDATE InstallExecuteSequence SET Condition='REMOVE=\"ALL\"' WHERE Action='MsiDeleteSettings'"
expect upgrade_removal 0 "warning KELT007: MsiDeleteSettings: removes the product's settings also when a major upgrade removes the old product ('REMOVE=\"ALL\"')"
kelt_expect_eq "upgrade_removal: exit code with --strict" 1 "$(check upgrade_removal.msi --strict)"

variant launch_order "DELETE FROM LaunchCondition WHERE Condition='Installed OR NOT InvalidProductVersion'" \
  "INSERT INTO LaunchCondition (Condition, Description) VALUES ('Installed OR NOT InvalidProductVersion', 'This Windows version is not supported.')" \
  "DELETE FROM InstallExecuteSequence WHERE Action='LaunchConditions'" \
  "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('LaunchConditions', 1025)" \
  "UPDATE InstallExecuteSequence SET Sequence=1026 WHERE Action='MsiCheckSupportedVersion'"
expect launch_order 1 "error KELT008: MsiCheckSupportedVersion: runs at 1026, after LaunchConditions (1025) in InstallExecuteSequence"

# The sample's list of hidden properties without one secret action's name.
hidden=$(msiinfo export "$KELT_WORK/sample.msi" Property | tr -d '\r' |
  awk -F'\t' '$1 == "MsiHiddenProperties" { print $2 }' | tr ';' '\n' | grep -vx 'MsiSetMailSetting' | paste -sd ';')
variant hidden "UPDATE Property SET Value='$hidden' WHERE Property='MsiHiddenProperties'"
expect hidden 1 "error KELT009: MsiSetMailSetting: its CustomActionData carries a secret, but 'MsiSetMailSetting' is not in MsiHiddenProperties"

variant outcome "UPDATE CustomAction SET Type=1 WHERE Action='MsiCheckHttpConnection'"
expect outcome 0 "warning KELT010: MsiCheckHttpConnection: returns 2 when the server does not answer"

# Sequence numbers that never run (0, and negatives other than -1 to -4), and
# the end-of-install ones, which run after everything else.
variant data_at_zero "UPDATE InstallExecuteSequence SET Sequence=0 WHERE Action='MsiAddService.SetData'"
expect data_at_zero 1 "error KELT003: MsiAddService: its CustomActionData is set by MsiAddService.SetData, which is not scheduled before it" \
  "warning KELT011: MsiAddService.SetData: scheduled at 0, which never runs"
variant version_check_at_zero "UPDATE InstallExecuteSequence SET Sequence=0 WHERE Action='MsiCheckSupportedVersion'" \
  "UPDATE InstallUISequence SET Sequence=0 WHERE Action='MsiCheckSupportedVersion'"
expect version_check_at_zero 1 "error KELT008: LaunchConditions: no MsiCheckSupportedVersion action sets InvalidProductVersion before it in InstallExecuteSequence" \
  "error KELT008: LaunchConditions: no MsiCheckSupportedVersion action sets InvalidProductVersion before it in InstallUISequence" \
  "warning KELT011: MsiCheckSupportedVersion: scheduled at 0, which never runs"
variant data_at_end "UPDATE InstallExecuteSequence SET Sequence=-3 WHERE Action='MsiInstallHinfSection.SetData'"
expect data_at_end 1 "error KELT003: MsiInstallHinfSection: its CustomActionData is set by MsiInstallHinfSection.SetData, which is not scheduled before it (at $inf_at) in InstallExecuteSequence (MsiInstallHinfSection.SetData: scheduled at -3, which runs only when the install ends)"

# keltinst.dll is found by its export table, not by the Binary's name: under a
# Binary of another name it is the module all the same, and the Binary called
# keltinst.dll holding another file is none. The Binary table is imported anew
# with its stream (msibuild takes no update of a key).
binary_variant() {  # NAME BINARY_NAME FILE
  local dir=$KELT_WORK/$1.idt
  mkdir -p "$dir/Binary"
  cp "$3" "$dir/Binary/$2.ibd"
  printf 'Name\tData\r\ns72\tv0\r\nBinary\tName\r\n%s\t%s.ibd\r\n' "$2" "$2" >"$dir/Binary.idt"
  cp "$KELT_WORK/sample.msi" "$KELT_WORK/$1.msi"
  (cd "$dir" && msibuild "$KELT_WORK/$1.msi" -q "DROP TABLE Binary" -i Binary.idt \
    -q "UPDATE CustomAction SET Source='$2' WHERE Source='keltinst.dll'") || kelt_fail "$1: msibuild refused the Binary table"
}
binary_variant renamed kelt_module "$KELT_BIN/keltinst.dll"
rc=$(check renamed.msi)
kelt_expect_eq "renamed: exit code" 0 "$rc"
kelt_expect_eq "renamed: the same findings as the sample" "$(cat "$KELT_WORK/sample.out")" "$(cat "$KELT_WORK/renamed.out")"
variant_of renamed renamed_dllentry "UPDATE CustomAction SET Target='MsiSetSquid' WHERE Action='MsiSetSQUID'"
expect renamed_dllentry 1 "error KELT001: MsiSetSQUID: DllEntry 'MsiSetSquid' is not an export of keltinst.dll (Binary 'kelt_module')"

printf 'not a DLL\r\n' >"$KELT_WORK/not-a-dll.txt"
binary_variant not_the_module keltinst.dll "$KELT_WORK/not-a-dll.txt"
rc=$(check not_the_module.msi)
kelt_expect_eq "not_the_module: exit code" 0 "$rc"
kelt_expect_eq "not_the_module: output" "no keltinst.dll custom actions" "$(cat "$KELT_WORK/not_the_module.out")"

kelt_build_package no_module.msi no_module.wxs
rc=$(check no_module.msi)
kelt_expect_eq "no_module: exit code" 0 "$rc"
kelt_expect_eq "no_module: output" "no keltinst.dll custom actions" "$(cat "$KELT_WORK/no_module.out")"

# Files that are no package, and bad usage: 2 and a line that says why.
printf 'hello\r\n' >"$KELT_WORK/text.msi"
head -c 3000 "$KELT_WORK/sample.msi" >"$KELT_WORK/cut.msi"
for name in text cut; do
  rc=$(check $name.msi)
  kelt_expect_eq "$name: exit code" 2 "$rc"
  kelt_expect_eq "$name: message" "keltcheck: $(winpath "$KELT_WORK/$name.msi"): cannot open it as an installer database" \
    "$(grep '^keltcheck: ' "$KELT_WORK/$name.out" | sed 's/ (error [0-9]*)$//')"
done
rc=0
"$KELT_SOURCE/scripts/check-package.sh" "$KELT_WORK/missing.msi" >"$KELT_WORK/missing.out" 2>&1 || rc=$?
kelt_expect_eq "missing file: exit code" 2 "$rc"
rc=0
wine "$KELT_CHECK_EXE" </dev/null >"$KELT_WORK/usage.out" 2>&1 || rc=$?
kelt_expect_eq "no argument: exit code" 2 "$rc"
kelt_expect_eq "no argument: message" "keltcheck: no package given" "$(grep '^keltcheck: ' "$KELT_WORK/usage.out")"
rc=0
wine "$KELT_CHECK_EXE" --fast "$(winpath "$KELT_WORK/sample.msi")" </dev/null >"$KELT_WORK/option.out" 2>&1 || rc=$?
kelt_expect_eq "unknown option: exit code" 2 "$rc"

# --fix: the rollback types that an older wixl leaves out are set in place, one
# line each, and the package then checks as the sample does; every table is as
# the corrected build wrote it. A package that needs nothing is not written at
# all (same bytes, same time stamp), and a file that is no package stays as it was.
# WineRepairOldVersion, the include's own rollback (not the module's), as wixl
# 0.101 writes it: 50 + 64 + 2048, immediate.
variant unfixed "UPDATE CustomAction SET Type=2113 WHERE Action='MsiAddService.Rollback'" \
  "UPDATE CustomAction SET Type=3137 WHERE Action='MsiInstall.Rollback'" \
  "UPDATE CustomAction SET Type=2162 WHERE Action='WineRepairOldVersion'"
expect unfixed 1 "error KELT005: MsiAddService.Rollback: a rollback action without the rollback bits (type 2113)" \
  "error KELT005: MsiInstall.Rollback: a rollback action without the rollback bits (type 3137)" \
  "error KELT005: WineRepairOldVersion: a rollback action of keltinst.wxs without its rollback bits (type 2162): it runs in every install where its condition holds, not only as the include declares; its type must be 3442"
kelt_expect_eq "unfixed: exit code with --strict" 1 "$(check unfixed.msi --strict)"
rc=$(check unfixed.msi --fix)
kelt_expect_eq "--fix: exit code" 0 "$rc"
kelt_expect_eq "--fix: lines" "fixed KELT005: MsiAddService.Rollback: type 2113 -> 3393
fixed KELT005: MsiInstall.Rollback: type 3137 -> 3393
fixed KELT005: WineRepairOldVersion: type 2162 -> 3442" "$(grep -v ' custom actions checked: ' "$KELT_WORK/unfixed.out" | sort)"
kelt_expect_eq "--fix: then checked" 1 "$(grep -c ' custom actions checked: 0 errors, 0 warnings$' "$KELT_WORK/unfixed.out")"
tables() {  # MSI: every table of a package as text
  local dir=$KELT_WORK/tables-$(basename "$1" .msi) table
  rm -rf "$dir" && mkdir -p "$dir"
  # msiinfo writes a table's streams into a folder of the current one.
  for table in $(msiinfo tables "$1" | tr -d '\r'); do
    (cd "$dir" && msiinfo export "$1" "$table" >"$table.idt")
  done
  (cd "$dir" && find . -type f | sort | xargs md5sum)
}
kelt_expect_eq "--fix: tables as built" "$(tables "$KELT_WORK/sample.msi")" "$(tables "$KELT_WORK/unfixed.msi")"
for name in sample text; do
  cp -p "$KELT_WORK/$name.msi" "$KELT_WORK/$name-fix.msi"
  before=$(stat -c '%y %s' "$KELT_WORK/$name-fix.msi")$(md5sum <"$KELT_WORK/$name-fix.msi")
  rc=$(check $name-fix.msi --fix)
  kelt_expect_eq "--fix of $name: file untouched" "$before" \
    "$(stat -c '%y %s' "$KELT_WORK/$name-fix.msi")$(md5sum <"$KELT_WORK/$name-fix.msi")"
  case $name in
    sample)
      kelt_expect_eq "--fix of the sample: exit code" 0 "$rc"
      kelt_expect_eq "--fix of the sample: nothing fixed" 0 "$(grep -c '^fixed ' "$KELT_WORK/$name-fix.out" || true)" ;;
    text)
      kelt_expect_eq "--fix of a text file: exit code" 2 "$rc" ;;
  esac
done

kelt_finish
