#!/usr/bin/env bash
# The conformance kit of the first checkout's release, unpacked into a folder
# whose name holds a space and run under Wine: with the release's DLL every
# scenario passes (at least twelve, at most three skipped, each skip naming its
# fact); with a module whose exports exist and do nothing most scenarios fail,
# each naming its step; a run ended mid-scenario is put right by the next run.
# After each run the machine is as it was. The release's DLL runs the
# scenarios in balanced parts side by side, each part in a prefix of its own,
# beside the module that does nothing, which fails fast, in one more.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${KELT_BIN:?}" "${KELT_PREFIX_TEMPLATE:?}"

version=$(project_version "$first")
name=keltinst-$version-win64-conformance
root="$work/kit run"
rm -rf "$root"
unpack "$first_out/$name.zip" "$root"
kit="$root/$name"
kit_work="$root/w1"
if (cd "$kit" && sha256sum --quiet -c SHA256SUMS); then echo "ok: the kit's SHA256SUMS"; else fail "the kit's SHA256SUMS"; fi
if unzip -p "$first_out/keltinst-$version-win64.zip" "keltinst-$version-win64/keltinst.dll" | cmp -s - "$kit/keltinst.dll"; then
  echo "ok: the kit's keltinst.dll is the release's"
else
  fail "the kit's keltinst.dll is not the release's"
fi

