#!/usr/bin/env bash
# Wine's desktop stays open for the whole of a kit run also while no program of
# the kit runs: a scenario that waits 2 s, launches an address through the
# desktop's shell from kelthost, starts nothing for 3 s, then waits for the
# shell's desktop window, passes in each of two runs, each with a fresh server
# (and so a desktop process started anew while the kit loads). In a prefix of
# its own and a copy of the kit with this test's scenario.
#
# With the kit's main thread alone on the desktop, the end of a thread of the
# desktop process made Wine's server close the desktop a second later: at the
# desktop process's start (its clipboard thread), or one second after kelthost
# had ended. The wait then failed after its 60 s (REGDB_E_CLASSNOTREG at every
# poll). With a kit that kept no second thread on the desktop, runs of this
# scenario failed so in 4 of 5 on a loaded machine.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix scenario-desktop-kept

kit_copy_bare
cat >"$kit/scenarios/quiet.scn" <<'EOF'
scenario quiet
about A launch through the desktop's shell from kelthost, 3 s without a program of the kit, then the desktop window
step wait 2
step host --property OpenNonElevatedURL=keltconform:kept MsiStartNonElevatedBrowser
step wait 3
step wait-desktop
EOF
# No handler is registered for the address: the launch reaches the desktop
# process and starts nothing.
printf 'kelthost.exe OpenNonElevatedURL url\n' >>"$kit/packages/properties.txt"
bash "$KELT_SOURCE/tests/package/scenarios/write-kit-sums.sh" "$kit"

runs=2
for ((run = 1; run <= runs; run++)); do
  # A fresh server: no desktop process runs before the kit's first window.
  "$KELT_SOURCE/scripts/wine-prefix.sh" stop "$WINEPREFIX"
  "$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$WINEPREFIX"
  out=$work/quiet-$run.out
  rc=0
  wine "$kit/keltconform.exe" --kit "$(winpath "$kit")" --work "$(winpath "$work/w$run")" --only quiet \
    </dev/null >"$out.raw" 2>&1 || rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  cat "$out"
  if [ "$rc" != 0 ]; then
    fail "run $run: exit code $rc, not 0"
    break
  fi
  grep -q '^PASS  quiet' "$out" || { fail "run $run: the scenario is not reported as passed"; break; }
  grep -q 'no second thread of the kit could be kept on the desktop' "$out" &&
    { fail "run $run: the kit kept no second thread on the desktop"; break; }
done
[ "$status" == 0 ] && ok "the desktop stayed open without a program of the kit in $runs runs"
exit "$status"
