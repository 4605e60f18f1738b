#!/usr/bin/env bash
# A setup host of one's own, from the unpacked bundle alone: the README's host
# in C built with its mingw-w64 line against include/keltinst.h and
# lib/libkeltinst.dll.a, and again against lib/keltinst.lib (MSVC's form), and
# run under Wine beside the bundle's DLL: it installs the sample's INF through
# InstallFunc and takes it away through UninstallHinfSectionFunc, each with its
# result, its lines in setup.log and what it did to the machine; an INF that
# does not exist gives 1603.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
own_prefix host
export WINEPREFIX=$KELT_WINEPREFIX WINEDEBUG=-all
source "$KELT_SOURCE/scripts/wine-lib.sh"

name=$(bundle_name "$first")
unpacked="$work/host work/un packed"
unpack "$first_out/$name.zip" "$unpacked"
bundle=$unpacked/$name
readme=$bundle/README.md

# The source and the build line as the README gives them.
awk '/^    #include <stdio.h>$/ { on = 1 } on { sub(/^    /, ""); print } on && /^}$/ { exit }' "$readme" >"$bundle/setup.c"
expect_eq "README.md: the host is ten lines of C" 10 "$(grep -c . "$bundle/setup.c")"
build_line=$(grep -x -E '    x86_64-w64-mingw32-gcc .* setup\.c .*' "$readme" | sed 's/^    //' || true)
builds=()
if [ -z "$build_line" ]; then
  fail "README.md has no mingw-w64 line that builds setup.c"
elif (cd "$bundle" && eval "$build_line") >"$work/host-build.log" 2>&1 && [ -f "$bundle/setup.exe" ]; then
  echo "ok: setup.exe builds from the bundle: $build_line"
  builds+=(setup.exe)
else
  fail "setup.exe does not build from the bundle ($build_line): $(cat "$work/host-build.log")"
fi
if (cd "$bundle" && x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -pedantic -municode -Iinclude \
      -o setup-msvc-lib.exe setup.c lib/keltinst.lib) >"$work/host-build-lib.log" 2>&1; then
  echo "ok: setup.c builds warning-free against lib/keltinst.lib"
  builds+=(setup-msvc-lib.exe)
else
  fail "setup.c against lib/keltinst.lib: $(cat "$work/host-build-lib.log")"
fi
if (cd "$bundle" && x86_64-w64-mingw32-g++ -x c++ -std=c++20 -Wall -Wextra -Werror -pedantic -fsyntax-only \
      -Iinclude setup.c) >"$work/host-build-cxx.log" 2>&1; then
  echo "ok: include/keltinst.h compiles as C++"
else
  fail "include/keltinst.h as C++: $(cat "$work/host-build-cxx.log")"
fi

key='HKLM\SOFTWARE\Halvern\Halvern Vorlix Sample'
driver=$KELT_WINEPREFIX/drive_c/windows/system32/drivers/vorlixflt.sys
inf=$(winpath "$bundle/sample/sample.inf")
# run EXE ARG...: the host's printed line; its log's lines of this run in $work/setup.lines.
# The log is named after the program (setup.exe writes setup.log).
run() {
  local exe=$1 before=0 log=$bundle/${1%.exe}.log
  shift
  [ ! -f "$log" ] || before=$(iconv -f UTF-16 -t UTF-8 "$log" | grep -c . || true)
  (cd "$bundle" && wine "$exe" "$@" </dev/null >"$work/setup.out" 2>&1) || true
  iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | tr -d '\r' | tail -n +$((before + 1)) >"$work/setup.lines" || true
  tr -d '\r' <"$work/setup.out"
}
logged() {  # LINE: whether the last run logged a line that ends with LINE
  if awk -v l="$1" 'length($0) >= length(l) && substr($0, length($0) - length(l) + 1) == l { found = 1 } END { exit !found }' \
      "$work/setup.lines"; then
    echo "ok: the host's log: $1"
  else
    fail "the host's log lacks [$1]: $(cat "$work/setup.lines")"
  fi
}
for exe in "${builds[@]}"; do
  expect_eq "$exe: install" "install: 0" "$(run "$exe" install "$inf" '*vorlixflt')"
  logged "### Install ###"
  logged "### Install 0 ###"
  expect_eq "$exe: the INF's registry value" "REG_SZ installed" "$(kelt_reg_entry "$key" Driver || echo absent)"
  if [ -f "$driver" ]; then echo "ok: $exe: the filter's binary copied"; else fail "$exe: no $driver after the install"; fi
  expect_eq "$exe: remove" "remove: 0" "$(run "$exe" remove "$inf" '*vorlixflt')"
  logged "### UninstallHinfSectionFunc ###"
  logged "### UninstallHinfSectionFunc 0 ###"
  expect_eq "$exe: the INF's key removed" absent "$(kelt_reg_entry "$key" Driver || echo absent)"
  if [ ! -f "$driver" ]; then echo "ok: $exe: the filter's binary deleted"; else fail "$exe: $driver left after the removal"; fi
  expect_eq "$exe: an INF that does not exist" "install: 1603" \
    "$(run "$exe" install "$(winpath "$bundle/sample/missing.inf")" '*vorlixflt')"
  logged "### Install 1603 ###"
done
finish
