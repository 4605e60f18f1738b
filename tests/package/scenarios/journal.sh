#!/usr/bin/env bash
# The kit's journal and what it saves, as keltconform runs them under Wine, in a
# prefix of its own and a copy of the kit with scenarios of this test:
# - a journal planted in the machine-wide place, or one that is cut or whose
#   checksum does not match, is refused (exit 2) and deletes nothing; a whole
#   one is put back by the next run, --restore does only that;
# - a touched key with a 2 MiB value and subkeys is as before after a scenario
#   that deletes one of its subkeys and adds values; a key over the bounds of
#   what the kit saves stops the scenario at its set-up, naming the key;
# - keys that the run made above a touched one go again;
# - a second run is kept out while one runs; a step over its time is ended;
#   a clean-up that cannot put everything back keeps the journal;
# - the component records that an interrupted run's installs wrote for the
#   kit's product go, and only those.
# journal.sh saved runs the first three and the last, journal.sh runs the
# other two, each in a prefix of its own, so that the two can run side by side.
set -euo pipefail
: "${KELT_KIT:?}" "${KELT_BIN:?}" "${KELT_SOURCE:?}" "${KELT_PACKAGE_ROOT:?}" "${KELT_PREFIX_TEMPLATE:?}"
part=${1:?journal.sh saved|runs}
case $part in saved | runs) ;; *) echo "journal.sh: no part $part" >&2; exit 2 ;; esac
source "$KELT_SOURCE/tests/package/scenarios/kit-test-prefix.sh"
kit_test_prefix "scenario-journal-$part"


# The kit with this test's scenarios beside its own.
kit_copy_bare
cat >"$kit/scenarios/touched.scn" <<'EOF'
scenario touched
about A touched key's subkey deleted, values added: all of it comes back
touch key 64 HKLM\SOFTWARE\KeltConform\Touched
step del-key 64 HKLM\SOFTWARE\KeltConform\Touched\Sub
  key 64 HKLM\SOFTWARE\KeltConform\Touched\Sub absent
step set-reg 64 HKLM\SOFTWARE\KeltConform\Touched\New Name sz x
step set-reg 64 HKLM\SOFTWARE\KeltConform\Touched Big sz small
EOF
cat >"$kit/scenarios/made.scn" <<'EOF'
scenario made
about A key two levels below keys that are not there
touch key 64 HKLM\SOFTWARE\KeltConform\Made\Deeper
step set-reg 64 HKLM\SOFTWARE\KeltConform\Made\Deeper Name sz x
EOF
# Both are held at their wait-file until this test creates "go" in their work
# folder, however slowly the machine answers meanwhile.
cat >"$kit/scenarios/slow.scn" <<'EOF'
scenario slow
about A run held until the test lets it go on
step wait-file "${Work}\go"
  timeout 100
EOF
cat >"$kit/scenarios/lock.scn" <<'EOF'
scenario lock
about A folder the run made, which its clean-up cannot delete while a program in it runs
touch folder "${ProgramFiles}\KeltLocked"
step write-file "${ProgramFiles}\KeltLocked\a.txt" x
step wait-file "${Work}\go"
  timeout 100
EOF
cat >"$kit/scenarios/hung.scn" <<'EOF'
scenario hung
about A step over its own time
step wait 60
  timeout 2
EOF
cat >"$kit/scenarios/unheld.scn" <<'EOF'
scenario unheld
about A wait for a file that no one creates
step wait-file "${Work}\go"
  timeout 2
EOF

# The kit's check of its own files finds what this test put in.
bash "$KELT_SOURCE/tests/package/scenarios/write-kit-sums.sh" "$kit"

# conform OUT ARGS...: keltconform of the test's kit; output in OUT, exit code echoed.
conform() {
  local out=$1 rc=0
  shift
  wine "$kit/keltconform.exe" --kit "$(winpath "$kit")" --work "$(winpath "$work/w")" "$@" </dev/null >"$out.raw" 2>&1 ||
    rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  echo "$rc"
}
reg_query() { wine reg query "$@" </dev/null >/dev/null 2>&1; }
journal_key='HKLM\SOFTWARE\KeltConform Journal'

