# Helpers for package tests: sourced by each tests/package/*/test.sh.
# Environment from ctest: KELT_WINEPREFIX, KELT_BIN, KELT_SOURCE, KELT_WORK.
set -euo pipefail

export WINEPREFIX=${KELT_WINEPREFIX:?}
export WINEDEBUG=-all
# The checker of this build, for the package check and for the correction of
# execution bits in every package build (scripts/build-package.sh): keltcheck for
# Linux (tests that check keltcheck.exe itself name it with KELT_CHECK_EXE).
export KELT_CHECK=$KELT_BIN/keltcheck
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
"$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$WINEPREFIX"

rm -rf "$KELT_WORK"
mkdir -p "$KELT_WORK"

kelt_failures=0

source "$KELT_SOURCE/scripts/wine-lib.sh"

# kelt_stage FILE...: copies files into the work folder (wixl takes relative sources only).
kelt_stage() {
  cp -f "$@" "$KELT_WORK/"
}

# kelt_build_package OUT.msi [wixl options] SOURCE.wxs...: builds a package in the
# work folder from .wxs files staged there (their Source paths are relative to it)
# and gives its rollback actions their execution bits, as every package build here does.
kelt_build_package() {
  local out=$1; shift
  (cd "$KELT_WORK" && "$KELT_SOURCE/scripts/build-package.sh" -o "$out" "$@") >"$KELT_WORK/wixl-$out.txt" 2>&1 || {
    cat "$KELT_WORK/wixl-$out.txt" >&2
    echo "wixl failed for $out" >&2
    exit 1
  }
  sed -n 's/^\(fixed KELT[0-9]*\|note\): /ok: '"$out"': &/p' "$KELT_WORK/wixl-$out.txt"
  kelt_check_package "$KELT_WORK/$out" "${KELT_CHECK_EXPECT:-0}"
}

# kelt_check_package MSI [EXIT_CODE]: the package check of a built package must
# exit with EXIT_CODE (0: no error-level finding), and a package that passes
# must also have no warning, as with --strict. A test whose package is broken on
# purpose says so: KELT_CHECK_EXPECT=1 kelt_build_package ..., or, for a package
# that leaves out on purpose what a rule asks for (a rollback, a guard), names
# the rule: KELT_CHECK_ALLOW="KELT006 KELT007" kelt_build_package ...
kelt_check_package() {
  local msi=$1 want=${2:-0} rc=0 unexpected
  "$KELT_SOURCE/scripts/check-package.sh" "$msi" \
    >"$msi.check.txt" 2>&1 || rc=$?
  if [ "$rc" -ne "$want" ]; then
    cat "$msi.check.txt" >&2
    echo "package check of $(basename "$msi"): exit code $rc, expected $want" >&2
    exit 1
  fi
  [ "$want" -eq 0 ] || return 0
  unexpected=$(awk -v allow=" ${KELT_CHECK_ALLOW:-} " \
    '$1 == "warning" { rule = $2; sub(/:$/, "", rule); if (index(allow, " " rule " ") == 0) print }' "$msi.check.txt")
  if [ -n "$unexpected" ]; then
    echo "$unexpected" >&2
    echo "package check of $(basename "$msi"): warnings of rules the test does not allow" >&2
    exit 1
  fi
}

# kelt_install LOG MSI [PROPERTY=VALUE...] and kelt_uninstall LOG MSI: as kelt_msiexec.
kelt_install() {
  local log=$1 msi=$2; shift 2
  kelt_msiexec "$log" /i "$(winpath "$msi")" "$@"
}
kelt_uninstall() {
  local log=$1 msi=$2; shift 2
  kelt_msiexec "$log" /x "$(winpath "$msi")" "$@"
}

# kelt_action_lines LOG: the custom actions' INFO lines of a verbose log, one a line,
# without the engine's "1: " and the trailing blank.
kelt_action_lines() {
  tr -d '\r' <"$1" | sed -n 's/^1: \(.*\) $/\1/p; t; s/^1: \(.*\)$/\1/p'
}

# kelt_products NAME [code]: the versions (with "code": the product codes) of the
# registered products called NAME, one a line ("" when none is registered).
kelt_products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
    awk -v name="$1" -v what="${2:-version}" '
      function flush() { if (found) print (what == "code" ? code : version) }
      /^HKEY_/ { flush(); found = 0; version = ""; code = $0; sub(/.*\\/, "", code) }
      /^ +DisplayName +REG_SZ +/ { sub(/^ +DisplayName +REG_SZ +/, ""); found = ($0 == name) }
      /^ +DisplayVersion +REG_SZ +/ { sub(/^ +DisplayVersion +REG_SZ +/, ""); version = $0 }
      END { flush() }'
}

