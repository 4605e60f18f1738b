#!/usr/bin/env bash
# The throwaway Wine prefix of a test run: `wine-prefix.sh ensure DIR` makes it
# (once, under a lock) with the null display driver and a persistent wineserver;
# `wine-prefix.sh stop DIR` ends its server. Never touches ~/.wine.
set -euo pipefail

action=${1:?usage: wine-prefix.sh ensure|stop|fresh DIR}
prefix=$(realpath -m "${2:?usage: wine-prefix.sh ensure|stop|fresh DIR}")
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
# The prefix's daemons start with the first Wine process of its server and pass
# their address layout on to what they start (services.exe to the services): every
# Wine process here starts with a fixed layout (see fixed-layout.sh).
layout=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixed-layout.sh
wine() { "$layout" wine "$@"; }
wineboot() { "$layout" wineboot "$@"; }

ensure() {
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.kelt-ready" ]; then
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # Windows for the host program and the shell without a display.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # What two module test executables need from Wine, set by program name so
    # that they run alone as they run under ctest: the version tests read fixture
    # ntdll.dll files as themselves, not as Wine's built-in; the pre-Vista
    # browser launch sees Windows XP.
    wine reg add 'HKCU\Software\Wine\AppDefaults\module_system.exe\DllOverrides' /v ntdll /d native /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\AppDefaults\module_web_legacy.exe' /v Version /d winxp64 /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.kelt-ready"
  fi
  # A persistent server keeps services alive between processes and makes each
  # Wine start cheap. Its daemons inherit the output of the first process, so
  # that process writes to /dev/null.
  # `wineserver -p` answers 2 when the prefix's server already runs.
  if wineserver -p 2>/dev/null; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
  flock -u 9
}

case $action in
  ensure) ensure ;;
  # A server left running by an earlier run would outlive its removed prefix, with
  # its daemons: it is ended first.
  fresh) { [ -d "$prefix" ] && wineserver -k 2>/dev/null; } || true; rm -rf "$prefix" "$prefix.lock"; ensure ;;
  stop) [ -d "$prefix" ] && wineserver -k 2>/dev/null || true ;;
  *) echo "wine-prefix.sh: unknown action $action" >&2; exit 2 ;;
esac
