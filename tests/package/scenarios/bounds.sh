#!/usr/bin/env bash
# Scenario lines and options that break one of the kit's bounds each, run by
# keltconform.exe itself under Wine: each is refused with exit code 2, naming
# the file and line (or the option) and the bound, before anything changes (no
# work folder is made, the target outside the kit is not there). Each case has
# a kit of its own (hard links to the built kit's files, a scenarios folder
# holding the one scenario), all run side by side in one prefix.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix scenario-bounds
root=$work
outside=$WINEPREFIX/drive_c/kelt-outside
victim=$WINEPREFIX/drive_c/kelt-victim
mkdir -p "$victim"
echo mine >"$victim/keep.txt"

# kit NAME: a kit folder of the case NAME, its scenario read from stdin, with
# the SHA256SUMS of what it holds: the kit's check of its own files lets it
# through to the bound.
kit() {
  local dir=$root/$1/kit
  mkdir -p "$dir/scenarios"
  cp -al "$KELT_KIT/packages" "$KELT_KIT/fixtures" "$dir/"
  ln "$KELT_KIT/keltinst.dll" "$KELT_KIT/kelthost.exe" "$dir/"
  cat >"$dir/scenarios/$1.scn"
  bash "$KELT_SOURCE/tests/package/scenarios/write-kit-sums.sh" "$dir"
}

pids=()
names=()
# run NAME ARGS...: keltconform with the case's kit and a work folder that is
# not there yet.
run() {
  local name=$1 dir=$root/$1; shift
  mkdir -p "$dir"
  names+=("$name")
  (
    rc=0
    wine "$KELT_KIT/keltconform.exe" --kit "$(winpath "$dir/kit")" --work "$(winpath "$dir/work")" "$@" \
      </dev/null >"$dir/out.raw" 2>&1 || rc=$?
    tr -d '\r' <"$dir/out.raw" >"$dir/out"
    echo "$rc" >"$dir/rc"
  ) &
  pids+=($!)
}
# expect NAME TEXT: the case ended with exit code 2 and a line holding TEXT.
expect() {
  local dir=$root/$1 rc
  rc=$(cat "$dir/rc")
  if [ "$rc" != 2 ]; then
    fail "$1: exit code $rc, not 2: $(tr '\n' ' ' <"$dir/out" | cut -c1-400)"
  elif ! grep -qF -- "$2" "$dir/out"; then
    fail "$1: no line with \"$2\": $(tr '\n' ' ' <"$dir/out" | cut -c1-400)"
  elif [ -e "$dir/work" ]; then
    fail "$1: the work folder was made"
  else
    echo "ok: $1: refused: $(grep -F -- "$2" "$dir/out" | head -n 1 | cut -c1-200)"
  fi
}

head='scenario NAME
package web.msi
package query.msi
package squid.msi
touch key 64 HKLM\SOFTWARE\KeltConform\Bounds
touch folder "${ProgramFiles}\KeltBounds"'
# case NAME LINE: a scenario of head and the case's line (stdin), run.
case_of() {
  { sed "s/NAME/$1/" <<<"$head"; cat; } | kit "$1"
  run "$1"
}