# kelt_action_block LOG ACTION: the INFO lines that ACTION wrote (each run of it,
# in order), without the engine's "1: " and the trailing blank.
kelt_action_block() {
  tr -d '\r' <"$1" | awk -v action="$2" '
    /^Action start / { tail = ": " action "."
                       if (substr($0, length($0) - length(tail) + 1) == tail) { inside = 1; next } }
    /^Action ended / { inside = 0 }
    inside && /^1: / { line = substr($0, 4); sub(/ $/, "", line); print line }'
}

# kelt_register_url_recorder FOLDER: makes the URL recorder the prefix's handler
# of http addresses, recording into FOLDER (FOLDER/url.txt); the handler it
# replaces is kept for kelt_restore_url_handler, which the test's EXIT trap calls.
kelt_old_url_handler=
kelt_url_handler_key='HKLM\Software\Classes\http\shell\open\command'
kelt_register_url_recorder() {
  kelt_old_url_handler=$(kelt_reg_value "$kelt_url_handler_key" "" || true)
  mkdir -p "$1"
  wine reg add "$kelt_url_handler_key" /ve /f \
    /d "\"$(winpath "$KELT_BIN/url_recorder.exe")\" \"$(winpath "$1")\" \"%1\"" </dev/null >/dev/null 2>&1
}
kelt_restore_url_handler() {
  if [ -n "$kelt_old_url_handler" ]; then
    wine reg add "$kelt_url_handler_key" /ve /d "$kelt_old_url_handler" /f </dev/null >/dev/null 2>&1 || true
  fi
}

# kelt_recorded_address FOLDER: the address the recorder wrote into FOLDER, once
# it is there (about 70 ms after the launch; at most 10 s); "(nothing recorded)"
# when none came.
kelt_recorded_address() {
  local i
  for ((i = 0; i < 100; i++)); do
    if [ -f "$1/url.txt" ]; then cat "$1/url.txt"; return 0; fi
    sleep 0.1
  done
  echo "(nothing recorded)"
}

kelt_fail() {
  echo "FAIL: $*" >&2
  kelt_failures=$((kelt_failures + 1))
}

kelt_expect_eq() {  # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok: $1"; else kelt_fail "$1: expected [$2], got [$3]"; fi
}

# The last-error suffix "(N)" that the module appends to a line while a last
# error is set (an extended regular expression): the engine often leaves one set
# when it calls a custom action (203 under Wine).
kelt_last_error_suffix='\([0-9]+\)'

# kelt_line_matches HAVE WANT: equal, or equal but for a last-error suffix.
kelt_line_matches() {
  [ "$1" == "$2" ] && return 0
  [[ "$1" == "$2("* ]] && [[ "${1#"$2"}" =~ ^${kelt_last_error_suffix}$ ]]
}

# kelt_expect_line_like LOG REGEX: one action line matches the extended regular
# expression, but for a last-error suffix.
kelt_expect_line_like() {
  # grep reads a string, not a pipe: with -q it stops at the first match, and a
  # writer still writing would then end with SIGPIPE, which pipefail reports.
  local lines
  lines=$(kelt_action_lines "$1")
  if grep -Eq "^$2(${kelt_last_error_suffix})?\$" <<<"$lines"; then
    echo "ok: line like [$2]"
  else
    kelt_fail "no line like [$2] in $1"
  fi
}

# kelt_expect_lines LOG LINE...: the action lines hold LINE... as one block, in
# this order, each directly after the previous one, each but for a last-error
# suffix.
kelt_expect_lines() {
  local log=$1; shift
  local -a have
  mapfile -t have < <(kelt_action_lines "$log")
  local i j n=$#
  local -a want=("$@")
  for ((i = 0; i + n <= ${#have[@]}; i++)); do
    for ((j = 0; j < n; j++)); do
      kelt_line_matches "${have[i + j]}" "${want[j]}" || break
    done
    if [ "$j" -eq "$n" ]; then
      echo "ok: block of $n lines starting with [${want[0]}]"
      return 0
    fi
  done
  kelt_fail "block of $n lines not found in $log"
  printf '    want: %s\n' "${want[@]}" >&2
  printf '    have: %s\n' "${have[@]}" >&2
}

# kelt_expect_action_lines LOG ACTION LINE...: ACTION's lines are LINE..., in this
# order and nothing else (each may carry the last-error suffix).
kelt_expect_action_lines() {
  local log=$1 action=$2; shift 2
  local -a have
  mapfile -t have < <(kelt_action_block "$log" "$action")
  local -a want=("$@")
  local i ok=1
  [ ${#have[@]} -eq ${#want[@]} ] || ok=0
  for ((i = 0; ok && i < ${#want[@]}; i++)); do
    kelt_line_matches "${have[i]}" "${want[i]}" || ok=0
  done
  if [ "$ok" -eq 1 ]; then
    echo "ok: $action wrote its ${#want[@]} lines"
  else
    kelt_fail "$action's lines in $log"
    printf '    want: %s\n' "${want[@]}" >&2
    printf '    have: %s\n' "${have[@]}" >&2
  fi
}

kelt_finish() {
  if [ "$kelt_failures" -ne 0 ]; then
    echo "$kelt_failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
