#!/usr/bin/env bash
# keltconform's report and what it says of itself and of its kit, in a prefix
# of its own: --version; --validate on the kit, which changes nothing in the
# prefix; --list --format json on the kit; and, in a small kit of two
# scenarios (report/*.scn) with its own SHA256SUMS and a module under test from
# outside it, the JUnit file (a failure entry per failed check, the run's
# properties, a skipped step beside checks that count), a module of another
# version (a warning, an error with --strict-version) and a modified kit
# (refused naming the file, run with --allow-modified and reported so).
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix scenario-report

# conform NAME KIT ARGS...: keltconform.exe of KIT with ARGS; its output
# (without CRs) in $work/NAME.out, its exit code in $rc.
conform() {
  local name=$1 kit=$2; shift 2
  rc=0
  wine "$kit/keltconform.exe" "$@" </dev/null >"$work/$name.raw" 2>&1 || rc=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
}
# expect_rc NAME WANT: the last run's exit code, its output shown when it is not WANT.
expect_rc() {
  if [ "$rc" == "$2" ]; then ok "$1: exit code $rc"; else fail "$1: exit code $rc, not $2"; sed 's/^/    /' "$work/$1.out" >&2; fi
}
has() {  # NAME PATTERN WHAT: the run's output has a line matching the extended PATTERN
  if grep -qE -- "$2" "$work/$1.out"; then ok "$1: $3"; else fail "$1: $3: no line like $2"; sed 's/^/    /' "$work/$1.out" >&2; fi
}

# --version: the project's version.
version=$(sed -n 's/^project(keltinst VERSION \([0-9.]*\) .*/\1/p' "$KELT_SOURCE/CMakeLists.txt")
conform version "$KELT_KIT" --version
expect_rc version 0
has version "^keltconform ${version//./\\.}\$" "names the kit's version $version"

# --validate changes nothing: the prefix's registry and files, its server
# ended before and after (which writes the registry out), are as before. Each
# value a line with its key; keys' times left out, and the date that Wine's
# display driver writes to its adapter's key at every start.
snapshot() {
  "$KELT_SOURCE/scripts/wine-prefix.sh" stop "$WINEPREFIX"
  wineserver -w 2>/dev/null || true
  local file
  for file in "$WINEPREFIX"/*.reg; do
    awk -v file="${file##*/}" '/^#time=/ || /^$/ { next }
      /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); next }
      { print file " " key " " $0 }' "$file"
  done | grep -v '{4D36E968-E325-11CE-BFC1-08002BE10318}\\\\0000\] "DriverDateData"=' | LC_ALL=C sort
  (cd "$WINEPREFIX" && find drive_c -printf '%P %y %s %T@\n' | LC_ALL=C sort)
}
snapshot >"$work/before.state"
conform validate "$KELT_KIT" --validate --work "$(winpath "$work/validate-work")"
after=$(snapshot)
expect_rc validate 0
has validate '^keltconform: the kit .* is valid: [0-9]+ scenarios' "says the kit is valid"
if [ "$after" == "$(cat "$work/before.state")" ]; then
  ok "validate: the prefix's registry and files are as before"
else
  fail "validate changed the prefix"
  diff "$work/before.state" <(echo "$after") | head -n 20 >&2 || true
fi
[ ! -e "$work/validate-work" ] || fail "validate made its work folder"

# --list --format json: valid JSON, a scenario for each file, each with what it touches.
conform list "$KELT_KIT" --list --format json
expect_rc list 0
scenarios=$(find "$KELT_KIT/scenarios" -name '*.scn' | wc -l)
if jq -e . "$work/list.out" >/dev/null; then ok "list: valid JSON"; else fail "list: not valid JSON"; fi
listed=$(jq '.scenarios | length' "$work/list.out" 2>/dev/null || echo 0)
[ "$listed" == "$scenarios" ] && ok "list: $listed scenarios" || fail "list: $listed scenarios, not $scenarios"
jq -e --arg v "$version" '.kit.version == $v and all(.scenarios[]; has("keys") and has("values") and has("folders")
    and has("services") and has("devices") and has("products"))' "$work/list.out" >/dev/null &&
  ok "list: the kit's version, and per scenario what it touches" || fail "list: members missing"
jq -e '[.scenarios[].keys[] | select(.view == 64 or .view == 32) | .key] | length > 0' "$work/list.out" >/dev/null &&
  ok "list: keys with their views" || fail "list: no key with its view"
jq -e '.scenarios[] | select(.name == "settings") | .products[0].productCode | test("^[{][0-9A-F-]{36}[}]$")' \
  "$work/list.out" >/dev/null && ok "list: the products' codes" || fail "list: no product code for settings"

# The small kit: the programs, the two scenarios, the packages' property
# declarations and their SHA256SUMS; the module under test lies outside it.
kit="$work/small kit"
mkdir -p "$kit/scenarios" "$kit/packages"
cp "$KELT_KIT/packages/properties.txt" "$kit/packages/"
cp "$KELT_KIT/keltconform.exe" "$KELT_KIT/kelthost.exe" "$KELT_KIT/keltinst.dll" "$kit/"
cp "$here"/report/*.scn "$kit/scenarios/"
bash "$here/write-kit-sums.sh" "$kit"
cp "$KELT_KIT/keltinst.dll" "$work/module under test.dll"
module=$(winpath "$work/module under test.dll")
report=$work/report.xml
conform report "$kit" --dll "$module" --work "$(winpath "$work/w")" --junit "$(winpath "$report")"
expect_rc report 1
has report "^keltconform $version: Wine's installer engine [0-9][^,]*, Windows [0-9.]+, module .*module under test\\.dll \\(file version $version\\)" \
  "the kit's and the module's version at the start"
has report '^2 scenarios: 1 passed, 1 failed, 0 skipped \(' "the summary line"
has report '^      and step 2 \(write-file .*\): text .*second <check> & wants.* \(line 8\)$' "the second failed check on the console"
if xmllint --noout "$report"; then ok "report: well-formed XML"; else fail "report: not well-formed"; fi
xml() {  # XPATH: its value in the report
  xmllint --xpath "$1" "$report" 2>/dev/null || true
}
expect() {  # WHAT WANT SEEN
  if [ "$2" == "$3" ]; then ok "report: $1"; else fail "report: $1: '$3', not '$2'"; fi
}
expect "a failure entry per failed check" 2 "$(xml 'count(//testcase[@name="report_checks"]/failure)')"
expect "the first names its step and line" 'step 2 (write-file ${Work}\seen.txt what was written): text' \
  "$(xml 'string(//testcase[@name="report_checks"]/failure[1]/@message)' | sed 's/ Z:.*//')"
