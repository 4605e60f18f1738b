#!/usr/bin/env bash
# The main job: builds keltinst.dll and the sample package, installs the package
# with Wine's msiexec in a throwaway prefix, and prints what the custom actions
# wrote to the verbose log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

work=$root/build/demo
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work/package"
# keltinst.dll, the sample's service and the package (wixl and keltcheck --fix).
"$root/scripts/build-sample.sh" "$work/package/sample.msi" >"$work/build.txt"

"$root/scripts/wine-prefix.sh" ensure "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
source "$root/scripts/wine-lib.sh"
msi=$(winpath "$work/package/sample.msi")

# The custom actions' INFO lines of a verbose log, under the name of each action.
show_actions() {
  local actions
  actions=$(grep -o '<CustomAction Id="[^"]*"' packaging/keltinst.wxs | cut -d'"' -f2 | tr '\n' ' ')
  tr -d '\r' <"$1" | awk -v actions=" $actions " '
    /^Action start [0-9:]+: / { name = $4; sub(/\.$/, "", name); inside = index(actions, " " name " ") > 0
                                shown = 0; next }
    /^Action ended / { inside = 0; next }
    inside && /^1: / { if (!shown) print "  [" name "]"; shown = 1
                       line = substr($0, 4); sub(/ $/, "", line); print "    " line }'
}

echo "Installing the sample package in a throwaway Wine prefix ($prefix) ..."
rc=$(kelt_msiexec "$work/install.log" /i "$msi")
echo "msiexec finished with $rc."
echo
echo "Custom-action lines from the verbose log ($work/install.log):"
show_actions "$work/install.log"
published() {
  tr -d '\r' <"$work/install.log" |
    grep -E '^Property\(S\): (SQUID|OWN_VERSION_NT|InvalidProductVersion|HASH_VALUE|OEM_PRODUCT_NAME|OEM_PRODUCT_VERSION) = ' |
    sed 's/^Property(S): /  /'
}
echo
echo "Published properties:"
published
echo
echo "Product settings, the INF's driver entry and the installation hash:"
for key in 'HKLM\SOFTWARE\Halvern\Halvern Vorlix' 'HKLM\SOFTWARE\Halvern\Halvern Vorlix Sample'; do
  kelt_reg_values "$key" | sed 's/\t/ = /; s/^/  /'
done
echo "The service that MsiAddService registered: VorlixSample, $(kelt_service_state VorlixSample)"

echo
echo "Removing the sample package ..."
rc=$(kelt_msiexec "$work/uninstall.log" /x "$msi")
echo "msiexec finished with $rc."
echo "Custom-action lines from the verbose log ($work/uninstall.log):"
show_actions "$work/uninstall.log"
"$root/scripts/wine-prefix.sh" stop "$prefix"

echo
echo "Installed and removed. The properties the install published:"
published
