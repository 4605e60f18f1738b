# What the rollback tests share, sourced after lib.sh: the package, built in the
# test's work folder, and the view of the machine that "as it was" compares.

test_key='HKLM\SYSTEM\KeltPackageTest\Rollback'
product_key='HKLM\SOFTWARE\Halvern\Halvern Vorlix'
service=keltrbsvc
drivers=$WINEPREFIX/drive_c/windows/system32/drivers
folder=$WINEPREFIX/drive_c/Program\ Files/KeltRollback
inf='C:\Program Files\KeltRollback\keltrb.inf'
exe='C:\Program Files\KeltRollback\keltrbsvc.exe'
product="Kelt Rollback Test"

# The driver package: a registry value, an entry in a class's filter list and a
# driver binary copied to the drivers folder. DefaultUninstall deletes the value;
# the filter cleanup takes the entry out of the list and deletes the binary.
printf '%s\r\n' \
  '[Version]' \
  'Signature="$WINDOWS NT$"' \
  '' \
  '[DestinationDirs]' \
  'DefaultDestDir = 12' \
  '' \
  '[DefaultInstall]' \
  'AddReg=keltrbflt.AddReg' \
  'CopyFiles=keltrbflt.Copy' \
  '' \
  '[DefaultUninstall]' \
  'DelReg=keltrbflt.DelReg' \
  '' \
  '[keltrbflt.Copy]' \
  'keltrbflt.sys' \
  '' \
  '[keltrbflt.Service]' \
  'ServiceType    = 1' \
  'ServiceBinary  = %12%\keltrbflt.sys' \
  '' \
  '[keltrbflt.AddReg]' \
  "HKLM, ${test_key#HKLM\\}\\Class, UpperFilters, 0x00010008, keltrbflt" \
  "HKLM, ${test_key#HKLM\\}\\Marker, Installed, 0, yes" \
  '' \
  '[keltrbflt.DelReg]' \
  "HKLM, ${test_key#HKLM\\}\\Marker" >"$KELT_WORK/keltrb.inf"
echo "driver binary" >"$KELT_WORK/keltrbflt.sys"
kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll" "$KELT_BIN/kelt_test_service.exe"
# Every Set and Reset action of the include, each with its data and its rollback
# (the two of the "settings" case are in product.wxs), and each Reset that the
# include gives a restoring rollback (NAME.Restore, fed with the value AppSearch
# read into OLD_<PROPERTY>) with that one too.
include=$KELT_SOURCE/packaging/keltinst.wxs
mapfile -t writers < <(grep -o 'CustomAction Id="Msi\(Set\|Reset\)[A-Za-z]*Setting"' "$include" | cut -d'"' -f2)
kelt_expect_eq "settings writers in the include" 20 "${#writers[@]}"
sequence=4110
generated=""
for writer in "${writers[@]}"; do
  case $writer in MsiSetDefaultPathSetting | MsiResetListenerPortSetting) continue ;; esac
  when='NOT Installed AND KELT_CASE="allsettings"'
  generated+="<Custom Action=\"$writer.SetData\" Sequence=\"$sequence\">$when</Custom>"
  generated+="<Custom Action=\"$writer.Rollback\" Sequence=\"$((sequence + 1))\">$when AND NOT PRODUCT_SETTINGS_FOUND</Custom>"
  sequence=$((sequence + 2))
  old=$(sed -n 's/.*CustomAction Id="'"$writer"'\.Restore\.SetData" [^>]*Value="\[\(OLD_[A-Z_]*\)\]".*/\1/p' "$include")
  if [ -n "$old" ]; then
    for action in "$writer.Restore.SetData" "$writer.Restore"; do
      generated+="<Custom Action=\"$action\" Sequence=\"$sequence\">$when AND $old AND NOT ($old &lt;&lt; \"#\")</Custom>"
      sequence=$((sequence + 1))
    done
  fi
  generated+="<Custom Action=\"$writer\" Sequence=\"$sequence\">$when</Custom>"
  sequence=$((sequence + 1))
done
marker='<!-- every settings writer with its rollback (KELT_CASE="allsettings"), 4110 on -->'
awk -v marker="$marker" -v generated="$generated" 'index($0, marker) { print generated } { print }' \
  product.wxs >"$KELT_WORK/product.wxs"
# KELT006: KeltFailRemoval, the removal's forced failure, runs the INF section
# install of an INF that is not there; it changes nothing, so nothing undoes it.
KELT_CHECK_ALLOW="KELT006" kelt_build_package rollback.msi product.wxs
msi=$KELT_WORK/rollback.msi