expect "the second is the check on line 8" 1 \
  "$(xml 'count(//testcase[@name="report_checks"]/failure[2][contains(@message, "second <check> & wants") and contains(@message, "(line 8)")])')"
expect "each failure's text: step, check, expected, seen, log" 1 \
  "$(xml 'count(//testcase[@name="report_checks"]/failure[1][contains(., "expected: what the first check wants") and contains(., "seen: what was written") and contains(., "log: ")])')"
expect "the scenario ends after the step with the failed checks" 0 \
  "$(xml 'count(//failure[contains(@message, "later.txt")])')"
expect "a skipped step in the output of a scenario whose checks count" 'skipped: step 1 (write-file ${Work}\a.txt one): the fact that stops it under Wine' \
  "$(xml 'string(//testcase[@name="report_skips"]/system-out)' | head -n 1)"
expect "not skipped whole" 0 "$(xml 'count(//skipped)')"
expect "testsuite counts" "2 1 0 0" "$(xml 'concat(//testsuite/@tests, " ", //testsuite/@failures, " ", //testsuite/@errors, " ", //testsuite/@skipped)')"
[[ "$(xml 'string(//testsuite/@timestamp)')" =~ ^20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] &&
  ok "report: its timestamp" || fail "report: no timestamp"
[ -n "$(xml 'string(//testsuite/@hostname)')" ] && ok "report: the host's name" || fail "report: no host name"
property() {  # NAME: the property's value
  xml "string(//properties/property[@name=\"$1\"]/@value)"
}
expect "kit.version" "$version" "$(property kit.version)"
expect "kit.files" "as listed in SHA256SUMS" "$(property kit.files)"
expect "module.path" "$module" "$(property module.path)"
expect "module.sha256" "$(sha256sum <"$work/module under test.dll" | cut -d' ' -f1)" "$(property module.sha256)"
expect "module.version" "$version" "$(property module.version)"
expect "engine" "Wine's installer engine" "$(property engine)"
expect "engine.version" "$(wine --version | sed 's/^wine-//; s/ .*//')" "$(property engine.version)"
[[ "$(property windows.build)" =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] && ok "report: windows.build" || fail "report: windows.build '$(property windows.build)'"

# A module of another file version (the module with 12.4 in its version
# resource's fixed part): a warning, with --strict-version an error.
perl -0777 -pe 's/\xBD\x04\xEF\xFE(....)..../\xBD\x04\xEF\xFE${1}\x04\x00\x0C\x00/s' \
  "$KELT_KIT/keltinst.dll" >"$work/other.dll"
cmp -s "$KELT_KIT/keltinst.dll" "$work/other.dll" && fail "the module's version resource was not found"
other=$(winpath "$work/other.dll")
conform other "$kit" --dll "$other" --work "$(winpath "$work/w")" --only report_skips
expect_rc other 0
has other "^keltconform: warning: the module .*other\\.dll has the file version 12\\.4\\.[0-9]+\\.[0-9]+, the kit is $version" \
  "warns of another version"
conform strict "$kit" --dll "$other" --work "$(winpath "$work/w")" --only report_skips --strict-version
expect_rc strict 2
has strict "other\\.dll has the file version 12\\.4\\.[0-9]+\\.[0-9]+, the kit is $version \\(--strict-version\\)" \
  "refuses another version"

# A modified kit: refused, naming the file, before anything runs; a scenario
# added beside the listed ones too; with --allow-modified it runs, reported so.
echo "# changed" >>"$kit/scenarios/report_skips.scn"
conform modified "$kit" --dll "$module" --work "$(winpath "$work/w")" --only report_skips
expect_rc modified 2
has modified 'the kit is modified: .*scenarios\\report_skips\.scn: not the file SHA256SUMS lists' "names the changed scenario"
grep -q 'report_skips: 1/' "$work/modified.out" && fail "modified: a step ran"
cp "$kit/scenarios/report_checks.scn" "$kit/scenarios/added.scn"
conform added "$kit" --dll "$module" --work "$(winpath "$work/w")" --validate
expect_rc added 2
has added 'the kit is modified: .*scenarios\\added\.scn: not in SHA256SUMS' "names the added scenario"
rm "$kit/scenarios/added.scn"
conform allowed "$kit" --dll "$module" --work "$(winpath "$work/w")" --only report_skips --allow-modified \
  --junit "$(winpath "$work/allowed.xml")"
expect_rc allowed 0
report=$work/allowed.xml
[[ "$(property kit.files)" == "modified, run with --allow-modified: scenarios\\report_skips.scn: not the file"* ]] &&
  ok "allowed: the report names the modified file" || fail "allowed: kit.files is '$(property kit.files)'"

[ "$status" == 0 ] && echo "ok: the report, the versions, the dry run and the kit's check of its files"
exit "$status"
