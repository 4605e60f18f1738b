#!/usr/bin/env bash
# Builds, once per run, the sample packages that the cases of cases.sh install,
# as scripts/build-sample.sh builds them, into the folder that every case reads
# (life.packages's work folder). The variants are msibuild changes of a built
# package: each says what it adds.
source "$KELT_PACKAGE_LIB"
source ../sample/common.sh

# add_reset MSI: a Reset of ReportPath (to "New reports") with its two
# rollbacks, scheduled as docs/actions.md gives them, after the sample's Set
# actions. The include declares the actions; only their sequence rows are new.
add_reset() {
  local restore='OLD_REPORT_PATH AND NOT (OLD_REPORT_PATH << "#")' row action condition sequence=4036
  msibuild "$1" -q "INSERT INTO Property (Property, Value) VALUES ('REPORT_PATH', 'New reports')"
  for row in "MsiResetReportPathSetting.SetData|NOT Installed" \
    "MsiResetReportPathSetting.Rollback|NOT Installed AND NOT WIX_UPGRADE_DETECTED AND NOT PRODUCT_SETTINGS_FOUND" \
    "MsiResetReportPathSetting.Restore.SetData|NOT Installed AND $restore" \
    "MsiResetReportPathSetting.Restore|NOT Installed AND $restore" \
    "MsiResetReportPathSetting|NOT Installed"; do
    IFS='|' read -r action condition <<<"$row"
    msibuild "$1" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('$action', '$condition', $sequence)"
    sequence=$((sequence + 1))
  done
}

# The sample's failing action (KELT_FAIL=1), as its package test and the kit add it.
add_failing=$KELT_SOURCE/tests/package/scenarios/add-failing-action.sh

for version in 12.5.1 12.5.2 12.5.3 12.5.4; do
  build_sample "v$version.msi" --version "$version"
done
# The same version built again: another product code, the same version; and one
# that fails (KELT_FAIL=1).
build_sample v12.5.3-rebuilt.msi --version 12.5.3
build_sample v12.5.1-rebuilt-failing.msi --version 12.5.1
"$add_failing" "$KELT_WORK/v12.5.1-rebuilt-failing.msi"
# An upgrade and a first install that fail (KELT_FAIL=1), one of each with a Reset.
build_sample v12.5.2-failing.msi --version 12.5.2
"$add_failing" "$KELT_WORK/v12.5.2-failing.msi"
build_sample v12.5.2-reset-failing.msi --version 12.5.2
add_reset "$KELT_WORK/v12.5.2-reset-failing.msi"
"$add_failing" "$KELT_WORK/v12.5.2-reset-failing.msi"
build_sample v12.5.1-reset-failing.msi --version 12.5.1
add_reset "$KELT_WORK/v12.5.1-reset-failing.msi"
"$add_failing" "$KELT_WORK/v12.5.1-reset-failing.msi"
# A version that installs beside the others: its upgrade detection is emptied.
build_sample v12.5.2-beside.msi --version 12.5.2
# Row by row: msibuild 0.106 (Debian 13) deletes only the first of two rows when
# told DELETE FROM Upgrade without a WHERE clause.
for property in WIX_UPGRADE_DETECTED WIX_DOWNGRADE_DETECTED; do
  msibuild "$KELT_WORK/v12.5.2-beside.msi" -q "DELETE FROM Upgrade WHERE ActionProperty='$property'"
done
rows=$(msiinfo export "$KELT_WORK/v12.5.2-beside.msi" Upgrade | tail -n +4)
[ -z "$rows" ] || { echo "FAIL: v12.5.2-beside.msi still has upgrade rows: $rows" >&2; exit 1; }
# The next version as Windows Installer runs it: WINE_ENGINE's search finds
# nothing, so the Wine-only steps stay out; with the failing action too.
build_sample v12.5.2-not-wine.msi --version 12.5.2
msibuild "$KELT_WORK/v12.5.2-not-wine.msi" \
  -q "UPDATE RegLocator SET \`Key\`='KeltNoSuchKey' WHERE Signature_='WINE_ENGINE.winebus'"
"$add_failing" "$KELT_WORK/v12.5.2-not-wine.msi"
# The failing actions are made to fail, in any step of the product's life: each
# runs the INF section install of an INF that is not there, which changes
# nothing, so nothing undoes it (KELT006), and neither keeps out of a major
# upgrade, which KeltFail fails on purpose (KELT012).
for msi in "$KELT_WORK"/*-failing.msi "$KELT_WORK/v12.5.2-not-wine.msi"; do
  KELT_CHECK_ALLOW="KELT006 KELT012" kelt_check_package "$msi"
done
kelt_check_package "$KELT_WORK/v12.5.2-beside.msi"
ls "$KELT_WORK"/*.msi | sed 's|.*/|ok: built |'
