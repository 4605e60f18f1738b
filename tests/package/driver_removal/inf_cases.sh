#!/usr/bin/env bash
# MsiUninstallHinfSection as a deferred action of a real package, once for each
# form of INF the filter cleanup meets: each INF names its own driver, whose name
# leaves its filter list (the other names stay, in order) and whose binary goes,
# or, for the INFs that do not name it, both stay. A missing INF says so in the
# log and gives 0.
source "$KELT_PACKAGE_LIB"

base='SYSTEM\KeltPackageTest\InfCases'
drivers=$WINEPREFIX/drive_c/windows/system32/drivers

# case name, whether the driver goes (1) or stays (0)
cases=(
  "crlf 1" "lf 1" "no_final_line_end 1" "utf16 1" "key_word_case 1" "name_case 1"
  "token_key 1" "token_value_name 1" "token_filter_name 1" "unknown_token 0" "name_one_character_off 0"
)

cleanup() {
  wine reg delete "HKLM\\$base" /f >/dev/null 2>&1 || true
  rm -f "$drivers"/keltcase*.sys
}
cleanup

# inf_lines NAME I: the lines of case NAME's INF for the driver keltcaseI.
inf_lines() {
  local name=$1 i=$2 driver=keltcase$2 key="$base\\case$2"
  local strings=("[Strings]" "CaseKey = \"$key\"" 'Filters = UpperFilters' "Driver = $driver ; the service")
  printf '%s\n' '[Version]' 'Signature="$WINDOWS NT$"' '' '[DefaultUninstall]' '' "[$driver.Service]"
  case $name in
    key_word_case) echo "servicebinary  = %12%\\$driver.sys" ;;
    *) echo "ServiceBinary  = %12%\\$driver.sys" ;;
  esac
  # Without a final line end the filter line is the last one.
  [ "$name" != no_final_line_end ] || printf '%s\n' '' "${strings[@]}"
  printf '%s\n' '' "[$driver.AddReg]"
  case $name in
    key_word_case) echo "hklm, ${key,,}, upperfilters, 0x00010008, $driver" ;;
    name_case) echo "HKLM, $key, UpperFilters, 0x00010008, ${driver^^}" ;;
    token_key) echo "HKLM, %CaseKey%, UpperFilters, 0x00010008, $driver" ;;
    token_value_name) echo "HKLM, $key, %Filters%, 0x00010008, $driver" ;;
    token_filter_name) echo "HKLM, $key, UpperFilters, 0x00010008, %Driver%" ;;
    unknown_token) echo "HKLM, $key, UpperFilters, 0x00010008, %Drivers%" ;;
    name_one_character_off) echo "HKLM, $key, UpperFilters, 0x00010008, keltcasf$i" ;;
    *) echo "HKLM, $key, UpperFilters, 0x00010008, $driver" ;;
  esac
  [ "$name" == no_final_line_end ] || printf '%s\n' '' "${strings[@]}"
}

# write_inf NAME I FILE: the INF in case NAME's form.
write_inf() {
  local lines
  lines=$(inf_lines "$1" "$2")
  case $1 in
    lf) printf '%s\n' "$lines" >"$3" ;;
    no_final_line_end) printf '%s' "${lines//$'\n'/$'\r\n'}" >"$3" ;;
    utf16) { printf '\xff\xfe'; printf '%s\r\n' "${lines//$'\n'/$'\r\n'}" | iconv -f UTF-8 -t UTF-16LE; } >"$3" ;;
    *) printf '%s\r\n' "${lines//$'\n'/$'\r\n'}" >"$3" ;;
  esac
}

