#!/usr/bin/env bash
# Registry values of the wrong type or size, an over-long HASH_VALUE and a
# services section that fails, each met by its action inside Wine's msiexec.
source "$KELT_PACKAGE_LIB"

image_key='HKLM\SOFTWARE\Classes\CLSID\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}'
backup_key='HKLM\SOFTWARE\Classes\CLSID\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}'
server_key='HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Parameters'
refused_service='kmend/svc'
unbound_service=kmendnobin
cleanup() {
  wine reg delete "$image_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$backup_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$server_key" /v IRPStackSize /f </dev/null >/dev/null 2>&1 || true
  wine sc delete "$unbound_service" </dev/null >/dev/null 2>&1 || true
}
cleanup
trap cleanup EXIT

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

kelt_finish
