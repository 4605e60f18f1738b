#!/usr/bin/env bash
# Checks how a built package uses keltinst.dll's custom actions: runs
# keltcheck for Linux (on libmsi) and passes on its lines and its exit code
# (0 clean or warnings only, 1 an error or, with --strict, a warning, 2 a file
# that is not a package or, with --fix, cannot be written, or bad usage).
#   scripts/check-package.sh [--strict] [--fix] PACKAGE.msi
# KELT_CHECK names that checker, else the windows preset's build
# (build/windows/bin/keltcheck), which is made when it is missing. With
# KELT_CHECK_EXE set, keltcheck.exe of that path runs under Wine instead, in
# WINEPREFIX when it is set, else a throwaway prefix under build/ (never ~/.wine).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

args=() given=()
for arg in "$@"; do
  case $arg in
    -*) args+=("$arg") given+=("$arg") ;;
    *)
      if [ ! -e "$arg" ]; then
        echo "check-package.sh: $arg: no such file" >&2
        exit 2
      fi
      given+=("$arg")
      # Wine maps Z: to /.
      path=$(realpath "$arg")
      args+=("Z:${path//\//\\}") ;;
  esac
done

if [ -z "${KELT_CHECK_EXE:-}" ]; then
  linux=${KELT_CHECK:-$root/build/windows/bin/keltcheck}
  if [ ! -x "$linux" ]; then
    "$root/scripts/install-deps.sh" >/dev/null
    (cd "$root" && cmake --preset windows >/dev/null && cmake --build build/windows --target keltcheck_linux >/dev/null)
  fi
  exec "$linux" "${given[@]}"
fi

exe=${KELT_CHECK_EXE:-$root/build/windows/bin/keltcheck.exe}
if [ ! -f "$exe" ]; then
  "$root/scripts/install-deps.sh" >/dev/null
  (cd "$root" && cmake --preset windows >/dev/null && cmake --build build/windows --target keltcheck >/dev/null)
fi

export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ]; then
  # A prefix of its own, made once (a copy of the test run's template when
  # KELT_PREFIX_TEMPLATE names one), with no persistent server: Wine's own ends
  # a few seconds after the last check, so that checks run at once (a build's
  # package builds) share it and none is left running.
  export WINEPREFIX=$root/build/check-prefix
  "$root/scripts/wine-prefix.sh" template "$WINEPREFIX" ${KELT_PREFIX_TEMPLATE:+"$KELT_PREFIX_TEMPLATE"}
else
  "$root/scripts/wine-prefix.sh" ensure "$WINEPREFIX"
fi
# Wine's daemons inherit the output of a prefix's first process and would hold a
# pipe open: the checker writes to a file, which is then printed. It starts with
# a fixed address layout, as every Wine process of the tests (see fixed-layout.sh).
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
"$root/scripts/fixed-layout.sh" wine "$exe" "${args[@]}" </dev/null >"$out" 2>&1 || rc=$?
cat "$out"
exit "$rc"
