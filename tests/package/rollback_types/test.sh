#!/usr/bin/env bash
# The correction of execution bits in built packages (keltcheck --fix, run by
# scripts/build-package.sh on every package build): what keltinst.wxs declares
# as deferred, rollback or commit, read here from the include itself, is what
# the built package holds, on every wixl; the package's own rollback and commit
# actions, which the built package cannot show, are named in a note where the
# build left bits out.
source "$KELT_PACKAGE_LIB"

in_script=$((0x400)) rollback=$((0x100)) commit=$((0x200)) no_impersonate=$((0x800))
execution_mask=$((in_script | rollback | commit | no_impersonate))

cat >"$KELT_WORK/types.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Kelt Rollback Types" Language="1033" Version="1.0.0" Manufacturer="Halvern"
           UpgradeCode="5C9D3E8F-2A4B-4D6C-8E7F-1B2C3D4E5F60">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <?include keltinst.wxs?>
    <CustomAction Id="Own.Rollback" BinaryKey="keltinst.dll" DllEntry="MsiDeleteSettings" Execute="rollback" Impersonate="no" Return="check"/>
    <CustomAction Id="OwnExe.Rollback" Property="WINE_MSIEXEC" ExeCommand="/x [ProductCode] /qn" Execute="rollback" Impersonate="no" Return="ignore"/>
    <CustomAction Id="OwnCommit" Property="WINE_MSIEXEC" ExeCommand="/?" Execute="commit" Impersonate="no" Return="ignore"/>
    <Directory Id="TARGETDIR" Name="SourceDir"/>
  </Product>
</Wix>
WXS
kelt_stage "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"

type_of() {  # MSI ACTION
  msiinfo export "$1" CustomAction | tr -d '\r' | awk -F'\t' -v name="$2" 'NR > 3 && $1 == name { print $2 }'
}

# What keltinst.wxs declares to run in the script, "Id bits" a line, read from the
# include by wixl's preprocessor (each element on one line).
declared=$(cd "$KELT_WORK" && wixl -E keltinst.wxs | awk -v s=$in_script -v r=$rollback -v c=$commit -v n=$no_impersonate '
  /<CustomAction[ \t]/ {
    id = ""; execute = ""; impersonate = "yes"
    if (match($0, / Id="[^"]*"/)) id = substr($0, RSTART + 5, RLENGTH - 6)
    if (match($0, / Execute="[^"]*"/)) execute = substr($0, RSTART + 10, RLENGTH - 11)
    if (match($0, / Impersonate="[^"]*"/)) impersonate = substr($0, RSTART + 14, RLENGTH - 15)
    bits = execute == "deferred" ? s : execute == "rollback" ? s + r : execute == "commit" ? s + c : 0
    if (bits && impersonate == "no") bits += n
    if (bits) print id, bits
  }')
kelt_expect_eq "keltinst.wxs declares WineRepairOldVersion a rollback" "WineRepairOldVersion $((in_script | rollback | no_impersonate))" \
  "$(grep '^WineRepairOldVersion ' <<<"$declared")"

# As this machine's wixl writes it, and as the build corrects it.
(cd "$KELT_WORK" && wixl -a x64 -o plain.msi types.wxs) >/dev/null 2>&1 || kelt_fail "wixl refused types.wxs"
kelt_build_package types.msi types.wxs
msi=$KELT_WORK/types.msi
while read -r id bits; do
  kelt_expect_eq "$id: execution bits after the build" "$bits" $(($(type_of "$msi" "$id") & execution_mask))
done <<<"$declared"
kelt_expect_eq "Own.Rollback: a rollback of the module, by its name" "$((1 | in_script | rollback | no_impersonate))" \
  "$(type_of "$msi" Own.Rollback)"

# Every other action keeps the type that wixl wrote.
others() {  # MSI: the rows of the actions that are neither the include's in the script nor Own.Rollback
  msiinfo export "$1" CustomAction | tr -d '\r' | awk -F'\t' -v ids="$(cut -d' ' -f1 <<<"$declared")" '
    BEGIN { n = split(ids, list, "\n"); for (i = 1; i <= n; i++) declared[list[i]] = 1; declared["Own.Rollback"] = 1 }
    NR > 3 && !($1 in declared)' | sort
}
kelt_expect_eq "the other actions' rows" "$(others "$KELT_WORK/plain.msi")" "$(others "$msi")"

# The package's own rollback and commit actions: where the build left out the
# include's bits (wixl 0.101), theirs are gone too and the note names them; a
# wixl that writes the bits writes theirs, and there is nothing to say.
build_out=$KELT_WORK/wixl-types.msi.txt
plain_repair=$(type_of "$KELT_WORK/plain.msi" WineRepairOldVersion)
if [ $((plain_repair & (in_script | rollback))) -ne $((in_script | rollback)) ]; then
  kelt_expect_eq "the build fixed WineRepairOldVersion" \
    "fixed KELT005: WineRepairOldVersion: type $plain_repair -> $((plain_repair | in_script | rollback | no_impersonate))" \
    "$(grep '^fixed KELT005: WineRepairOldVersion: ' "$build_out")"
  if grep -q '^note: 2 custom actions of the package.s own, .*(OwnExe.Rollback, OwnCommit)' "$build_out"; then
    echo "ok: the note names the package's own rollback and commit actions"
  else
    kelt_fail "no note naming OwnExe.Rollback and OwnCommit"
    cat "$build_out" >&2
  fi
else
  kelt_expect_eq "a wixl that writes the bits: nothing fixed, no note" "" "$(grep -E '^(fixed KELT[0-9]+|note): ' "$build_out" || true)"
  kelt_expect_eq "OwnCommit as declared" "$((50 | 64 | in_script | commit | no_impersonate))" "$(type_of "$msi" OwnCommit)"
fi

# A package whose types are right already: nothing is changed, the file stays
# byte for byte the same.
before=$(stat -c '%y %s' "$msi")$(md5sum <"$msi")
rc=0
KELT_CHECK_EXE=$KELT_BIN/keltcheck.exe "$KELT_SOURCE/scripts/check-package.sh" --fix "$msi" >"$KELT_WORK/again.txt" 2>&1 || rc=$?
kelt_expect_eq "second --fix: exit code" 0 "$rc"
kelt_expect_eq "second --fix: nothing fixed" "" "$(grep '^fixed ' "$KELT_WORK/again.txt" || true)"
kelt_expect_eq "package file after the second --fix" "$before" "$(stat -c '%y %s' "$msi")$(md5sum <"$msi")"

kelt_finish