# A text's UTF-16 code units in hex, as the journal writes its strings.
hex16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -v -tx1 | tr -d ' \n'; }
# plant BODY [END]: the journal "keltconform journal 2", BODY's lines and an end
# line (END, else the right count and MD5), written where the kit keeps it.
plant() {
  local body="keltconform journal 2"$'\n'"$1" end
  end=${2-$(printf 'end\t%s\t%s' "$(printf '%s' "$body" | grep -c '')" "$(printf '%s' "$body" | md5sum | cut -d' ' -f1)")}
  local text=$body$end$'\n'
  [ "${2-x}" != "" ] || text=$body
  wine reg add "$journal_key" /v Journal /t REG_BINARY /d "$(printf '%s' "$text" | od -An -v -tx1 | tr -d ' \n')" /f \
    </dev/null >/dev/null 2>&1
}

# until_line TEXT FILE: waits, at most 100 s, until FILE holds TEXT; false if not.
until_line() {
  local _
  for _ in $(seq 1 1000); do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

if [ "$part" == saved ]; then
# 1. Planted, cut and forged journals, and one whose key others may change:
# refused whole, nothing deleted. The
# victims: a folder outside the kit's bounds, and a key and a folder inside them.
mkdir -p "$WINEPREFIX/drive_c/kelt-victim" "$WINEPREFIX/drive_c/Program Files/KeltPlanted"
echo keep >"$WINEPREFIX/drive_c/kelt-victim/keep.txt"
echo keep >"$WINEPREFIX/drive_c/Program Files/KeltPlanted/keep.txt"
wine reg add 'HKLM\SOFTWARE\KeltConform\Planted' /v Keep /d x /f </dev/null >/dev/null 2>&1
outside=$(printf 'folder\t%s\tabsent\t0' "$(hex16 'C:\kelt-victim')")
inside=$(printf 'folder\t%s\tabsent\t0\nkey\t64\t%s\tabsent\t0' "$(hex16 'C:\Program Files\KeltPlanted')" \
  "$(hex16 'HKLM\SOFTWARE\KeltConform\Planted')")
# refused NAME MESSAGE: the planted journal refused with MESSAGE, nothing deleted.
refused() {
  local rc
  rc=$(conform "$work/$1.out" --only touched)
  [ "$rc" == 2 ] || fail "$1 journal: exit $rc, not 2"
  grep -q -- "$2" "$work/$1.out" || fail "$1 journal: no line saying \"$2\": $(cat "$work/$1.out")"
  [ -f "$WINEPREFIX/drive_c/kelt-victim/keep.txt" ] && [ -f "$WINEPREFIX/drive_c/Program Files/KeltPlanted/keep.txt" ] &&
    reg_query 'HKLM\SOFTWARE\KeltConform\Planted' /v Keep || fail "$1 journal: something was deleted"
  reg_query "$journal_key" /v Journal || fail "$1 journal: the refused journal is gone"
  if [ "$status" == 0 ]; then ok "a $1 journal is refused and deletes nothing"; fi
}
plant "$outside"$'\n'
refused outside "names what is not the kit's"
plant "$inside"$'\n' ""
refused cut "the journal is cut"
plant "$inside"$'\n' $'end\t3\t00000000000000000000000000000000'
refused forged "checksum does not match"
# key_access KEY SDDL: the key's owner and access list set.
key_access() { wine "$KELT_BIN/key_access.exe" "$1" "$2" </dev/null >/dev/null 2>&1; }
plant "$inside"$'\n'
key_access 'SOFTWARE\KeltConform Journal' 'O:BAD:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KW;;;WD)' || fail "key_access failed"
refused "writable" "may be changed by S-1-1-0, not only by Administrators and SYSTEM"
key_access 'SOFTWARE\KeltConform Journal' 'O:WDD:P(A;;KA;;;BA)(A;;KA;;;SY)' || fail "key_access failed"
refused "foreign-owned" "is owned by S-1-1-0, not by Administrators or SYSTEM"
key_access 'SOFTWARE\KeltConform Journal' 'O:BAD:P(A;;KA;;;BA)(A;;KA;;;SY)' || fail "key_access failed"
# A whole one that names only what is the kit's is put back, by --restore alone.
plant "$inside"$'\n'
rc=$(conform "$work/restore.out" --restore)
[ "$rc" == 0 ] || fail "--restore: exit $rc: $(cat "$work/restore.out")"
[ ! -e "$WINEPREFIX/drive_c/Program Files/KeltPlanted" ] || fail "--restore left the folder that was not there"
! reg_query 'HKLM\SOFTWARE\KeltConform\Planted' || fail "--restore left the key that was not there"
! reg_query "$journal_key" || fail "--restore left its journal"
grep -q 'SCENARIO\|PASS\|FAIL' "$work/restore.out" && fail "--restore ran scenarios"
rc=$(conform "$work/restore-none.out" --restore)
[ "$rc" == 0 ] && grep -q 'nothing to put back' "$work/restore-none.out" || fail "--restore without a journal: exit $rc"
if [ "$status" == 0 ]; then ok "a whole journal is put back by --restore, which runs nothing else"; fi
rm -rf "$WINEPREFIX/drive_c/kelt-victim"
wine reg delete 'HKLM\SOFTWARE\KeltConform' /f </dev/null >/dev/null 2>&1 || true

# 2. Keys the run made above a touched one go again.
rc=$(conform "$work/made.out" --only made)
[ "$rc" == 0 ] || fail "made: exit $rc: $(cat "$work/made.out")"
! reg_query 'HKLM\SOFTWARE\KeltConform' || fail "made: HKLM\\SOFTWARE\\KeltConform is left, which the run made"
if [ "$status" == 0 ]; then ok "the keys a run made above a touched one are gone after it"; fi

# 3. A touched key with a 2 MiB value and subkeys, as before after the run.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeltConform\\Touched]\r\n'
  printf '"Big"=hex:'
  head -c 2097152 /dev/zero | tr '\0' '\253' | od -An -v -tx1 | sed 's/^ //; s/ /,/g; s/$/,\\/' | sed '$ s/,\\$//' |
    sed '2,$ s/^/  /'
  printf '\r\n"Dword"=dword:0000002a\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeltConform\\Touched\\Sub]\r\n"Kept"="in the subkey"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeltConform\\Touched\\Sub\\Deeper]\r\n@="default"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeltConform\\Wide]\r\n'
  for i in $(seq 1 300); do printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\KeltConform\\Wide\\k%s]\r\n' "$i"; done
} >"$work/touched.reg"
wine regedit /s "$(winpath "$work/touched.reg")" </dev/null >/dev/null 2>&1
export_key() { rm -f "$2" && wine reg export "$1" "$(winpath "$2")" /y </dev/null >/dev/null 2>&1; }
export_key 'HKLM\SOFTWARE\KeltConform\Touched' "$work/before.reg"
[ "$(stat -c %s "$work/before.reg" 2>/dev/null || echo 0)" -gt 4000000 ] || fail "the 2 MiB value was not imported"
rc=$(conform "$work/touched.out" --only touched)
[ "$rc" == 0 ] || fail "touched: exit $rc: $(cat "$work/touched.out")"
export_key 'HKLM\SOFTWARE\KeltConform\Touched' "$work/after.reg"
cmp -s "$work/before.reg" "$work/after.reg" || fail "touched: the key is not as before: $(diff "$work/before.reg" "$work/after.reg" | head -c 600)"
if [ "$status" == 0 ]; then ok "a touched key with a 2 MiB value and a deleted subkey is as before after the run"; fi

