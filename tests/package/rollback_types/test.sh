#!/usr/bin/env bash
# The correction of rollback and commit types in built packages
# (scripts/correct-rollback-types.sh, run by every package build of the project,
# which leaves the module's rollback actions to keltcheck --fix).
source "$KELT_PACKAGE_LIB"

correct=$KELT_SOURCE/scripts/correct-rollback-types.sh
in_script=$((0x400)) rollback=$((0x100)) commit=$((0x200)) no_impersonate=$((0x800)) ignore=64

# A package with every form of execution the correction meets: rollback and commit
# actions with and without impersonation and with Return="ignore" (one written
# over two lines), and the ordinary ones that must stay as they are.
cat >"$KELT_WORK/types.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Kelt Rollback Types" Language="1033" Version="1.0.0" Manufacturer="Halvern"
           UpgradeCode="5C9D3E8F-2A4B-4D6C-8E7F-1B2C3D4E5F60">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <?include keltinst.wxs?>
    <CustomAction Id="Own.Rollback" BinaryKey="keltinst.dll" DllEntry="MsiDeleteSettings" Execute="rollback" Impersonate="no" Return="check"/>
    <CustomAction Id="OwnImpersonated.Rollback" BinaryKey="keltinst.dll" DllEntry="MsiDeleteSettings" Execute="rollback"
                  Impersonate="yes" Return="ignore"/>
    <CustomAction Id="OwnCommit" BinaryKey="keltinst.dll" DllEntry="MsiDeleteSettings" Execute="commit" Impersonate="no"/>
    <Directory Id="TARGETDIR" Name="SourceDir"/>
    <InstallExecuteSequence>
      <Custom Action="Own.Rollback" Sequence="4010"/>
    </InstallExecuteSequence>
  </Product>
</Wix>
WXS
kelt_stage "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"

type_of() {  # MSI ACTION
  msiinfo export "$1" CustomAction | tr -d '\r' | awk -F'\t' -v name="$2" 'NR > 3 && $1 == name { print $2 }'
}

# 1. Built by this machine's wixl and corrected: every rollback and commit action
# has its bits, the other actions are untouched.
# Broken on purpose for the package check: OwnImpersonated.Rollback changes the
# system impersonated (KELT002).
KELT_CHECK_EXPECT=1 kelt_build_package types.msi types.wxs
msi=$KELT_WORK/types.msi
expected=(
  "Own.Rollback $((1 | in_script | rollback | no_impersonate))"
  "OwnImpersonated.Rollback $((1 | ignore | in_script | rollback))"
  "OwnCommit $((1 | in_script | commit | no_impersonate))"
  "MsiInstall.Rollback $((1 | ignore | in_script | rollback | no_impersonate))"
  "MsiAddService.Rollback $((1 | ignore | in_script | rollback | no_impersonate))"
  "MsiActivateLogFile.Rollback $((1 | ignore | in_script | rollback | no_impersonate))"
  "MsiSetMailSetting.Rollback $((1 | ignore | in_script | rollback | no_impersonate))"
  "MsiResetMailSetting.Restore $((1 | ignore | in_script | rollback | no_impersonate))"
  "MsiInstall $((1 | in_script | no_impersonate))"
)
for row in "${expected[@]}"; do
  read -r action want <<<"$row"
  kelt_expect_eq "type of $action" "$want" "$(type_of "$msi" "$action")"
done
# Every other action keeps the type that wixl wrote.
(cd "$KELT_WORK" && wixl -a x64 -o plain.msi types.wxs) >/dev/null 2>&1
# Uncorrected, and broken on purpose like types.msi: the package check says so.
kelt_check_package "$KELT_WORK/plain.msi" 1
# The actions that the sources declare as rollback or commit actions, one a line.
declared_ids=$(cd "$KELT_WORK" && wixl -E types.wxs | grep -o '<CustomAction [^>]*Execute="\(rollback\|commit\)"' |
  grep -o ' Id="[^"]*"' | sed 's/ Id="\(.*\)"/\1/')
