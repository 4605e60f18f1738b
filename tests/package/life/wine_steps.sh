#!/usr/bin/env bash
# The Wine-only steps run only when the package finds that its engine is Wine
# (WINE_ENGINE). The sample finds it here; a variant whose search for it finds
# nothing runs as on Windows: its upgrade still works (the removal of the old
# version inside the script is no Wine-only step), and its failed upgrade shows
# the engine fact that WineRepairOldVersion answers: Wine's rollback deletes the
# files that the new version wrote over the old version's.
source "$KELT_PACKAGE_LIB"
source ../sample/common.sh
packages=$(dirname "$KELT_WORK")/life.packages

started() {  # LOG ACTION: yes when the log shows ACTION started
  # Not a pipe into grep -q: it stops at the first match, and tr, still writing,
  # would end with SIGPIPE, which pipefail reports as no match.
  grep -Eq "^Action start [0-9:]+: $2\.$" <<<"$(tr -d '\r' <"$1")" && echo yes || echo no
}
wine_steps() {  # LOG: whether each Wine-only step started, and WINE_ENGINE
  printf 'WINE_ENGINE=[%s] InstallExecute=%s WineRepairOldVersion.SetPath=%s WineRepairOldVersion=%s\n' \
    "$(kelt_property "$1" WINE_ENGINE)" "$(started "$1" InstallExecute)" \
    "$(started "$1" WineRepairOldVersion.SetPath)" "$(started "$1" WineRepairOldVersion)"
}

log=$KELT_WORK/install.log
kelt_expect_eq "install" 0 "$(kelt_install "$log" "$packages/v12.5.1.msi")"
kelt_expect_eq "install: the Wine-only steps under Wine" \
  'WINE_ENGINE=[C:\windows\system32\drivers\winebus.sys] InstallExecute=yes WineRepairOldVersion.SetPath=yes WineRepairOldVersion=no' \
  "$(wine_steps "$log")"
wine reg add "$product_key" /v ListenerPort /t REG_DWORD /d 9090 /f </dev/null >/dev/null

log=$KELT_WORK/upgrade-failed.log
kelt_expect_eq "failed upgrade without the Wine-only steps" 1603 \
  "$(kelt_install "$log" "$packages/v12.5.2-not-wine.msi" KELT_FAIL=1)"
kelt_expect_eq "failed upgrade: no Wine-only step" \
  'WINE_ENGINE=[] InstallExecute=no WineRepairOldVersion.SetPath=no WineRepairOldVersion=no' "$(wine_steps "$log")"
kelt_expect_eq "failed upgrade: the old version still registered" 12.5.1 "$(kelt_products "$product")"
kelt_expect_eq "failed upgrade: the old version's files, deleted by Wine's rollback" absent \
  "$(installed_files >/dev/null && echo present || echo absent)"
kelt_expect_eq "failed upgrade: the user's setting" 0x2382 "$(kelt_reg_value "$product_key" ListenerPort)"

log=$KELT_WORK/upgrade.log
kelt_expect_eq "upgrade without the Wine-only steps" 0 "$(kelt_install "$log" "$packages/v12.5.2-not-wine.msi")"
kelt_expect_eq "upgrade: no Wine-only step" \
  'WINE_ENGINE=[] InstallExecute=no WineRepairOldVersion.SetPath=no WineRepairOldVersion=no' "$(wine_steps "$log")"
expect_installed upgrade 12.5.2 0x2382 STOPPED

kelt_expect_eq "removal" 0 "$(kelt_uninstall "$KELT_WORK/removal.log" "$packages/v12.5.2-not-wine.msi")"
expect_nothing_left removal
kelt_finish
