#!/usr/bin/env bash
# Registry values of the wrong type or size, an over-long HASH_VALUE and a
# services section that fails, each met by its action inside Wine's msiexec;
# then a setup host without a session, with no window and with a window that
# leaves the count of its answers as it was.
source "$KELT_PACKAGE_LIB"

image_key='HKLM\SOFTWARE\Classes\CLSID\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}'
backup_key='HKLM\SOFTWARE\Classes\CLSID\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}'
server_key='HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Parameters'
product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
refused_service='kmend/svc'
unbound_service=kmendnobin
cleanup() {
  wine reg delete "$image_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$backup_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$server_key" /v IRPStackSize /f </dev/null >/dev/null 2>&1 || true
  wine sc delete "$unbound_service" </dev/null >/dev/null 2>&1 || true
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

# The backup engine's server value is no text: one that fills the 260-character
# buffer is not readable, a short one is its bytes read as text; either way the
# image engine, registered properly, gives the properties.
image=$(winpath "$KELT_BIN/engine_image.dll")
declare -A server_bytes=([filling]=$(printf '41%.0s' {1..520}) [short]=610062006300)
declare -A server_lines=([filling]="" [short]="ServerExe:|abc")
for name in filling short; do
  cleanup
  wine reg add "$backup_key\\LocalServer32" /ve /t REG_BINARY /d "${server_bytes[$name]}" /f \
    </dev/null >/dev/null 2>&1
  wine reg add "$image_key\\LocalServer32" /ve /d "\"$image\"" /f </dev/null >/dev/null 2>&1
  run_case "oem-$name" MENDS_CASE=oem
  kelt_expect_eq "install with a $name binary server value" 0 "$rc"
  IFS='|' read -r -a backup_lines <<<"${server_lines[$name]}"
  kelt_expect_lines "$log" \
    "ImageEngineComServerCLSID:" "SOFTWARE\\Classes\\CLSID\\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}" \
    "${backup_lines[@]}" \
    "ServerExe:" "$image" \
    "OEM_PRODUCT_NAME:" "Halvern Vorlix Image Engine" \
    "OEM_PRODUCT_VERSION:" "12.5.1.0"
  kelt_expect_eq "ServerExe lines of the $name value" $((${#backup_lines[@]} / 2 + 1)) \
    "$(kelt_action_lines "$log" | grep -c '^ServerExe:')"
  kelt_expect_eq "OEM_PRODUCT_NAME with a $name value" "Halvern Vorlix Image Engine" \
    "$(kelt_property "$log" OEM_PRODUCT_NAME)"
  kelt_expect_eq "OEM_PRODUCT_VERSION with a $name value" 12.5.1.0 "$(kelt_property "$log" OEM_PRODUCT_VERSION)"
  uninstall_case "oem-$name"
done

# An IRP stack size that is no 4-byte number counts as none: 15 is assumed and
# 20 written as a REG_DWORD.
declare -A irp_values=([text]="REG_SZ 7" [short]="REG_BINARY 0700")
for name in text short; do
  read -r type data <<<"${irp_values[$name]}"
  wine reg add "$server_key" /v IRPStackSize /t "$type" /d "$data" /f </dev/null >/dev/null 2>&1
  kelt_expect_eq "IRPStackSize before the $name case" "$type $data" "$(kelt_reg_entry "$server_key" IRPStackSize)"
  run_case "irp-$name" MENDS_CASE=irp
  kelt_expect_eq "install with an IRP stack size of $type" 0 "$rc"
  kelt_expect_lines "$log" "### MsiIncreaseIrpStackSize ###" "increase IRPStackSize to 20" \
    "### MsiIncreaseIrpStackSize 0 ###"
  kelt_expect_eq "IRPStackSize after the $name case" "REG_DWORD 0x14" "$(kelt_reg_entry "$server_key" IRPStackSize)"
  uninstall_case "irp-$name"
done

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
run_case hash-existing MENDS_CASE=hash "HASH_VALUE=$long"
kelt_expect_eq "install with the existing path" 0 "$rc"
kelt_expect_eq "HASH_VALUE of the existing path" 90150983cd24fb0d6963f7d28e17f72 "$(kelt_property "$log" HASH_VALUE)"
uninstall_case hash-existing
run_case hash-long MENDS_CASE=hash "HASH_VALUE=$long.bak"
kelt_expect_eq "install with an over-long path" 0 "$rc"
kelt_expect_lines "$log" \
  "MsiGetInstallationHash: ->" \
  "### GetInstallerProperty (Name, Value):" "HASH_VALUE" "### error 234 ###" \
  "" "MSI" \
  "### SetInstallerProperty (Name, Value):" "HASH_VALUE" "MSI" "### success ###" \
  "MsiGetInstallationHash: <-"
kelt_expect_eq "HASH_VALUE of an over-long path" MSI "$(kelt_property "$log" HASH_VALUE)"
uninstall_case hash-long

# A services section that exists and fails fails the install.
declare -A service_lines=(
  [refused]="AddService = $refused_service,,Kelt.Service"
  [unbound]="AddService = $unbound_service,,Kelt.NoBinary"
)
for name in refused unbound; do
  inf=$KELT_WORK/services-$name.inf
  printf '%s\r\n' '[Version]' 'Signature = "$Windows NT$"' '[DefaultInstall]' \
    '[DefaultInstall.Services]' "${service_lines[$name]}" \
    '[Kelt.Service]' 'ServiceType = 0x10' 'StartType = 3' 'ErrorControl = 0' \
    "ServiceBinary = \"$(winpath "$KELT_WORK/readme.txt")\"" \
    '[Kelt.NoBinary]' 'ServiceType = 0x10' 'StartType = 3' 'ErrorControl = 0' >"$inf"
  run_case "services-$name" MENDS_CASE=services "DRIVER_INF=$(winpath "$inf")"
  kelt_expect_eq "install with the $name service" 1603 "$rc"
  kelt_expect_lines "$log" \
    "### MsiInstallHinfSection ###" \
    "MsiGetProperty( CustomActionData ) inf file: $(winpath "$inf")" \
    "MsiGetProperty( CustomActionData ) hardware id: *kmendsvc" \
    "SetupInstallServicesFromInfSection() failed." \
    "InstallHinfSection() failed." \
    "install failed" \
    "### MsiInstallHinfSection 1603 ###"
  kelt_expect_eq "$unbound_service after the $name case" absent "$(kelt_service_state "$unbound_service")"
done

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