others() {  # MSI: the rows of the actions that are neither rollback nor commit actions
  msiinfo export "$1" CustomAction | tr -d '\r' | awk -F'\t' -v ids="$declared_ids" '
    BEGIN { n = split(ids, list, "\n"); for (i = 1; i <= n; i++) declared[list[i]] = 1 }
    NR > 3 && !($1 in declared)' | sort
}
kelt_expect_eq "the other actions' rows" "$(others "$KELT_WORK/plain.msi")" "$(others "$msi")"

# 2. A package whose types are right already (what newer wixl versions and the WiX
# toolset write): nothing is changed, the file stays byte for byte the same.
declared=$(grep -c . <<<"$declared_ids")
unchanged="rollback types: $declared declared, all already right, package unchanged"
before=$(md5sum <"$msi")
kelt_expect_eq "second correction" "$unchanged" "$(cd "$KELT_WORK" && "$correct" types.msi types.wxs)"
kelt_expect_eq "package file after the second correction" "$before" "$(md5sum <"$msi")"
# Types set as wixl 0.106 writes them (no no-impersonate bit on immediate actions),
# not by this script.
cp "$msi" "$KELT_WORK/newer.msi"
msibuild "$KELT_WORK/newer.msi" -q "UPDATE CustomAction SET Type=1 WHERE Action='MsiCheckSupportedVersion'"
before=$(md5sum <"$KELT_WORK/newer.msi")
kelt_expect_eq "correction of a newer wixl's package" "$unchanged" "$(cd "$KELT_WORK" && "$correct" newer.msi types.wxs)"
kelt_expect_eq "newer wixl's package after the correction" "$before" "$(md5sum <"$KELT_WORK/newer.msi")"

# 3. A rollback action of the module declared as a deferred one: keltcheck --fix
# goes by its name, as the package check does, and gives it its bits.
sed 's/\(Id="Own.Rollback" .*\) Execute="rollback"/\1 Execute="deferred"/' "$KELT_WORK/types.wxs" >"$KELT_WORK/undeclared.wxs"
(cd "$KELT_WORK" && wixl -a x64 -o undeclared.msi undeclared.wxs) >/dev/null 2>&1
out=$(cd "$KELT_WORK" && "$correct" undeclared.msi undeclared.wxs)
kelt_expect_eq "correction of Own.Rollback declared deferred" \
  "  Own.Rollback $((1 | in_script | no_impersonate)) -> $((1 | in_script | rollback | no_impersonate))" \
  "$(grep '^  Own.Rollback ' <<<"$out")"
kelt_expect_eq "type of Own.Rollback declared deferred" "$((1 | in_script | rollback | no_impersonate))" \
  "$(type_of "$KELT_WORK/undeclared.msi" Own.Rollback)"

# 4. An action named as a rollback that is none of the module's and not declared
# as one, or a declared action that the package lacks: the build fails loudly and
# names the action.
expect_refused() {  # NAME MESSAGE MSI SOURCE
  local out rc=0
  out=$(cd "$KELT_WORK" && "$correct" "$3" "$4" 2>&1) || rc=$?
  kelt_expect_eq "$1: exit code" 1 "$rc"
  if [[ $out == *"$2"* ]]; then echo "ok: $1: names the action"; else kelt_fail "$1: [$out] lacks [$2]"; fi
}
sed 's|<Directory Id="TARGETDIR"|<CustomAction Id="Mark.Rollback" Property="MARK" Value="1"/>\n    &|' "$KELT_WORK/types.wxs" >"$KELT_WORK/marked.wxs"
(cd "$KELT_WORK" && wixl -a x64 -o marked.msi marked.wxs) >/dev/null 2>&1
expect_refused "rollback named but a property setting" \
  "Mark.Rollback: type $(type_of "$KELT_WORK/marked.msi" Mark.Rollback) is not a rollback action" marked.msi marked.wxs
sed 's/<CustomAction Id="OwnCommit"[^>]*>//' "$KELT_WORK/types.wxs" >"$KELT_WORK/nocommit.wxs"
(cd "$KELT_WORK" && wixl -a x64 -o nocommit.msi nocommit.wxs) >/dev/null 2>&1
kelt_check_package "$KELT_WORK/nocommit.msi" 1
expect_refused "declared action missing from the package" "OwnCommit: declared commit but missing" nocommit.msi types.wxs

kelt_finish
