#!/usr/bin/env bash
# What the kit's scenarios (tests/package/scenarios) cannot say, met by the
# actions inside Wine's msiexec and a setup host of the tests' own:
# - a HASH_VALUE path of exactly 511 characters that exists, and one longer
#   whose first 511 characters name it: the path is made to that length here,
#   below this test's work folder, and a scenario has no way to pad a path to a
#   length (its folders' lengths depend on where the kit runs; odd_values.scn
#   has the over-long value on its own);
# - a setup host without a session that owns no window, and one whose window
#   answers without updating the count: kelthost.exe always answers through a
#   window of its own and reports each value's length (host.scn calls the
#   actions through it).
source "$KELT_PACKAGE_LIB"

product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
cleanup() {
  wine reg delete "$product_key" /f /reg:64 </dev/null >/dev/null 2>&1 || true
}
cleanup
trap 'cleanup; kelt_restore_url_handler' EXIT

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
echo "readme" >"$KELT_WORK/readme.txt"
kelt_build_package mends.msi product.wxs
msi=$KELT_WORK/mends.msi

# run_case NAME PROPERTY=VALUE...: installs the package with the properties;
# the log is $KELT_WORK/NAME.log, the result in $rc.
run_case() {
  local name=$1; shift
  log=$KELT_WORK/$name.log
  rc=$(kelt_install "$log" "$msi" "$@")
}
uninstall_case() {
  kelt_expect_eq "uninstall after $1" 0 "$(kelt_uninstall "$KELT_WORK/$1-uninstall.log" "$msi")"
}

# A HASH_VALUE longer than the action's 512-character buffer: the installer
# leaves its first 511 characters there and fails the read. They name a file
# that exists here, but the action hashes no path.
existing=$KELT_WORK/long
mkdir -p "$existing"
while [ "$(winpath "$existing" | wc -c)" -lt 300 ]; do
  existing+=/$(printf 'd%.0s' {1..200})
  mkdir -p "$existing"
done
existing+=/$(printf 'f%.0s' $(seq $((511 - 1 - $(winpath "$existing" | wc -c)))))
printf 'abc' >"$existing"
long=$(winpath "$existing")
kelt_expect_eq "length of the existing path" 511 "${#long}"
run_case hash-existing "HASH_VALUE=$long"
kelt_expect_eq "install with the existing path" 0 "$rc"
kelt_expect_eq "HASH_VALUE of the existing path" 90150983cd24fb0d6963f7d28e17f72 "$(kelt_property "$log" HASH_VALUE)"
uninstall_case hash-existing
run_case hash-long "HASH_VALUE=$long.bak"
kelt_expect_eq "install with an over-long path" 0 "$rc"
kelt_expect_lines "$log" \
  "MsiGetInstallationHash: ->" \
  "### GetInstallerProperty (Name, Value):" "HASH_VALUE" "### error 234 ###" \
  "" "MSI" \
  "### SetInstallerProperty (Name, Value):" "HASH_VALUE" "MSI" "### success ###" \
  "MsiGetInstallationHash: <-"
kelt_expect_eq "HASH_VALUE of an over-long path" MSI "$(kelt_property "$log" HASH_VALUE)"
uninstall_case hash-long

# A setup host without an installer session calls the actions with the session
# handle 0 and answers their property reads through its active window, if it has
# one. With no window nobody answers: the reads fail and the settings actions
# store nothing.
host_bin=$(winpath "$KELT_BIN")
# run_host OUT MODE EXPORT [NAME=VALUE]...: the export's result as the host
# prints it; the host's whole output is in OUT.
run_host() {
  local out=$1; shift
  wine "$KELT_BIN/sessionless_host.exe" "$host_bin" "$@" </dev/null >"$out" 2>&1 || true
  tr -d '\r' <"$out" | sed -n 's/^result //p'
}
product_entry() {
  kelt_reg_entry "$product_key" "$1" /reg:64 || echo missing
}
wine reg add "$product_key" /v Keyword /t REG_SZ /d kept-keyword /f /reg:64 </dev/null >/dev/null 2>&1
kelt_expect_eq "Reset action without a window" 0 \
  "$(run_host "$KELT_WORK/reset-no-window.out" --no-window MsiResetKeywordSetting)"
kelt_expect_eq "Set action without a window" 0 \
  "$(run_host "$KELT_WORK/set-no-window.out" --no-window MsiSetDefaultPathSetting)"
kelt_expect_eq "Keyword after a Reset without a window" "REG_SZ kept-keyword" "$(product_entry Keyword)"
kelt_expect_eq "DefaultPath after a Set without a window" missing "$(product_entry DefaultPath)"
# A window that answers is read.
kelt_expect_eq "Set action through a window" 0 \
  "$(run_host "$KELT_WORK/set-window.out" --keep-count MsiSetDefaultPathSetting 'CustomActionData=C:\Backups\Host')"
kelt_expect_eq "DefaultPath after a Set through a window" 'REG_SZ C:\Backups\Host' "$(product_entry DefaultPath)"

# A window that answers without updating the count: each value still ends at its
# terminator, so the browser opens the address with every parameter.
recorded=$KELT_WORK/recorded
kelt_register_url_recorder "$recorded"
url=http://127.0.0.1:9/kelt/host
kelt_expect_eq "browser launch through a window that keeps the count" 1 \
  "$(run_host "$KELT_WORK/browser.out" --keep-count MsiStartNonElevatedBrowserWithParameter \
    "OpenNonElevatedURL=$url" PRODUCT_LANGUAGE=1031 PRODUCT_VERSION=12.5.1 INSTALLATION_TYPE=full)"
kelt_expect_eq "address opened through the window" "${url}_1031_12.5.1_full" "$(kelt_recorded_address "$recorded")"

kelt_finish
