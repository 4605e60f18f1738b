#!/usr/bin/env bash
# The test service installed and removed by its own executable through deferred
# MsiAddService and MsiRemoveService actions of a real package, the removal's
# fallback to the service manager, and MsiDeregisterService.
source "$KELT_PACKAGE_LIB"

service=keltpkgsvc
folder="$WINEPREFIX/drive_c/Program Files/Kelt Service Test"
exe='C:\Program Files\Kelt Service Test\keltpkgsvc.exe'

kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll" "$KELT_BIN/kelt_test_service.exe"
# The service actions on their own: no rollback, no guard for a major upgrade.
KELT_CHECK_ALLOW="KELT006 KELT007" kelt_build_package service.msi product.wxs

# Leave nothing behind from an earlier, interrupted run.
wine sc stop "$service" </dev/null >/dev/null 2>&1 || true
wine sc delete "$service" </dev/null >/dev/null 2>&1 || true
kelt_wait_service_state "$service" absent >/dev/null
rm -f "$folder/$service.mode" "$folder/$service.runs"

install_and_start() {  # LOG
  local rc
  rc=$(kelt_install "$1" "$KELT_WORK/service.msi")
  kelt_expect_eq "install result" 0 "$rc"
  kelt_expect_lines "$1" \
    "### MsiAddService ###" \
    "\"$exe\" /Service" \
    "### MsiAddService 0 ###"
  kelt_expect_eq "service registered after install" STOPPED "$(kelt_wait_service_state "$service" STOPPED)"
  wine sc start "$service" </dev/null >/dev/null 2>&1 || true
  kelt_expect_eq "service started" RUNNING "$(kelt_wait_service_state "$service" RUNNING)"
}

# 1. Install, then removal through the executable's own "/UnregServer".
install_and_start "$KELT_WORK/install.log"
log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/service.msi")
kelt_expect_eq "uninstall result" 0 "$rc"
kelt_expect_lines "$log" \
  "### MsiRemoveService ###" \
  "\"$exe\" /UnregServer" \
  "### MsiRemoveService 0 ###"
kelt_expect_eq "service gone after uninstall" absent "$(kelt_wait_service_state "$service" absent)"
kelt_expect_eq "runs of the executable" "/Service (service) /UnregServer" "$(tr '\n' ' ' <"$folder/$service.runs" | sed 's/ $//')"
rm -f "$folder/$service.runs"

# 2. A removal run that fails: the service manager stops and deletes the service.
install_and_start "$KELT_WORK/install2.log"
printf 'exit1' >"$folder/$service.mode"
log=$KELT_WORK/uninstall2.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/service.msi")
kelt_expect_eq "uninstall with failing removal run" 0 "$rc"
kelt_expect_lines "$log" \
  "### MsiRemoveService ###" \
  "\"$exe\" /UnregServer" \
  "failed" \
  "### MsiRemoveService 1603 ###" \
  "### GetInstallerProperty (Name, Value):" \
  "PRODUCT_SERVICENAME" \
  "$service" \
  "### Uninstall TRUE ###"
kelt_expect_eq "service gone after the fallback" absent "$(kelt_wait_service_state "$service" absent)"
rm -f "$folder/$service.mode" "$folder/$service.runs"

# 3. MsiDeregisterService alone stops and deletes the running service.
install_and_start "$KELT_WORK/install3.log"
log=$KELT_WORK/uninstall3.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/service.msi" KELT_DEREGISTER=1)
kelt_expect_eq "uninstall through the service manager" 0 "$rc"
kelt_expect_lines "$log" \
  "### MsiDeregisterService START ###" \
  "### MsiDeregisterService END TRUE ###"
kelt_expect_eq "service gone after deregistration" absent "$(kelt_wait_service_state "$service" absent)"
if grep -q UnregServer "$folder/$service.runs" 2>/dev/null; then
  kelt_fail "the executable's removal run should not have run"
fi
rm -rf "$folder"

kelt_finish
