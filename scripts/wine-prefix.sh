#!/usr/bin/env bash
# The throwaway Wine prefixes of a test run. Never touches ~/.wine.
#   wine-prefix.sh ensure DIR     makes DIR (once, under a lock) with the null display
#                                 driver and starts its persistent wineserver
#   wine-prefix.sh fresh DIR      the same, from scratch
#   wine-prefix.sh template DIR [TEMPLATE]
#                                 makes DIR unless it is ready and leaves no server
#                                 running: a template to copy, or a prefix that is a
#                                 copy of TEMPLATE (see copy) when one is named
#   wine-prefix.sh copy TEMPLATE DIR
#                                 makes DIR a copy of the template (about 0.1 s instead
#                                 of a boot's 5 to 20 s), and the template first when it
#                                 is missing; start DIR with ensure
#   wine-prefix.sh stop DIR       ends DIR's server
#   wine-prefix.sh verify TEMPLATE
#                                 fails, names the files and removes the template
#                                 when a program image of it changed after it was
#                                 made (written through a copy's hard link)
set -euo pipefail

usage='usage: wine-prefix.sh ensure|fresh|stop|verify DIR, template DIR [TEMPLATE], or copy TEMPLATE DIR'
action=${1:?$usage}
template=
if [ "$action" == copy ]; then
  template=$(realpath -m "${2:?$usage}")
  shift
fi
prefix=$(realpath -m "${2:?$usage}")
if [ "$action" == template ] && [ -n "${3:-}" ]; then
  template=$(realpath -m "$3")
fi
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

# Makes the prefix unless it is ready; the caller holds the prefix's lock.
build() {
  if [ ! -f "$prefix/.kelt-ready" ]; then
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # Windows for the host program and the shell without a display.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    # Every new server's wineboot starts winemenubuilder, which starts the desktop
    # process while services.exe is still loading its services. That desktop
    # registers the shell's window list through the COM service, which it cannot
    # start before the service manager answers ("start_rpcss Failed to open
    # service manager" in +ole), and never tries again: under load it then never
    # serves the list (REGDB_E_CLASSNOTREG). Without winemenubuilder in any of the
    # prefix's processes, the first process that needs a window starts the desktop,
    # after ensure has seen the COM service run.
    wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f >/dev/null 2>&1
    # What some module test executables need from Wine, set by program name so
    # that they run alone as they run under ctest: the version tests read fixture
    # ntdll.dll files as themselves, not as Wine's built-in; the pre-Vista
    # browser launch (and its faults) sees Windows XP.
    wine reg add 'HKCU\Software\Wine\AppDefaults\module_system.exe\DllOverrides' /v ntdll /d native /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\AppDefaults\module_web_legacy.exe' /v Version /d winxp64 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\AppDefaults\module_faults_web_legacy.exe' /v Version /d winxp64 /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.kelt-ready"
  fi
}

lock() {
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
}

# A server left running by an earlier run would outlive its removed prefix, with
# its daemons: it is ended first.
remove() {
  { [ -d "$prefix" ] && wineserver -k 2>/dev/null; } || true
  rm -rf "$prefix" "$prefix.lock"
}

ensure() {
  lock
  build
  # A persistent server keeps services alive between processes and makes each
  # Wine start cheap. Its daemons inherit the output of the first process, so
  # that process writes to /dev/null.
  # `wineserver -p` answers 2 when the prefix's server already runs.
  if wineserver -p 2>/dev/null; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
  # The COM service runs before anything asks for the desktop (see build): the
  # service manager answers once it has loaded its services.
  local i state
  for ((i = 0; i < 120; i++)); do
    wine sc start RpcSs </dev/null >/dev/null 2>&1 || true
    state=$(wine sc query RpcSs </dev/null 2>/dev/null || true)
    [[ $state =~ STATE\ *:\ *4\  ]] && break
    sleep 0.5
  done
  flock -u 9
}

# The program images of a prefix, by name.
images=(-iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' -o -iname '*.drv' -o -iname '*.ocx' -o -iname '*.acm'
        -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ax' -o -iname '*.ds')
# What the template's images were when it was made: "MODE MD5  ./PATH" lines.
record=.kelt-images

# The program images (630 of a fresh prefix's 700 MB) become hard links to the
# template's: a full copy of each would take about 700 MB of disk (some 40 GB for
# the 55 copies of a run) where the links take 20 MB. No test may write into
# Wine's own programs, as a write through a link changes the template and every
# copy: verify finds such a write after the run (the record of the images made
# with the template). Every other file, the registry's included, is a copy of
# the prefix's own.
copy_files() {  # the template's files into a fresh $prefix
  mkdir -p "$(dirname "$prefix")"
  cp -a -l "$template" "$prefix"
  (cd "$template" && find . -type f ! \( "${images[@]}" \) ! -name "$record" -print0 |
      xargs -0 -r cp -a --parents --remove-destination -t "$prefix")
  # It names the temporary folder of the template's server: the copy gets its own.
  rm -f "$prefix/wineserver" "$prefix/$record"
}

# The record of the images under the current folder, in the order of their paths.
images_record() {
  local list
  list=$(mktemp)
  find . -type f \( "${images[@]}" \) -print0 | LC_ALL=C sort -z >"$list"
  paste -d ' ' <(xargs -0 -r stat -c %a -- <"$list") <(xargs -0 -r md5sum -- <"$list")
  rm -f "$list"
}

# Records the images of the ready template $prefix once; the caller holds its lock.
# The record is written anew, never through a link.
seal() {
  [ ! -f "$prefix/$record" ] || return 0
  (cd "$prefix" && images_record >"$record.new" && mv "$record.new" "$record")
}

# The template is made first when it is missing (a run of ctest alone).
make_template() {
  (prefix=$template && export WINEPREFIX=$template && lock && build && seal)
}

verify() {
  if [ ! -f "$prefix/.kelt-ready" ] || [ ! -f "$prefix/$record" ]; then
    echo "ok: no template at $prefix, or none that was copied"
    return 0
  fi
  lock
  local changed
  changed=$(cd "$prefix" && comm -3 <(LC_ALL=C sort "$record") <(images_record | LC_ALL=C sort) |
      sed 's/^\t//' | cut -d ' ' -f 4- | LC_ALL=C sort -u)
  if [ -z "$changed" ]; then
    echo "ok: the $(wc -l <"$prefix/$record") program images of the template $prefix are as it was made"
    return 0
  fi
  echo "FAIL: program images of the template $prefix changed after it was made; a test wrote into"
  echo "its prefix's copy of them, which is a hard link to the template's (a test must not):"
  sed 's/^/  /' <<<"$changed"
  echo "The template is removed: the next run makes it afresh."
  remove
  return 1
}

copy() {
  make_template
  remove
  copy_files
}

# Makes the prefix unless it is ready, as a copy of the template when one is named.
template_of() {
  lock
  if [ ! -f "$prefix/.kelt-ready" ]; then
    if [ -n "$template" ]; then
      make_template
      rm -rf "$prefix"
      copy_files
    else
      build
    fi
  fi
  [ -n "$template" ] || seal
  flock -u 9
}

case $action in
  ensure) ensure ;;
  fresh) remove; ensure ;;
  template) template_of ;;
  copy) copy ;;
  stop) [ -d "$prefix" ] && wineserver -k 2>/dev/null || true ;;
  verify) verify ;;
  *) echo "wine-prefix.sh: unknown action $action" >&2; exit 2 ;;
esac
