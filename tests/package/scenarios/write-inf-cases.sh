#!/usr/bin/env bash
# write-inf-cases.sh OUT_FOLDER: the INFs of the inf_cases scenario, one for
# each form of INF that the filter cleanup meets, as caseN.inf (N from 1, in
# the order of the table). Each names its own driver keltcaseN, whose filter
# entry lies in the kit's key SYSTEM\KeltConform\InfCases\caseN (in its
# UpperFilters, and for the CR LF and the UTF-16 form in its LowerFilters too).
set -euo pipefail
# Lengths in bytes, and the Latin-1 byte of one form kept as it is.
export LC_ALL=C
out=${1:?usage: write-inf-cases.sh OUT_FOLDER}
mkdir -p "$out"

# The forms, in the scenario's order.
cases=(crlf lf no_final_line_end utf16 key_word_case name_case token_key token_value_name
  token_filter_name unknown_token name_one_character_off quoted_fields comment_line strings_section_case
  percent_token strings_sections line_at_capacity line_past_capacity binaries absent_lists type_kept
  utf16_wide latin1 long_list two_lists_one_line)

# The reader's line capacity in characters (a CR before the line feed counts),
# and the size of the pieces it reads.
line_capacity=32768
read_piece=16384

# inf_lines NAME I: the lines of form NAME's INF for the driver keltcaseI.
inf_lines() {
  local name=$1 i=$2 driver=keltcase$2 key="SYSTEM\\KeltConform\\InfCases\\case$2"
  local strings=("[Strings]" "CaseKey = \"$key\"" 'Filters = UpperFilters' "Driver = $driver ; the service")
  printf '%s\n' '[Version]' 'Signature="$WINDOWS NT$"' '' '[DefaultUninstall]' '' "[$driver.Service]"
  case $name in
    key_word_case) echo "servicebinary  = %12%\\$driver.sys" ;;
    *) echo "ServiceBinary  = %12%\\$driver.sys" ;;
  esac
  # One more binary in quotes, and one whose name would lead into a folder below
  # the drivers folder: passed over.
  [ "$name" != binaries ] || printf '%s\n' "ServiceBinary  = \"%12%\\${driver}b.sys\"" \
    "ServiceBinary  = %12%\\keltcsub/$driver.sys"
  # A [Strings] section of another language before the one that counts.
  [ "$name" != strings_sections ] || printf '%s\n' '' '[Strings.0407]' "Driver = ${driver}a" "Other = ${driver}b"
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
    quoted_fields) echo "HKLM, \"$key\", \"UpperFilters\", 0x00010008, \"$driver\"" ;;
    comment_line) echo "; HKLM, $key, UpperFilters, 0x00010008, $driver" ;;
    strings_section_case) echo "HKLM, %CASEKEY%, UpperFilters, 0x00010008, %DRIVER%" ;;
    percent_token) echo "HKLM, $key, UpperFilters, 0x00010008, kelt%%case$i" ;;
    strings_sections) printf '%s\n' "HKLM, $key, UpperFilters, 0x00010008, %Driver%" \
      "HKLM, $key, UpperFilters, 0x00010008, %Other%" ;;
    line_at_capacity | line_past_capacity) echo '@LONG@' ;;
    absent_lists)
      # A line that ends before the filter name (passed over), a key and a
      # value that are not there, a list before the removal (not written) and
      # one after it (written back up to its first empty entry).
      printf '%s\n' "HKLM, $key, UpperFilters, 0x00010008" "HKLM, $key\\absent, UpperFilters, 0x00010008, $driver" \
        "HKLM, $key, LowerFilters, 0x00010008, $driver" \
        "HKLM, $key, UpperFiltersBefore, 0x00010008, $driver" \
        "HKLM, $key, UpperFilters, 0x00010008, $driver" \
        "HKLM, $key, UpperFiltersAfter, 0x00010008, $driver" ;;
    utf16_wide) echo "HKLM, $key, UpperFilters, 0x00010008, $driver€" ;;
    two_lists_one_line) echo "HKLM, $key, UpperFilters, 0x00010008, $driver, HKLM, $key, LowerFilters, 0x00010008, $driver" ;;
    latin1) echo "HKLM, $key, UpperFilters, 0x00010008, keltcas"$'\xe9'"$i" ;;
    *) echo "HKLM, $key, UpperFilters, 0x00010008, $driver" ;;
  esac
  # A second list, of the other kind, in two of the forms.
  case $name in
    crlf|utf16) echo "HKLM, $key, LowerFilters, 0x00010008, $driver" ;;
  esac
  case $name in
    no_final_line_end) ;;
    strings_section_case) printf '%s\n' '' '[strings]' "casekey = \"$key\"" "driver = $driver" ;;
    *) printf '%s\n' '' "${strings[@]}" ;;
  esac
  # A second [Strings] section: only the first counts.
  [ "$name" != strings_sections ] || printf '%s\n' '' '[Strings]' "Other = ${driver}b"
}

