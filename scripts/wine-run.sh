#!/usr/bin/env bash
# Runs a Windows program in the test run's throwaway prefix (KELT_WINEPREFIX, or
# build/windows/wine-prefix beside this script). Used as the cross-compiling
# emulator, so ctest and gtest run Windows test executables through it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export KELT_WINEPREFIX=${KELT_WINEPREFIX:-$here/../build/windows/wine-prefix}
"$here/wine-prefix.sh" ensure "$KELT_WINEPREFIX"
export WINEPREFIX=$KELT_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
exec wine "$@"