# The kit's scenarios in balanced parts for the release's module: each
# scenario weighs its installer steps, which take most of its time, and four
# more for its set-up and clean-up (about a second), and 130 (what 30 s of installer steps weigh) for each removal run that
# overruns the removal's 30-second wait (the test service's mode "overrun"),
# and 13 for each 3 s its wait steps wait; the heaviest goes first, each into
# the part that weighs least so far.
parts=5
mapfile -t names < <(cd "$kit/scenarios" && ls -- *.scn | sed 's/\.scn$//')
[ "${#names[@]}" -ge "$parts" ] || parts=${#names[@]}
part_names=() load=()
for ((i = 0; i < parts; i++)); do part_names[i]="" load[i]=0; done
while read -r weight name; do
  least=0
  for ((i = 1; i < parts; i++)); do
    ((load[i] < load[least])) && least=$i
  done
  load[least]=$((load[least] + weight))
  part_names[least]+=" $name"
done < <(for name in "${names[@]}"; do
  steps=$(grep -cE '^step +(install|repair|upgrade|remove) ' "$kit/scenarios/$name.scn" || true)
  overruns=$(grep -cE '^step +write-file .*\.mode"? +overrun[[:space:]]*$' "$kit/scenarios/$name.scn" || true)
  waited=$(awk '$1 == "step" && $2 == "wait" && $3 ~ /^[0-9]+$/ { sum += $3 } END { print sum + 0 }' \
    "$kit/scenarios/$name.scn")
  echo "$((steps + 4 + 130 * overruns + 13 * waited / 3)) $name"
done | sort -k1,1nr -k2,2)
for ((i = 0; i < parts; i++)); do echo "part $((i + 1)) (weight ${load[i]}):${part_names[i]}"; done

# A prefix for each part, and one for the module that does nothing, so that
# all runs go side by side; the interrupted run follows in the first.
export WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
source "$KELT_SOURCE/scripts/wine-lib.sh"
prefixes=()
for ((i = 1; i <= parts; i++)); do prefixes+=("$root/prefix $i"); done
null_prefix="$root/null prefix"
prefixes+=("$null_prefix")
trap 'for prefix in "${prefixes[@]}"; do "$KELT_SOURCE/scripts/wine-prefix.sh" stop "$prefix"; done' EXIT
made=()
for prefix in "${prefixes[@]}"; do
  { "$KELT_SOURCE/scripts/wine-prefix.sh" copy "$KELT_PREFIX_TEMPLATE" "$prefix" &&
    "$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$prefix"; } &
  made+=($!)
done
for pid in "${made[@]}"; do
  wait "$pid"
done
layout=$KELT_SOURCE/scripts/fixed-layout.sh
export WINEPREFIX=${prefixes[0]}

# What the kit may change, in one text: services, product registration, the
# product's keys, the disk class, the sample's and the kit's device classes and
# root devices, the file server's parameters, the kit's own keys and scheme,
# Program Files, the drivers folder, the installer's cache and the temporary
# folders. Every key is listed, with its values: also an empty one, such as a
# container of the engine's registration or a product's key that a run made.
machine_state() {  # PREFIX
  local key batch="$1 state.cmd"
  export WINEPREFIX=$1
  # One cmd runs every query: a Wine process started from here costs far more
  # than one that Wine starts.
  {
    printf '@echo off\r\n'
    for key in 'HKLM\SYSTEM\CurrentControlSet\Services' \
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
      'HKLM\Software\Classes\Installer' \
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UserData' \
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UpgradeCodes' \
      'HKLM\SOFTWARE\Halvern' \
      'HKLM\SYSTEM\CurrentControlSet\Control\Class\{4d36e967-e325-11ce-bfc1-08002be10318}' \
      'HKLM\SYSTEM\CurrentControlSet\Control\Class\{7D3E2A10-5B4C-4E6F-9A81-0C2D3E4F5A6B}' \
      'HKLM\SYSTEM\CurrentControlSet\Control\Class\{8F2B6C1E-3A4D-4E5F-9B7A-1C2D3E4F5A6B}' \
      'HKLM\SYSTEM\CurrentControlSet\Enum\ROOT' \
      'HKLM\SYSTEM\KeltConform' 'HKLM\SOFTWARE\KeltConform' 'HKLM\SOFTWARE\KeltConform Journal' \
      'HKCU\Software\Classes\keltconform' 'HKLM\Software\Classes\keltconform' \
      'HKLM\SOFTWARE\Classes\CLSID\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}' \
      'HKLM\SOFTWARE\Classes\CLSID\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}'; do
      printf 'echo -- %s\r\nreg query "%s" /s\r\n' "$key" "$key"
    done
  } >"$batch"
  local rc=0 keys
  "$layout" wine cmd /c "$(winpath "$batch")" </dev/null >"$batch.out" 2>"$batch.err" || rc=$?
  # A dump that did not run whole differs from any other: say why beside the
  # difference, so that a reader sees a failed dump, not a changed machine.
  keys=$(grep -c '^echo -- ' "$batch")
  if [ "$(tr -d '\r' <"$batch.out" | grep -c '^-- ')" -ne "$keys" ]; then
    echo "machine_state: the registry dump of $1 did not run whole (cmd exit $rc):" >&2
    tail -n 5 "$batch.err" >&2 || true
  fi
  tr -d '\r' <"$batch.out" |
    awk '/^-- / || /^HKEY_/ || /^    / { print }' || true
  echo "-- files"
  # The installer's cache folder and the temporary folders hold the engine's
  # copies of the kit's packages and the module.
  (cd "$1/drive_c" && find "Program Files" windows/system32/drivers windows/KeltConform windows/Installer \
    windows/Temp users/*/AppData/Local/Temp 2>/dev/null | LC_ALL=C sort) || true
  # The whole prefix: the name of every key of its registry, as the server
  # writes it when it ends, and every file. Left out: the settings key that
  # Wine's console host makes when the first console program of a prefix runs
  # (HKCU\Console), and WinINet's own store (its index files and the empty
  # files that Wine's WinINet leaves in its cache folder for the addresses
  # fetched, of which no cache entry is left).
  echo "-- prefix keys"
  "$KELT_SOURCE/scripts/wine-prefix.sh" stop "$1" >/dev/null 2>&1 || true
  for file in system.reg user.reg; do
    grep -a '^\[' "$1/$file" | sed 's/\] [0-9]*$/]/' | grep -vx '\[Console\]' | LC_ALL=C sort
  done
  echo "-- prefix files"
  (cd "$1/drive_c" && find . | grep -vE '^\./users/[^/]+/AppData/Local/Microsoft/Windows/(INetCache|History|INetCookies)(/|$)' |
    LC_ALL=C sort) || true
}
expect_same_state() {  # NAME BEFORE AFTER: machine_state's texts
  if [ "$2" == "$3" ]; then
    echo "ok: $1: the machine is as it was"
  else
    fail "$1: the machine changed"
    diff <(echo "$2") <(echo "$3") | head -n 40 >&2 || true
  fi
}
# conform PREFIX OUT ARGS...: keltconform.exe of the kit in PREFIX, its output
# (without CRs) in OUT, its exit code in OUT.rc.
conform() {
  local prefix=$1 out=$2 rc=0; shift 2
  WINEPREFIX=$prefix "$layout" wine "$kit/keltconform.exe" --work "$(winpath "$kit_work")" "$@" </dev/null \
    >"$out.raw" 2>&1 || rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  echo "$rc" >"$out.rc"
}
# attribute NAME FILE: the value of NAME in the report's testsuite element.
attribute() {
  sed -n "s/.*<testsuite [^>]*$1=\"\\([0-9]*\\)\".*/\\1/p" "$2" | head -n 1
}

# Each prefix's state, taken side by side: STATE_DIR/N for the Nth prefix.
states() {  # STATE_DIR
  local i
  mkdir -p "$1"
  for i in "${!prefixes[@]}"; do
    machine_state "${prefixes[i]}" >"$1/$i" &
  done
  wait
}
states "$root/before"
before=$(cat "$root/before/0")

# 1. and 2., side by side: the release's module in its parts, and a module that
# does nothing.
cp "$KELT_BIN/null_keltinst.dll" "$root/null module.dll"
runs=()
for ((i = 0; i < parts; i++)); do
  mkdir -p "$root/w$((i + 1))"
  # shellcheck disable=SC2086 # the part's names are words of their own
  kit_work="$root/w$((i + 1))" conform "${prefixes[i]}" "$root/release$((i + 1)).out" \
    --junit "$(winpath "$root/report$((i + 1)).xml")" --only ${part_names[i]} &
  runs+=($!)
done
mkdir -p "$root/wn"
null_report=$root/null.xml
kit_work="$root/wn" conform "$null_prefix" "$root/null.out" --dll "$(winpath "$root/null module.dll")" \
  --junit "$(winpath "$null_report")" &
runs+=($!)
wait "${runs[@]}"
states "$root/after"

# 1. The release's module: every scenario passes, in every part.
# count PATTERN FILE: the lines of FILE that match the extended PATTERN, 0 without FILE.
count() {
  local n
  n=$(grep -cE "$1" "$2" 2>/dev/null || true)
  echo "${n:-0}"
}
tests=0 failed=0 skipped=0 facts=0 lines=0
for ((i = 1; i <= parts; i++)); do
  report=$root/report$i.xml
  rc=$(cat "$root/release$i.out.rc")
  expect_eq "exit code of part $i with the release's DLL" 0 "$rc"
  [ "$rc" == 0 ] || sed 's/^/    /' "$root/release$i.out" >&2
  n=$(attribute tests "$report") && tests=$((tests + ${n:-0}))
  n=$(attribute failures "$report") && failed=$((failed + ${n:-0}))
  n=$(attribute skipped "$report") && skipped=$((skipped + ${n:-0}))
  facts=$((facts + $(count '<skipped message="[^"]+"' "$report")))
  lines=$((lines + $(count '^(PASS|FAIL|SKIP)  [a-z_0-9-]+ \([0-9.]+ s\)' "$root/release$i.out")))
done
if [ "$tests" -ge 12 ]; then echo "ok: $tests scenarios"; else fail "only $tests scenarios in the reports"; fi
expect_eq "scenarios in the parts" "${#names[@]}" "$tests"
expect_eq "failed scenarios" 0 "$failed"
if [ "$skipped" -le 3 ]; then echo "ok: $skipped skipped"; else fail "$skipped scenarios skipped"; fi
expect_eq "skips that name their fact" "$skipped" "$facts"
expect_eq "a console line per scenario" "$tests" "$lines"
for ((i = 0; i < parts; i++)); do
  expect_same_state "after part $((i + 1)) with the release's DLL" "$(cat "$root/before/$i")" "$(cat "$root/after/$i")"
done

# 2. A module whose exports do nothing: most scenarios fail, each naming its step.
report=$null_report
expect_eq "exit code with a module that does nothing" 1 "$(cat "$root/null.out.rc")"
null_failed=$(attribute failures "$report")
null_tests=$(attribute tests "$report")
expect_eq "scenarios with a module that does nothing" "$tests" "$null_tests"
if [ $((${null_failed:-0} * 4)) -ge $((${null_tests:-0} * 3)) ]; then
  echo "ok: $null_failed of $null_tests scenarios failed"
else
  fail "only ${null_failed:-0} of ${null_tests:-0} scenarios failed with a module that does nothing"
  sed 's/^/    /' "$root/null.out" >&2
fi
# A failed scenario has a failure entry for each failed check of its step.
expect_eq "failed scenarios whose failures name their step" "$null_failed" \
  "$(xmllint --xpath 'count(//testcase[failure and not(failure[not(starts-with(@message, "step "))])])' "$report" 2>/dev/null)"
expect_same_state "after the run with a module that does nothing" "$(cat "$root/before/$parts")" "$(cat "$root/after/$parts")"

# 3. and 4., side by side: an interrupted run and the next one in the first
# prefix, and what stops a run before it starts (exit 2), and --list, each in
# another prefix with its own work folder.
usage=()
usage_run() {  # NAME N ARGS...: keltconform ARGS in the Nth prefix and its work folder
  local name=$1 n=$(($2 % ${#prefixes[@]})) folder; shift 2
  folder=$root/w$((n + 1))
  [ "$n" -lt "$parts" ] || folder=$root/wn
  kit_work=$folder conform "${prefixes[n]}" "$root/$name.out" "$@" &
  usage+=($!)
}
usage_run unknown 1 --only no_such_scenario
usage_run missing 2 --dll 'C:\no\such\keltinst.dll'
usage_run option 3 --frobnicate
usage_run list 4 --list

# 3. A run ended mid-install, then a new run in another work folder: the
# journal puts everything back, and nothing the killed run started runs on.
# engine_steps PREFIX: the processes of keltconform's engine steps in the prefix.
engine_steps() {
  local p
  for p in $(pgrep -f -- '--engine-step' || true); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$1" && echo "$p"
  done
  true
}
out=$root/interrupted.out
WINEPREFIX=${prefixes[0]} "$layout" wine "$kit/keltconform.exe" --work "$(winpath "$kit_work")" --only sample \
  </dev/null >"$out" 2>&1 &
pid=$!
# The upgrade, step 6: ended while its engine step runs.
for ((i = 0; i < 600; i++)); do
  grep -q 'sample: 6/' "$out" 2>/dev/null && [ -n "$(engine_steps "${prefixes[0]}")" ] && break
  sleep 0.1
done
[ -n "$(engine_steps "${prefixes[0]}")" ] || fail "the interrupted run's upgrade was not seen running"
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
for ((i = 0; i < 100; i++)); do
  [ -z "$(engine_steps "${prefixes[0]}")" ] && break
  sleep 0.1
done
expect_eq "engine steps of the killed run still running" "" "$(engine_steps "${prefixes[0]}")"
# journal_state PREFIX: whether the kit's machine-wide journal is there.
journal_state() {
  if WINEPREFIX=$1 "$layout" wine reg query 'HKLM\SOFTWARE\KeltConform Journal' /v Journal </dev/null >/dev/null 2>&1; then
    echo present
  else
    echo absent
  fi
}
if [ "$(journal_state "${prefixes[0]}")" == present ]; then
  echo "ok: the interrupted run left its journal"
else
  fail "no journal after the interrupted run: $(tr -d '\r' <"$out" | tail -n 3 | tr '\n' ' ')"
fi
mkdir -p "$root/w-after"
kit_work="$root/w-after" conform "${prefixes[0]}" "$root/after.out" --only squid
expect_eq "exit code of the run after the interrupted one" 0 "$(cat "$root/after.out.rc")"
if grep -q 'an earlier run was interrupted' "$root/after.out"; then
  echo "ok: the next run cleaned up first"
else
  fail "the next run did not clean up: $(tr '\n' ' ' <"$root/after.out")"
fi
expect_eq "journal after the cleanup" absent "$(journal_state "${prefixes[0]}")"
expect_same_state "after an interrupted run and the next one" "$before" "$(machine_state "${prefixes[0]}")"

# 4. What stops a run before it starts.
for pid in "${usage[@]}"; do
  wait "$pid"
done
expect_eq "an unknown scenario" 2 "$(cat "$root/unknown.out.rc")"
expect_eq "a module that does not exist" 2 "$(cat "$root/missing.out.rc")"
expect_eq "an unknown option" 2 "$(cat "$root/option.out.rc")"
expect_eq "--list" 0 "$(cat "$root/list.out.rc")"
expect_eq "--list names every scenario" "$tests" "$(count '^[a-z_0-9-]+  ' "$root/list.out")"
finish
