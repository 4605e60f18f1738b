# Helpers of the sample product's package tests, sourced after lib.sh.
product="Halvern Vorlix Sample"
product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
sample_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix Sample'
service=VorlixSample
folder="$WINEPREFIX/drive_c/Program Files/Halvern Vorlix Sample"
install_dir='C:\Program Files\Halvern Vorlix Sample'
# The device class of the sample's own whose upper filter list the INF fills,
# and the filter's binary that it copies.
filter_class='HKLM\SYSTEM\CurrentControlSet\Control\Class\{7D3E2A10-5B4C-4E6F-9A81-0C2D3E4F5A6B}'
filter_binary="$WINEPREFIX/drive_c/windows/system32/drivers/vorlixflt.sys"


service_state() {
  kelt_service_state "$service"
}
installed_files() {
  [ -d "$folder" ] && (cd "$folder" && find . -type f | sort | tr '\n' ' ')
}
filter_list() {  # the class's upper filters, "-" when the value is not there
  kelt_reg_value "$filter_class" UpperFilters || echo -
}
binary_state() {
  [ -f "$filter_binary" ] && echo present || echo absent
}
product_values() {  # the product key's values, one a line
  wine reg query "$product_key" </dev/null 2>/dev/null | tr -d '\r' | grep '^ ' || true
}

# What the installed product looks like: STEP VERSION LISTENER_PORT SERVICE_STATE
expect_installed() {
  local step=$1 version=$2 port=$3 state=$4
  kelt_expect_eq "$step: products registered" "$version" "$(kelt_products "$product" | tr '\n' ' ' | sed 's/ $//')"
  kelt_expect_eq "$step: DefaultPath" "$install_dir\\Images" "$(kelt_reg_value "$product_key" DefaultPath)"
  kelt_expect_eq "$step: ListenerPort" "$port" "$(kelt_reg_value "$product_key" ListenerPort)"
  kelt_expect_eq "$step: driver entry" installed "$(kelt_reg_value "$sample_key" Driver)"
  kelt_expect_eq "$step: filter list" vorlixflt "$(filter_list)"
  kelt_expect_eq "$step: filter binary" present "$(binary_state)"
  kelt_expect_eq "$step: service" "$state" "$(service_state)"
  kelt_expect_eq "$step: service program" "\"$install_dir\\VorlixSampleService.exe\"" \
    "$(kelt_reg_value "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$service" ImagePath)"
  kelt_expect_eq "$step: files" "./VorlixSampleService.exe ./readme.txt ./sample.inf ./vorlixflt.sys " "$(installed_files)"
}

# build_sample OUT.msi [--version X.Y.Z]: the package as scripts/build-sample.sh builds it.
# The package check must find no error in it.
build_sample() {
  local out=$1; shift
  "$KELT_SOURCE/scripts/build-sample.sh" --bin "$KELT_BIN" "$@" "$KELT_WORK/$out" >>"$KELT_WORK/build.txt"
  kelt_check_package "$KELT_WORK/$out"
}

# Leaves nothing of an earlier run: no product, no settings, no service.
reset_machine() {
  local code
  for code in $(kelt_products "$product" code); do
    kelt_msiexec "$KELT_WORK/cleanup.log" /x "$code" >/dev/null
  done
  wine sc stop "$service" </dev/null >/dev/null 2>&1 || true
  wine sc delete "$service" </dev/null >/dev/null 2>&1 || true
  wine reg delete "$product_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$sample_key" /f </dev/null >/dev/null 2>&1 || true
}

# What is left of the product: nothing, after a removal or a failed first install.
expect_nothing_left() {  # STEP
  kelt_expect_eq "$1: products registered" "" "$(kelt_products "$product")"
  kelt_expect_eq "$1: settings" "" "$(product_values)"
  kelt_expect_eq "$1: sample key" absent \
    "$(wine reg query "$sample_key" </dev/null >/dev/null 2>&1 && echo present || echo absent)"
  kelt_expect_eq "$1: filter entry" absent "$(grep -qw vorlixflt <<<"$(filter_list)" && echo present || echo absent)"
  kelt_expect_eq "$1: filter binary" absent "$(binary_state)"
  kelt_expect_eq "$1: service" absent "$(service_state)"
  kelt_expect_eq "$1: install folder" absent "$([ -e "$folder" ] && echo present || echo absent)"
}
