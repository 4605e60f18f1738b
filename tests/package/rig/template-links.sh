#!/usr/bin/env bash
# A prefix copied from a template (scripts/wine-prefix.sh copy) shares the
# template's program images through hard links and has copies of everything
# else. From a template of its own (the run's, but with its own notepad.exe, so
# that the run's template stays as it is), the test appends to its copy's
# win.ini, which the template must not see, then overwrites notepad.exe as a
# test might (cmd's copy /y writes into the file), which the template's check
# must find, naming that file alone, and answer by removing the template.
source "$KELT_PACKAGE_LIB"

prefix_sh=$KELT_SOURCE/scripts/wine-prefix.sh
template=$KELT_WORK/template
copy=$KELT_WORK/copy
notepad=drive_c/windows/system32/notepad.exe

cp -a -l "$KELT_PREFIX_TEMPLATE" "$template"
rm -f "$template/.kelt-images" "$template/wineserver"
cp -a --remove-destination "$KELT_PREFIX_TEMPLATE/$notepad" "$template/$notepad"
"$prefix_sh" copy "$template" "$copy"
trap '"$prefix_sh" stop "$copy"' EXIT
"$prefix_sh" ensure "$copy"

in_copy() {  # NAME COMMAND...: runs a Wine command in the copy, its output in NAME.txt
  local name=$1; shift
  WINEPREFIX=$copy wine "$@" >"$KELT_WORK/$name.txt" 2>&1 </dev/null
}
verify() {  # NAME: the template's check, its output in NAME.txt; prints its exit code
  local rc=0
  "$prefix_sh" verify "$template" >"$KELT_WORK/$1.txt" 2>&1 || rc=$?
  echo "$rc"
}

kelt_expect_eq "the check of a template just copied" 0 "$(verify fresh)"

cp "$template/drive_c/windows/win.ini" "$KELT_WORK/win.ini"
in_copy win.ini cmd /c 'echo [Kelt]>>C:\windows\win.ini'
kelt_expect_eq "the copy's win.ini was written" 1 "$(grep -c Kelt "$copy/drive_c/windows/win.ini")"
if cmp -s "$KELT_WORK/win.ini" "$template/drive_c/windows/win.ini"; then
  echo "ok: the template's win.ini is as it was"
else
  kelt_fail "the copy's write into win.ini reached the template"
fi
kelt_expect_eq "the check after writes into the copy's own files" 0 "$(verify own-files)"

in_copy overwrite cmd /c 'copy /y C:\windows\system32\winver.exe C:\windows\system32\notepad.exe'
if cmp -s "$copy/drive_c/windows/system32/winver.exe" "$copy/$notepad"; then
  echo "ok: notepad.exe of the copy overwritten"
else
  cat "$KELT_WORK/overwrite.txt" >&2
  kelt_fail "cmd's copy /y did not overwrite notepad.exe"
fi
kelt_expect_eq "the check after a write into a shared image" 1 "$(verify shared-image)"
kelt_expect_eq "the changed images that the check names" "  ./$notepad" \
  "$(grep '^  ' "$KELT_WORK/shared-image.txt")"
kelt_expect_eq "the changed template removed" no "$([ -e "$template" ] && echo yes || echo no)"
kelt_finish
