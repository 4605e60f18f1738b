#!/usr/bin/env bash
# The host scenarios where no window can be made (Wine without a display and
# without its null graphics driver): keltconform runs, the host entry points
# run, and the setup host's custom action steps, which need kelthost's window,
# and the steps that expect its restart prompt, are listed as skipped with the
# fact while the scenarios pass; exit 0. In a
# prefix of its own, copied from the package tests' template with the graphics
# driver taken away.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
unset DISPLAY WAYLAND_DISPLAY
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix scenario-no-window
# The template chooses the null driver; without it and without a display, no
# window can be made. The driver is read when the server starts.
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f </dev/null >/dev/null 2>&1
wineserver -k
out=$work/host.out
rc=0
wine "$KELT_KIT/keltconform.exe" --only host host_reboot --work "$(winpath "$work/work")" \
  --junit "$(winpath "$work/host.xml")" </dev/null >"$out" 2>&1 || rc=$?
output=$(tr -d '\r' <"$out")
echo "$output"

[ "$rc" == 0 ] || fail "exit code $rc, not 0"
grep -q '^keltconform: no window can be made here' <<<"$output" || fail "no line saying that no window can be made"
# The host entry points ran (steps 1 to 3), the custom actions did not.
for step in 1 2 3; do
  grep -q "^  host: $step/" <<<"$output" || fail "step $step did not run"
done
for step in 4 5; do
  grep -q "^  host: step $step (host .*) skipped: no window can be made here" <<<"$output" ||
    fail "step $step not skipped with its fact"
done
# A restart prompt needs a window too: the steps that expect one are skipped,
# the others (no prompt expected) run.
grep -q "^  host_reboot: step 1 (host .*) skipped: no window can be made here" <<<"$output" ||
  fail "host_reboot's step 1, which expects a restart prompt, not skipped with its fact"
grep -q "^  host_reboot: 2/" <<<"$output" || fail "host_reboot's step 2, which expects no prompt, did not run"
grep -q '^PASS  host_reboot (.*; skipped: step 1 (host ' <<<"$output" ||
  fail "host_reboot is not reported as passed with its skipped steps"
# The steps that ran count: the scenario passes, its skipped steps listed.
grep -q '^PASS  host (.*; skipped: step 4 (host .*no window can be made here' <<<"$output" ||
  fail "the scenario is not reported as passed with its skipped steps"
grep -q '<system-out>skipped: step 4 (host .*no window can be made here' "$work/host.xml" ||
  fail "the report's output does not list the skipped step with its fact"
grep -q '<skipped' "$work/host.xml" && fail "the report has the scenario skipped whole"
[ "$status" == 0 ] && echo "ok: without a window the host's custom action steps and expected restart prompts are skipped, the rest runs"
exit "$status"
