#!/usr/bin/env bash
# cases.sh CASE: one path of the sample product's life, as a row of the table
# below per step. Each step runs msiexec (or the user's own change) and then the
# machine must look as its last column says. The packages are those that
# packages.sh built once for the run (life.packages).
#
# Steps:   install PKG   msiexec /i, exit code as given
#          fail PKG      msiexec /i with KELT_FAIL=1: the package's added action fails
#          refuse PKG    msiexec /i refused by the downgrade's launch condition
#          repair PKG    msiexec /i with REINSTALL=ALL REINSTALLMODE=amus (Wine's msiexec has no /f)
#          remove PKG    msiexec /x
#          user          the user changes ListenerPort to 9090 and ReportPath to "My reports"
# Afterwards:
#          none          no product, setting, driver entry, filter entry, filter binary,
#                        service or installed file (the class's filter list stays, empty)
#          fresh V...    the versions V registered; the package's settings, the driver
#                        entry, the filter entry and binary, the service (stopped) and
#                        the four files
#          user V...     the same with the user's ListenerPort and ReportPath
source "$KELT_PACKAGE_LIB"
source ../sample/common.sh

cases=$(cat <<'TABLE'
# case                   step     package                       exit   afterwards
# A chain of four versions, the user's setting changed after the first.
chain                    install  v12.5.1.msi                   0      fresh 12.5.1
chain                    user     -                             -      user 12.5.1
chain                    install  v12.5.2.msi                   0      user 12.5.2
chain                    install  v12.5.3.msi                   0      user 12.5.3
chain                    install  v12.5.4.msi                   0      user 12.5.4
chain                    remove   v12.5.4.msi                   0      none
# A failed upgrade, then the same upgrade again.
failed_upgrade_retry     install  v12.5.1.msi                   0      fresh 12.5.1
failed_upgrade_retry     user     -                             -      user 12.5.1
failed_upgrade_retry     fail     v12.5.2-failing.msi           1603   user 12.5.1
failed_upgrade_retry     install  v12.5.2.msi                   0      user 12.5.2
failed_upgrade_retry     remove   v12.5.2.msi                   0      none
# A failed upgrade, then a repair of the old version, then the upgrade.
failed_upgrade_repair    install  v12.5.1.msi                   0      fresh 12.5.1
failed_upgrade_repair    user     -                             -      user 12.5.1
failed_upgrade_repair    fail     v12.5.2-failing.msi           1603   user 12.5.1
failed_upgrade_repair    repair   v12.5.1.msi                   0      user 12.5.1
failed_upgrade_repair    install  v12.5.2.msi                   0      user 12.5.2
failed_upgrade_repair    remove   v12.5.2.msi                   0      none
# A failed upgrade, then the removal of the old version.
failed_upgrade_removal   install  v12.5.1.msi                   0      fresh 12.5.1
failed_upgrade_removal   user     -                             -      user 12.5.1
failed_upgrade_removal   fail     v12.5.2-failing.msi           1603   user 12.5.1
failed_upgrade_removal   remove   v12.5.1.msi                   0      none
# The same version built again replaces the first.
rebuilt                  install  v12.5.3.msi                   0      fresh 12.5.3
rebuilt                  user     -                             -      user 12.5.3
rebuilt                  install  v12.5.3-rebuilt.msi           0      user 12.5.3
rebuilt                  remove   v12.5.3-rebuilt.msi           0      none
# The same version built again fails: the first stays as it was.
rebuilt_failed           install  v12.5.1.msi                   0      fresh 12.5.1
rebuilt_failed           user     -                             -      user 12.5.1
rebuilt_failed           fail     v12.5.1-rebuilt-failing.msi   1603   user 12.5.1
rebuilt_failed           remove   v12.5.1.msi                   0      none
# Two versions side by side: the older one removed first, then the other way round.
beside_older_first       install  v12.5.1.msi                   0      fresh 12.5.1
beside_older_first       user     -                             -      user 12.5.1
beside_older_first       install  v12.5.2-beside.msi            0      user 12.5.1 12.5.2
beside_older_first       remove   v12.5.1.msi                   0      user 12.5.2
beside_older_first       remove   v12.5.2-beside.msi            0      none
beside_newer_first       install  v12.5.1.msi                   0      fresh 12.5.1
beside_newer_first       user     -                             -      user 12.5.1
beside_newer_first       install  v12.5.2-beside.msi            0      user 12.5.1 12.5.2
beside_newer_first       remove   v12.5.2-beside.msi            0      user 12.5.1
beside_newer_first       remove   v12.5.1.msi                   0      none
# A downgrade after an upgrade is refused, and changes nothing.
downgrade                install  v12.5.1.msi                   0      fresh 12.5.1
downgrade                install  v12.5.3.msi                   0      fresh 12.5.3
downgrade                user     -                             -      user 12.5.3
downgrade                refuse   v12.5.1.msi                   1603   user 12.5.3
downgrade                remove   v12.5.3.msi                   0      none
# A Reset in a failed upgrade, and in a failed first install.
reset_failed_upgrade     install  v12.5.1.msi                   0      fresh 12.5.1
reset_failed_upgrade     user     -                             -      user 12.5.1
reset_failed_upgrade     fail     v12.5.2-reset-failing.msi     1603   user 12.5.1
reset_failed_upgrade     remove   v12.5.1.msi                   0      none
reset_failed_install     fail     v12.5.1-reset-failing.msi     1603   none
TABLE
)

