#!/usr/bin/env bash
# The main job: builds keltinst.dll and the sample package, installs the package
# with Wine's msiexec in a throwaway prefix, and prints what the custom actions
# wrote to the verbose log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"
cmake --preset windows >/dev/null
cmake --build build/windows --target keltinst -j "$(nproc)" >/dev/null

work=$root/build/demo
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work/package"
cp packaging/sample/product.wxs packaging/sample/readme.txt packaging/keltinst.wxi build/windows/bin/keltinst.dll "$work/package/"
(cd "$work/package" && wixl -a x64 -o sample.msi product.wxs)

echo "Installing the sample package in a throwaway Wine prefix ($prefix) ..."
"$root/scripts/wine-prefix.sh" ensure "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
log=$work/install.log
wine msiexec /i 'Z:'"${work//\//\\}"'\package\sample.msi' /qn /l*v 'Z:'"${work//\//\\}"'\install.log' \
  </dev/null >"$work/msiexec.out" 2>&1 || true
"$root/scripts/wine-prefix.sh" stop "$prefix"

echo
echo "Custom-action lines from the verbose log ($log):"
actions=$(grep -o '<CustomAction Id="[^"]*"' packaging/keltinst.wxi | cut -d'"' -f2 | tr '\n' ' ')
tr -d '\r' <"$log" | awk -v actions=" $actions " '
  /^Action start [0-9:]+: / { name = $4; sub(/\.$/, "", name); inside = index(actions, " " name " ") > 0
                              if (inside) print "  [" name "]"; next }
  /^Action ended / { inside = 0; next }
  inside && /^1: / { line = substr($0, 4); sub(/ $/, "", line); print "    " line }'
echo
echo "Published properties:"
tr -d '\r' <"$log" | grep -E '^Property\(S\): (SQUID) = ' | sed 's/^/  /'
