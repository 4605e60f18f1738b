#!/usr/bin/env bash
# sample-variant.sh OUT.msi VERSION [VARIANT...]: builds the sample product of
# VERSION as scripts/build-sample.sh builds it (with the kit's binaries, from
# KELT_KIT_BIN), makes the msibuild changes of each VARIANT in the order given,
# and puts it at OUT.msi once the package check finds no error and no warning
# but of the rules that the variants break on purpose. KELT_CHECK names the
# package check's keltcheck for Linux. The variants, for the paths of the product's
# life:
#   failing   the deferred action that fails when KELT_FAIL is set
#             (add-failing-action.sh)
#   reset     a Reset of ReportPath (to "New reports") with its two rollbacks
#   beside    no Upgrade rows: the version installs beside the others
#   not-wine  WINE_ENGINE's search finds nothing: the package runs as under
#             Windows Installer, without the Wine-only steps
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ $# -ge 2 ] || { echo "usage: sample-variant.sh OUT.msi VERSION [VARIANT...]" >&2; exit 2; }
out=$1 version=$2
shift 2
: "${KELT_KIT_BIN:?}" "${KELT_CHECK:?}"
# Built in a staging folder beside OUT.msi, so that no half-made package lies
# among the kit's packages.
stage_dir=$out.stage
stage=$stage_dir/package.msi
rm -rf "$stage_dir"
mkdir -p "$stage_dir"

# A Reset of ReportPath with its two rollbacks, scheduled as docs/actions.md
# gives them, after the sample's Set actions. The include declares the actions;
# only their sequence rows are new.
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

# Row by row: msibuild 0.106 (Debian 13) deletes only the first of two rows when
# told DELETE FROM Upgrade without a WHERE clause.
remove_upgrade_rows() {
  local property rows
  for property in WIX_UPGRADE_DETECTED WIX_DOWNGRADE_DETECTED; do
    msibuild "$1" -q "DELETE FROM Upgrade WHERE ActionProperty='$property'"
  done
  rows=$(msiinfo export "$1" Upgrade | tail -n +4)
  [ -z "$rows" ] || { echo "sample-variant.sh: $(basename "$out") still has upgrade rows: $rows" >&2; exit 1; }
}

"$root/scripts/build-sample.sh" --bin "$KELT_KIT_BIN" --version "$version" "$stage" >"$stage_dir/build.log" 2>&1 || {
  cat "$stage_dir/build.log" >&2
  exit 1
}
allow=""
for variant in "$@"; do
  case $variant in
    # The failing actions are made to fail, in any step of the product's life:
    # each runs the INF section install of an INF that is not there, which
    # changes nothing, so nothing undoes it (KELT006), and neither keeps out of
    # a major upgrade, which KeltFail fails on purpose (KELT012).
    failing) "$here/add-failing-action.sh" "$stage"; allow="KELT006 KELT012" ;;
    reset) add_reset "$stage" ;;
    beside) remove_upgrade_rows "$stage" ;;
    not-wine)
      msibuild "$stage" -q "UPDATE RegLocator SET \`Key\`='KeltNoSuchKey' WHERE Signature_='WINE_ENGINE.winebus'" ;;
    *) echo "sample-variant.sh: no variant $variant" >&2; exit 2 ;;
  esac
done
KELT_CHECK_ALLOW=$allow "$here/check-kit-package.sh" "$stage"
mv -f "$stage" "$out"
rm -rf "$stage_dir"