# uninstall_action NAME INF HARDWARE_ID: MsiUninstallHinfSection as NAME, with its
# data and its rollback (the INF's DefaultInstall again), each as the include
# declares its own, scheduled for the removal of the last product that holds the INFs.
files='' actions='' sequence='' at=1600
uninstall_action() {
  local data="&lt;[INSTALLDIR]$2&gt;&lt;$3&gt;" action
  local when='REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE AND $$Infs=2'
  actions+="<CustomAction Id=\"$1.SetData\" Property=\"$1\" Value=\"$data\"/>"
  actions+="<CustomAction Id=\"$1\" BinaryKey=\"keltinst.dll\" DllEntry=\"MsiUninstallHinfSection\" Execute=\"deferred\" Impersonate=\"no\" Return=\"check\"/>"
  actions+="<CustomAction Id=\"$1.Rollback.SetData\" Property=\"$1.Rollback\" Value=\"$data\"/>"
  actions+="<CustomAction Id=\"$1.Rollback\" BinaryKey=\"keltinst.dll\" DllEntry=\"MsiInstallHinfSection\" Execute=\"rollback\" Impersonate=\"no\" Return=\"ignore\"/>"
  for action in "$1.SetData" "$1.Rollback.SetData" "$1.Rollback" "$1"; do
    sequence+="<Custom Action=\"$action\" Sequence=\"$at\">$when</Custom>"
    at=$((at + 1))
  done
}
for ((i = 1; i <= ${#cases[@]}; i++)); do
  read -r name _ <<<"${cases[i - 1]}"
  write_inf "$name" "$i" "$KELT_WORK/case$i.inf"
  files+="<File Id=\"case$i.inf\" Source=\"case$i.inf\"/>"
  uninstall_action "UninstallCase$i" "case$i.inf" "*KELTCASE$i"
done
# The INF that is not there.
uninstall_action UninstallMissing missing.inf '*KELTMISSING'

cat >"$KELT_WORK/product.wxs" <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Kelt INF Cases Test" Language="1033" Version="1.0.0" Manufacturer="Halvern"
           UpgradeCode="6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <?include keltinst.wxs?>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="KeltInfCases">
          <Component Id="Infs" Guid="7B8C9D0E-1F2A-4B3C-8D4E-5F6A7B8C9D0E" Win64="yes">$files</Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Infs"/></Feature>
    $actions
    <InstallExecuteSequence>$sequence</InstallExecuteSequence>
  </Product>
</Wix>
WXS

kelt_stage "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
kelt_build_package inf_cases.msi product.wxs

rc=$(kelt_install "$KELT_WORK/install.log" "$KELT_WORK/inf_cases.msi")
kelt_expect_eq "install result" 0 "$rc"

# What each driver's install left behind.
mkdir -p "$drivers"
for ((i = 1; i <= ${#cases[@]}; i++)); do
  wine reg add "HKLM\\$base\\case$i" /v UpperFilters /t REG_MULTI_SZ /d "partmgr\\0keltcase$i\\0volsnap" /f >/dev/null
  echo "driver" >"$drivers/keltcase$i.sys"
done

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/inf_cases.msi")
kelt_expect_eq "uninstall result" 0 "$rc"

folder='C:\Program Files\KeltInfCases'
for ((i = 1; i <= ${#cases[@]}; i++)); do
  read -r name goes <<<"${cases[i - 1]}"
  kelt_expect_action_lines "$log" "UninstallCase$i" \
    "### MsiUninstallHinfSection ###" \
    "MsiGetProperty( CustomActionData ) inf file: $folder\\case$i.inf" \
    "MsiGetProperty( CustomActionData ) hardware id: *KELTCASE$i" \
    "uninstall success" \
    "### MsiUninstallHinfSection 0 ###"
  list=$(kelt_reg_value "HKLM\\$base\\case$i" UpperFilters || echo "(missing)")
  if [ "$goes" -eq 1 ]; then
    kelt_expect_eq "$name: filter list without the driver" 'partmgr\0volsnap' "$list"
    if [ -e "$drivers/keltcase$i.sys" ]; then kelt_fail "$name: binary still there"; else echo "ok: $name: binary deleted"; fi
  else
    kelt_expect_eq "$name: filter list kept" "partmgr\\0keltcase$i\\0volsnap" "$list"
    if [ -e "$drivers/keltcase$i.sys" ]; then echo "ok: $name: binary kept"; else kelt_fail "$name: binary deleted"; fi
  fi
done

kelt_expect_action_lines "$log" UninstallMissing \
  "### MsiUninstallHinfSection ###" \
  "MsiGetProperty( CustomActionData ) inf file: $folder\\missing.inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *KELTMISSING" \
  "inf file could not be read, nothing uninstalled: $folder\\missing.inf (error 2)" \
  "uninstall success" \
  "### MsiUninstallHinfSection 0 ###"

cleanup
kelt_finish