# long_line LENGTH I: a filter line of the driver keltcaseI that has LENGTH
# characters with the CR that ends it (blanks after the flags make it long).
long_line() {
  local key="SYSTEM\\KeltConform\\InfCases\\case$2" driver=keltcase$2
  local start="HKLM, $key, UpperFilters, 0x00010008" end=", $driver"
  printf '%s%*s%s' "$start" $(($1 - 1 - ${#start} - ${#end})) '' "$end"
}

# at_piece_edge TEXT LINE: TEXT with its line @LONG@ replaced by LINE, after a
# comment line that makes LINE start at the second piece the reader reads, so
# that it spans two piece edges.
at_piece_edge() {
  local head=${1%%@LONG@*} tail=${1#*@LONG@}
  printf '%s; %s\r\n%s%s' "$head" "$(printf '%*s' $((read_piece - ${#head} - 4)) '' | tr ' ' x)" "$2" "$tail"
}

# write_inf NAME I FILE: the INF in form NAME's line ends and encoding.
write_inf() {
  local lines
  lines=$(inf_lines "$1" "$2")
  case $1 in
    line_at_capacity) at_piece_edge "$(printf '%s\r\n' "${lines//$'\n'/$'\r\n'}")" "$(long_line $line_capacity "$2")" >"$3" ;;
    line_past_capacity)
      at_piece_edge "$(printf '%s\r\n' "${lines//$'\n'/$'\r\n'}")" "$(long_line $((line_capacity + 1)) "$2")" >"$3" ;;
    lf) printf '%s\n' "$lines" >"$3" ;;
    no_final_line_end) printf '%s' "${lines//$'\n'/$'\r\n'}" >"$3" ;;
    utf16 | utf16_wide) { printf '\xff\xfe'; printf '%s\r\n' "${lines//$'\n'/$'\r\n'}" | iconv -f UTF-8 -t UTF-16LE; } >"$3" ;;
    *) printf '%s\r\n' "${lines//$'\n'/$'\r\n'}" >"$3" ;;
  esac
}

# keltbig.inf: the install section that writes the long_list form's list, of
# more than the 4,096 characters that the cleanup reads first, with its
# driver's entry last: 21 entries of 200 characters, then the driver's and one
# whose name begins with it, appended line by line.
big_list() {
  local i=$1 key="SYSTEM\\KeltConform\\InfCases\\case$1" n line flags=0x00010000
  printf '%s\r\n' '[Version]' 'Signature="$WINDOWS NT$"' '' '[DefaultInstall]' "AddReg = Big.AddReg" '' '[Big.AddReg]'
  for ((n = 1; n <= 21; n += 3)); do
    line="HKLM, $key, UpperFilters, $flags"
    for m in $n $((n + 1)) $((n + 2)); do
      line+=", keltpad$(printf '%02d' $m)$(printf '%*s' 190 '' | tr ' ' p)"
    done
    printf '%s\r\n' "$line"
    flags=0x00010008
  done
  printf '%s\r\n' "HKLM, $key, UpperFilters, 0x00010008, keltcase${i}a, keltcase$i"
}

for ((i = 1; i <= ${#cases[@]}; i++)); do
  write_inf "${cases[i - 1]}" "$i" "$out/case$i.inf"
done
big_list 24 >"$out/keltbig.inf"
