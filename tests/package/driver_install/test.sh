#!/usr/bin/env bash
# MsiInstall as a deferred action of a real package: it installs the package's INF
# (registry, a copied file, an included INF, a service) and starts the service
# named by the hardware ID. A missing INF fails the install.
source "$KELT_PACKAGE_LIB"

service=keltdipkgsvc
tag=kdipkg
regkey="HKLM\\Software\\KeltTest\\$tag"
target="$WINEPREFIX/drive_c/windows/kelttest/$tag"

# A service that is deleted while its process still runs stays "marked for
# deletion", and a new one of its name cannot be made until it is gone: wait.
cleanup() {
  wine sc stop "$service" </dev/null >/dev/null 2>&1 || true
  sleep 0.3
  wine sc delete "$service" </dev/null >/dev/null 2>&1 || true
  kelt_wait_service_state "$service" absent >/dev/null
  wine reg delete "$regkey" /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$target"
}
cleanup
trap cleanup EXIT

# The INF set with this package's names; the service runs from the work folder.
cp "$KELT_BIN/kelt_test_service.exe" "$KELT_WORK/$service.exe"
binary=$(winpath "$KELT_WORK/$service.exe")
for file in service.inf included.inf payload.txt; do
  sed -e "s/@TAG@/$tag/g" -e "s/@SERVICE@/$service/g" -e "s|@SERVICE_BINARY@|${binary//\\/\\\\}|g" \
    "$KELT_SOURCE/tests/fixtures/driver_infs/$file" >"$KELT_WORK/$file"
done
kelt_stage product.wxs "$KELT_SOURCE/packaging/keltinst.wxs" "$KELT_BIN/keltinst.dll"
# The driver install on its own, without a rollback.
KELT_CHECK_ALLOW="KELT006" kelt_build_package driver.msi product.wxs

log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/driver.msi")
kelt_expect_eq "install result" 0 "$rc"
inf='C:\Program Files\KeltDriverInstallTest\service.inf'
kelt_expect_lines "$log" \
  "### MsiInstall ###" \
  "MsiGetProperty( CustomActionData ) inf file: $inf" \
  "MsiGetProperty( CustomActionData ) hardware id: *$service" \
  "install success" \
  "### MsiInstall 0 ###"

kelt_expect_eq "registry value from the INF" service.inf "$(kelt_reg_value "$regkey" Installed)"
kelt_expect_eq "registry value from the included INF" included.inf "$(kelt_reg_value "$regkey" Included)"
if cmp -s "$KELT_WORK/payload.txt" "$target/payload.txt"; then echo "ok: copied file"; else kelt_fail "payload.txt not copied to $target"; fi

state=$(kelt_wait_service_state "$service" RUNNING)
kelt_expect_eq "service state" RUNNING "$state"
if [ "$state" != RUNNING ]; then
  wine sc query "$service" </dev/null 2>&1 | tr -d '\r' | sed 's/^/    sc: /' >&2 || true
  wine reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$service" </dev/null 2>&1 | tr -d '\r' |
    sed 's/^/    reg: /' >&2 || true
fi

log=$KELT_WORK/uninstall.log
rc=$(kelt_uninstall "$log" "$KELT_WORK/driver.msi")
kelt_expect_eq "uninstall result" 0 "$rc"

# An INF that is not there: the action logs the failure and fails the install.
missing=$(winpath "$KELT_WORK/missing.inf")
log=$KELT_WORK/missing.log
rc=$(kelt_install "$log" "$KELT_WORK/driver.msi" "DRIVER_INF=$missing")
kelt_expect_eq "missing INF fails the install" 1603 "$rc"
kelt_expect_lines "$log" \
  "MsiGetProperty( CustomActionData ) inf file: $missing" \
  "MsiGetProperty( CustomActionData ) hardware id: *$service" \
  "SetupOpenInfFile() failed." \
  "InstallHinfSection() failed." \
  "install failed" \
  "### MsiInstall 1603 ###"

kelt_finish