case_name=${1:?usage: cases.sh CASE}
packages=$(dirname "$KELT_WORK")/life.packages
user_port=0x2382
user_reports="My reports"

# What the machine holds, one word a thing, in the form expected() writes.
snapshot() {
  local products
  products=$(kelt_products "$product" | sort | tr '\n' ' ' | sed 's/ $//')
  printf 'products=[%s] DefaultPath=[%s] ListenerPort=[%s] ReportPath=[%s] driver=[%s] filters=[%s] binary=[%s] service=[%s] files=[%s]\n' \
    "$products" \
    "$(kelt_reg_value "$product_key" DefaultPath || echo -)" \
    "$(kelt_reg_value "$product_key" ListenerPort || echo -)" \
    "$(kelt_reg_value "$product_key" ReportPath || echo -)" \
    "$(kelt_reg_value "$sample_key" Driver || echo -)" \
    "$(filter_list)" "$(binary_state)" \
    "$(service_state)" \
    "$(installed_files || echo absent)"
}

# expected KIND [VERSION...]: the snapshot that the table's last column means.
expected() {
  local kind=$1; shift
  if [ "$kind" == none ]; then
    printf 'products=[] DefaultPath=[-] ListenerPort=[-] ReportPath=[-] driver=[-] filters=[] binary=[absent] service=[absent] files=[absent]\n'
    return
  fi
  local port=0x1f90 reports=-
  if [ "$kind" == user ]; then
    port=$user_port
    reports=$user_reports
  fi
  printf 'products=[%s] DefaultPath=[%s] ListenerPort=[%s] ReportPath=[%s] driver=[installed] filters=[vorlixflt] binary=[present] service=[STOPPED] files=[%s]\n' \
    "$*" "$install_dir\\Images" "$port" "$reports" "./VorlixSampleService.exe ./readme.txt ./sample.inf ./vorlixflt.sys "
}

steps=0
while read -r name step package code afterwards; do
  [ "$name" == "$case_name" ] || continue
  steps=$((steps + 1))
  label="$case_name step $steps: $step $package"
  log=$KELT_WORK/step$steps-$step.log
  msi=$packages/$package
  case $step in
    install) kelt_expect_eq "$label: exit code" "$code" "$(kelt_install "$log" "$msi")" ;;
    fail) kelt_expect_eq "$label: exit code" "$code" "$(kelt_install "$log" "$msi" KELT_FAIL=1)" ;;
    refuse)
      # Wine's engine does not log a launch condition's message: the refusal shows
      # as the newer product found and LaunchConditions the last action started.
      kelt_expect_eq "$label: exit code" "$code" "$(kelt_install "$log" "$msi")"
      kelt_expect_eq "$label: the newer product found" "$(kelt_products "$product" code)" \
        "$(kelt_property "$log" WIX_DOWNGRADE_DETECTED)"
      kelt_expect_eq "$label: the last action started" LaunchConditions \
        "$(tr -d '\r' <"$log" | sed -n 's/^Action start [0-9:]*: \(.*\)\.$/\1/p' | tail -n 1)" ;;
    repair) kelt_expect_eq "$label: exit code" "$code" "$(kelt_install "$log" "$msi" REINSTALL=ALL REINSTALLMODE=amus)" ;;
    remove) kelt_expect_eq "$label: exit code" "$code" "$(kelt_uninstall "$log" "$msi")" ;;
    user)
      wine reg add "$product_key" /v ListenerPort /t REG_DWORD /d 9090 /f </dev/null >/dev/null
      wine reg add "$product_key" /v ReportPath /d "$user_reports" /f </dev/null >/dev/null ;;
    *) kelt_fail "$label: no such step"; continue ;;
  esac
  # shellcheck disable=SC2086 # the versions are words of their own
  kelt_expect_eq "$label: afterwards" "$(expected $afterwards)" "$(snapshot)"
done < <(grep -v '^#' <<<"$cases")
[ "$steps" -gt 0 ] || kelt_fail "no case $case_name in the table"
kelt_finish