# 4. A key over the bounds of what the kit saves: the set-up stops, naming it.
sed 's/\\Touched/\\Wide/g; s/scenario touched/scenario wide/' "$kit/scenarios/touched.scn" >"$kit/scenarios/wide.scn"
bash "$KELT_SOURCE/tests/package/scenarios/write-kit-sums.sh" "$kit"
export_key 'HKLM\SOFTWARE\KeltConform\Wide' "$work/wide-before.reg"
rc=$(conform "$work/wide.out" --only wide)
[ "$rc" == 1 ] || fail "wide: exit $rc, not 1"
grep -q 'set-up: save key HKLM\\SOFTWARE\\KeltConform\\Wide' "$work/wide.out" && grep -q 'more than 256 keys' "$work/wide.out" ||
  fail "wide: the failure does not name the key and the bound: $(cat "$work/wide.out")"
export_key 'HKLM\SOFTWARE\KeltConform\Wide' "$work/wide-after.reg"
cmp -s "$work/wide-before.reg" "$work/wide-after.reg" || fail "wide: the key changed"
if [ "$status" == 0 ]; then ok "a key over the bounds stops the set-up, naming it, and is left as it was"; fi

# 5. A run ended after the engine wrote a product's component records and
# before it registered the product (a major upgrade removes the old version in
# between): the journal names the product and the component keys that were not
# there. The next run deletes the product's values from those keys, and the
# keys once empty; another product's value stays, and so does the product's
# value in a component key the journal does not name.
code=$(msiinfo export "$kit/packages/sample-12.6.0.msi" Property | tr -d '\r' |
  awk -F'\t' '$1 == "ProductCode" { print toupper($2) }')
