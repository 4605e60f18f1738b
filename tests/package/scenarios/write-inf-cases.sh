#!/usr/bin/env bash
# write-inf-cases.sh OUT_FOLDER: the INFs of the inf_cases scenario, one for
# each form of INF that the filter cleanup meets, as caseN.inf (N from 1, in
# the order of the table). Each names its own driver keltcaseN, whose filter
# entry lies in the kit's key SYSTEM\KeltConform\InfCases\caseN (in its
# UpperFilters, and for the CR LF and the UTF-16 form in its LowerFilters too).
set -euo pipefail
out=${1:?usage: write-inf-cases.sh OUT_FOLDER}
mkdir -p "$out"

# The forms, in the scenario's order.
cases=(crlf lf no_final_line_end utf16 key_word_case name_case token_key token_value_name
  token_filter_name unknown_token name_one_character_off)

# inf_lines NAME I: the lines of form NAME's INF for the driver keltcaseI.
inf_lines() {
  local name=$1 i=$2 driver=keltcase$2 key="SYSTEM\\KeltConform\\InfCases\\case$2"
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
  # A second list, of the other kind, in two of the forms.
  case $name in
    crlf|utf16) echo "HKLM, $key, LowerFilters, 0x00010008, $driver" ;;
  esac
  [ "$name" == no_final_line_end ] || printf '%s\n' '' "${strings[@]}"
}

# write_inf NAME I FILE: the INF in form NAME's line ends and encoding.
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

for ((i = 1; i <= ${#cases[@]}; i++)); do
  write_inf "${cases[i - 1]}" "$i" "$out/case$i.inf"
done