case_of dotdot_write <<<'step write-file "${ProgramFiles}\KeltBounds\..\..\kelt-outside" hi'
case_of dotdot_delete <<<'step delete-file "${ProgramFiles}\KeltBounds\..\..\kelt-victim"'
case_of stream <<<'step write-file ${Work}\a:b hi'
case_of property_form <<<'step install web.msi CHECK_URL=file:///C:/windows/notepad.exe'
case_of property_undeclared <<<'step install squid.msi INSTALLDIR=C:\kelt-outside\'
case_of property_path <<<'step install query.msi HASH_VALUE=C:\windows\win.ini'
case_of foreign_inf <<<'step host InstallHinfSectionFunc C:\windows\inf\machine.inf *KeltHost'
case_of foreign_data <<<'step host --data <C:\kelt-outside\x.inf><*KeltHost> MsiInstallHinfSection'
case_of foreign_device <<<'step host InstallFunc ${Fixtures}\host.inf PCI\VEN_8086&DEV_1234'
case_of dword_range <<<'step set-reg 64 HKLM\SOFTWARE\KeltConform\Bounds N dword 4294967296'
case_of binary_hex <<<'step set-reg 64 HKLM\SOFTWARE\KeltConform\Bounds N binary 0g'
case_of folder_expanded <<<'touch folder "${ProgramFiles}\Kelt${Windows}"
step wait 1'
case_of long_line < <(printf 'step wait 1\n  no-line %s\n' "$(head -c 2100 /dev/zero | tr '\0' x)")
# Options: a module that is not one, and a work folder of someone else's.
echo 'scenario good
step wait 1' | kit not_a_dll
run not_a_dll --dll "$(winpath "$KELT_KIT/kelthost.exe")"
echo 'scenario good
step wait 1' | kit few_exports
run few_exports --dll "$(winpath "$KELT_KIT/fixtures/engine_image.dll")"
echo 'scenario good
step wait 1' | kit foreign_work
mkdir -p "$root/foreign_work/theirs/good"
echo mine >"$root/foreign_work/theirs/good/keep.txt"
names+=(foreign_work)
(
  rc=0
  wine "$KELT_KIT/keltconform.exe" --kit "$(winpath "$root/foreign_work/kit")" \
    --work "$(winpath "$root/foreign_work/theirs")" </dev/null >"$root/foreign_work/out.raw" 2>&1 || rc=$?
  tr -d '\r' <"$root/foreign_work/out.raw" >"$root/foreign_work/out"
  echo "$rc" >"$root/foreign_work/rc"
) &
pids+=($!)
wait "${pids[@]}"

expect dotdot_write 'dotdot_write.scn:7: "'
expect dotdot_write 'holds ".."'
expect dotdot_delete 'dotdot_delete.scn:7:'
expect stream 'stream.scn:7: '
expect stream 'a stream'
expect property_form 'property_form.scn:7: CHECK_URL=file:///C:/windows/notepad.exe is no loopback address'
expect property_undeclared 'property_undeclared.scn:7: INSTALLDIR is not a property that the kit declares for squid.msi'
expect property_path 'property_path.scn:7: HASH_VALUE=C:\windows\win.ini: C:\windows\win.ini is outside'
expect foreign_inf 'foreign_inf.scn:7: "C:\windows\inf\machine.inf" is neither an INF of the kit'"'"'s fixtures'
expect foreign_data 'foreign_data.scn:7: "C:\kelt-outside\x.inf" is neither'
expect foreign_device 'foreign_device.scn:7: "PCI\VEN_8086&DEV_1234" is neither'
expect dword_range 'dword_range.scn:7: dword data is a number of 0 to 4294967295'
expect binary_hex 'binary_hex.scn:7: binary data is pairs of hex digits'
expect folder_expanded 'folder_expanded.scn:7: '
expect folder_expanded 'a stream'
expect long_line 'long_line.scn:8: the line is longer than 2048 characters'
expect not_a_dll 'kelthost.exe is not a DLL'
expect few_exports "engine_image.dll exports 0 of the module's 44 names; missing: MsiInstall,"
rc=$(cat "$root/foreign_work/rc")
[ "$rc" == 2 ] || fail "foreign_work: exit code $rc, not 2"
grep -qF 'holds files that the kit did not make' "$root/foreign_work/out" ||
  fail "foreign_work: not refused: $(tr '\n' ' ' <"$root/foreign_work/out" | cut -c1-300)"
[ "$(cat "$root/foreign_work/theirs/good/keep.txt" 2>/dev/null)" == mine ] ||
  fail "foreign_work: a file in the foreign work folder was deleted"
[ ! -e "$root/foreign_work/theirs/keltconform-work.txt" ] || fail "foreign_work: the kit marked a folder it did not make"
[ ! -e "$outside" ] || fail "something was made outside the kit: $outside"
[ "$(cat "$victim/keep.txt" 2>/dev/null)" == mine ] || fail "a folder outside the kit was deleted: $victim"
[ "$status" == 0 ] && echo "ok: every line and option outside the kit's bounds was refused before anything changed"
exit "$status"