# Everything the package's actions touch, in one text: what "as it was" means.
machine_state() {
  echo "-- test key"
  wine reg query "$test_key" /s </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$' || true
  # Its values: the module deletes values, never the key itself.
  echo "-- product key values"
  wine reg query "$product_key" </dev/null 2>/dev/null | tr -d '\r' | grep '^ ' || true
  echo "-- service $(kelt_service_state "$service")"
  echo "-- driver binary $([ -e "$drivers/keltrbflt.sys" ] && echo present || echo absent)"
  # The test service records its runs in a file of its own beside it.
  echo "-- installed files"
  [ -d "$folder" ] && (cd "$folder" && find . -type f ! -name '*.runs' | sort)
  echo "-- registered: $(kelt_products "$product" | tr '\n' ' ')"
}

# The machine before an install: the class's filter list holds one other driver.
reset_machine() {
  wine reg delete "$test_key" /f </dev/null >/dev/null 2>&1 || true
  wine reg delete "$product_key" /f </dev/null >/dev/null 2>&1 || true
  wine sc delete "$service" </dev/null >/dev/null 2>&1 || true
  rm -rf "$folder" "$drivers/keltrbflt.sys"
  wine reg add "$test_key\\Class" /v UpperFilters /t REG_MULTI_SZ /d 'partmgr' /f </dev/null >/dev/null
}

expect_same_state() {  # NAME BEFORE
  local after
  after=$(machine_state)
  if [ "$2" == "$after" ]; then
    echo "ok: $1: the machine is as it was"
  else
    kelt_fail "$1: the machine changed"
    diff <(echo "$2") <(echo "$after") >&2 || true
  fi
}

uninstall_lines_of() {  # INF: what MsiUninstallHinfSection writes for the package's INF
  echo "### MsiUninstallHinfSection ###"
  echo "MsiGetProperty( CustomActionData ) inf file: $1"
  echo "MsiGetProperty( CustomActionData ) hardware id: *keltrbflt"
  echo "uninstall success"
  echo "### MsiUninstallHinfSection 0 ###"
}
mapfile -t inf_rollback < <(uninstall_lines_of "$inf")
service_rollback=("### MsiRemoveService ###" "\"$exe\" /UnregServer" "### MsiRemoveService 0 ###")
logfile_rollback=("### MsiDeactivateLogFile START ###" "### MsiDeactivateLogFile END ###")

expect_settings_rollbacks() {  # LOG WRITER...: each writer's rollback ran MsiDeleteSettings
  local log=$1 writer; shift
  local -a lines
  for writer in "$@"; do
    mapfile -t lines < <(kelt_action_block "$log" "$writer.Rollback")
    if kelt_line_matches "${lines[0]:-}" "### MsiCheckAndDeleteSettings START ###" &&
      kelt_line_matches "${lines[-1]:-}" "### MsiCheckAndDeleteSettings END ###"; then
      echo "ok: $writer.Rollback deleted the settings"
    else
      kelt_fail "$writer.Rollback did not run MsiDeleteSettings"
    fi
  done
}

# expect_failed_installs CASE...: one pair at a time, an install whose next
# deferred action fails leaves the machine as it was, and the log shows the
# pair's rollback.
expect_failed_installs() {
  local case before log
  for case in "$@"; do
    reset_machine
    before=$(machine_state)
    log=$KELT_WORK/install-$case.log
    kelt_expect_eq "$case: failed install" 1603 "$(kelt_install "$log" "$msi" KELT_CASE=$case KELT_FAIL=1)"
    expect_same_state "$case" "$before"
    case $case in
      inf) kelt_expect_action_lines "$log" MsiInstallHinfSection.Rollback "${inf_rollback[@]}" ;;
      driver) kelt_expect_action_lines "$log" MsiInstall.Rollback "${inf_rollback[@]}" ;;
      service) kelt_expect_action_lines "$log" MsiAddService.Rollback "${service_rollback[@]}" ;;
      logfile) kelt_expect_action_lines "$log" MsiActivateLogFile.Rollback "${logfile_rollback[@]}" ;;
      settings) expect_settings_rollbacks "$log" MsiSetDefaultPathSetting MsiResetListenerPortSetting ;;
      allsettings) expect_settings_rollbacks "$log" "${writers[@]}" ;;
      all)
        kelt_expect_action_lines "$log" MsiInstallHinfSection.Rollback "${inf_rollback[@]}"
        kelt_expect_action_lines "$log" MsiAddService.Rollback "${service_rollback[@]}"
        kelt_expect_action_lines "$log" MsiActivateLogFile.Rollback "${logfile_rollback[@]}" ;;
    esac
  done
}