[ -n "$code" ] || fail "no product code in the kit's sample-12.6.0.msi"
# packed CODE: the product code as the engine names its values.
packed() {
  local h=${1//[\{\}-]/} out i
  out=$(rev <<<"${h:0:8}")$(rev <<<"${h:8:4}")$(rev <<<"${h:12:4}")
  for ((i = 16; i < 32; i += 2)); do out+=${h:i+1:1}${h:i:1}; done
  echo "$out"
}
components='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Components'
own=$components\\0A1B2C3D4E5F60718293A4B5C6D7E8F9
shared=$components\\1A1B2C3D4E5F60718293A4B5C6D7E8F9
unnamed=$components\\2A1B2C3D4E5F60718293A4B5C6D7E8F9
other=$(packed '{5B0C7E21-9D3A-4F68-8E15-2C4A6B8D0F13}')
for key in "$own" "$shared" "$unnamed"; do
  wine reg add "$key" /v "$(packed "$code")" /d 'C:\Program Files\KeltComponent\file.txt' /f </dev/null >/dev/null 2>&1 ||
    fail "components: $key could not be written"
done
wine reg add "$shared" /v "$other" /d 'C:\Other\file.txt' /f </dev/null >/dev/null 2>&1 ||
  fail "components: $shared could not be written"
plant "$(printf 'product\t%s\nemptykey\t64\t%s\nemptykey\t64\t%s' "$(hex16 "$code")" "$(hex16 "$own")" \
  "$(hex16 "$shared")")"$'\n'
rc=$(conform "$work/components.out" --restore)
[ "$rc" == 0 ] || fail "components: --restore: exit $rc: $(cat "$work/components.out")"
! reg_query "$own" || fail "components: the key that held only the kit's product's value is left"
! reg_query "$shared" /v "$(packed "$code")" || fail "components: the kit's product's value is left beside another's"
reg_query "$shared" /v "$other" || fail "components: another product's value was deleted"
reg_query "$unnamed" /v "$(packed "$code")" || fail "components: a value in a key the journal does not name was deleted"
! reg_query "$journal_key" || fail "components: the journal is left"
if [ "$status" == 0 ]; then
  ok "an interrupted run's component records of the kit's product go, and nothing the journal does not prove"
fi
for key in "$shared" "$unnamed"; do wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true; done
fi
[ "$part" == runs ] || exit "$status"

# 6. One run at a time; a step over its time is ended. The first run is held
# in its scenario, with the lock, until the second one has been refused.
conform "$work/slow.out" --only slow >"$work/slow.rc" &
first=$!
if until_line 'slow: 1/1' "$work/slow.out.raw"; then
  rc=$(conform "$work/second.out" --only hung)
  [ "$rc" == 2 ] && grep -q 'another run of keltconform holds the lock' "$work/second.out" ||
    fail "a second run beside the first: exit $rc: $(cat "$work/second.out")"
else
  fail "the first run did not reach its scenario within 100 s: $(tr -d '\r' <"$work/slow.out.raw")"
fi
: >"$work/w/slow/go" || true
wait "$first"
[ "$(cat "$work/slow.rc")" == 0 ] || fail "the first run: exit $(cat "$work/slow.rc"): $(cat "$work/slow.out")"
rc=$(conform "$work/hung.out" --only hung unheld)
[ "$rc" == 1 ] && grep -q 'FAIL  hung ' "$work/hung.out" && grep -q 'FAIL  unheld .*wait-file' "$work/hung.out" &&
  [ "$(grep -c 'still waiting after 2 s' "$work/hung.out")" == 2 ] || fail "hung: exit $rc: $(cat "$work/hung.out")"
if [ "$status" == 0 ]; then ok "a second run is kept out while one runs; a step over its time is ended and fails"; fi

# 7. A clean-up that cannot put everything back: the journal stays, the run
# stops, and the scenarios after it are reported as not run.
locked="$WINEPREFIX/drive_c/Program Files/KeltLocked"
conform "$work/lock.out" --only lock made --junit "$(winpath "$work/lock.xml")" >"$work/lock.rc" &
run=$!
until_line 'lock: 2/2' "$work/lock.out.raw" || fail "lock: the run did not reach its wait within 100 s"
# A program that runs from the folder cannot be deleted while it runs: the
# kit's loopback server, started from there by this test, past the scenario's
# clean-up (it ends when its port file is deleted, else after 150 s). The run
# goes on once it listens.
cp "$kit/fixtures/loopback_http_server.exe" "$locked/holder.exe"
wine "C:\\Program Files\\KeltLocked\\holder.exe" 200 "$(winpath "$work/holder-port.txt")" \
  "$(winpath "$work/holder-requests.txt")" 150 </dev/null >/dev/null 2>&1 &
holder=$!
until_line '[0-9]' "$work/holder-port.txt" || fail "lock: the holder did not listen within 100 s"
: >"$work/w/lock/go" || true
wait "$run"
rm -f "$work/holder-port.txt"
wait "$holder" || true
[ "$(cat "$work/lock.rc")" == 1 ] || fail "lock: exit $(cat "$work/lock.rc"), not 1: $(cat "$work/lock.out")"
grep -q 'FAIL  lock .*clean-up' "$work/lock.out" || fail "lock: the clean-up's failure is not reported: $(cat "$work/lock.out")"
grep -q '<testcase classname="keltconform" name="made"' "$work/lock.xml" &&
  grep -q '<error message="not run: the clean-up of lock could not put everything back' "$work/lock.xml" ||
  fail "lock: the scenario after it is not reported as not run: $(cat "$work/lock.xml")"
reg_query "$journal_key" /v Journal || fail "lock: the journal is gone"
rc=$(conform "$work/lock-restore.out" --restore)
[ "$rc" == 0 ] && [ ! -e "$locked" ] || fail "lock: --restore after the holder ended: exit $rc, folder $(ls -d "$locked" 2>/dev/null)"
if [ "$status" == 0 ]; then ok "a failed clean-up keeps the journal and reports the scenarios after it as not run"; fi
exit "$status"
