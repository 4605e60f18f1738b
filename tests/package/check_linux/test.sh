#!/usr/bin/env bash
# test.sh PART PARTS PACKAGES: the kit's packages of this part (every PARTS-th,
# from the PART-th, in name order) checked by keltcheck for Linux and by
# keltcheck.exe under Wine, plain, --strict and --fix, each package as built and
# with every rollback action's type as wixl 0.101 writes it (2113: no rollback
# bits), and, in the first part, one whose other actions have other types, a
# text file, an empty file and a cut package.
# The two must print the same lines and exit with the same codes, and --fix
# must leave the same tables.
source "$KELT_PACKAGE_LIB"
part=${1:?} parts=${2:?} packages=${3:?}
linux=$KELT_BIN/keltcheck
windows=$KELT_BIN/keltcheck.exe
[ -x "$linux" ] || { kelt_fail "no keltcheck for Linux in $KELT_BIN"; kelt_finish; }

mapfile -t all < <(find "$packages" -maxdepth 1 -name '*.msi' -printf '%f\n' | LC_ALL=C sort)
[ "${#all[@]}" -gt 10 ] || kelt_fail "only ${#all[@]} packages in $packages"
cases=()
for ((i = part - 1; i < ${#all[@]}; i += parts)); do
  name=${all[$i]%.msi}
  cp "$packages/${all[$i]}" "$KELT_WORK/$name.msi"
  cases+=("$name")
  # As wixl 0.101 leaves the module's rollback actions: immediate, without their bits.
  cp "$packages/${all[$i]}" "$KELT_WORK/$name-old-wixl.msi"
  msibuild "$KELT_WORK/$name-old-wixl.msi" -q \
    "UPDATE CustomAction SET Type=2113 WHERE Type=3393" -q "UPDATE CustomAction SET Type=2049 WHERE Type=3329"
  cases+=("$name-old-wixl")
done
if [ "$part" = 1 ]; then
  # keltcheck for Linux sets rows one by one where other actions share the old
  # type of rollback actions (as in the kit's packages, old-wixl above), and all
  # rows of a type at once where every one is to be fixed: here the others'
  # types are moved out of the way first (2113 and 2049 with the asynchronous bit).
  cp "$packages/${all[0]}" "$KELT_WORK/whole-types.msi"
  msibuild "$KELT_WORK/whole-types.msi" -q "UPDATE CustomAction SET Type=2145 WHERE Type=2113" \
    -q "UPDATE CustomAction SET Type=2081 WHERE Type=2049" \
    -q "UPDATE CustomAction SET Type=2113 WHERE Type=3393" -q "UPDATE CustomAction SET Type=2049 WHERE Type=3329"
  cases+=(whole-types)
  printf 'not a package\r\n' >"$KELT_WORK/text.msi"
  : >"$KELT_WORK/empty.msi"
  head -c 4096 "$packages/${all[0]}" >"$KELT_WORK/cut.msi"
  cases+=(text empty cut)
fi

# run TOOL OUT ARG...: the tool's lines (CR LF as LF) in OUT, its exit code in OUT.rc.
run() {
  local tool=$1 out=$2 rc=0
  shift 2
  if [ "$tool" = linux ]; then
    "$linux" "$@" </dev/null >"$out.raw" 2>&1 || rc=$?
  else
    wine "$windows" "$@" </dev/null >"$out.raw" 2>&1 || rc=$?
  fi
  # Wine's own line about a missing 32-bit Wine is not keltcheck's.
  tr -d '\r' <"$out.raw" | grep -v -E '^(it looks like wine32|multiarch needs|execute "dpkg|apt-get install wine32)' >"$out" || true
  echo "$rc" >"$out.rc"
}
# tables MSI: every table of the package, exported, in a fixed order.
tables() {
  local table
  for table in $(msiinfo tables "$1" 2>/dev/null | tr -d '\r' | LC_ALL=C sort); do
    echo "== $table"
    msiinfo export "$1" "$table" 2>/dev/null | tr -d '\r'
  done
}
same() {  # WHAT FILE_A FILE_B
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    kelt_fail "$1 differ"
    diff "$2" "$3" | head -n 20 >&2 || true
  fi
}

verdicts=0 fixed=0
for name in "${cases[@]}"; do
  msi=$KELT_WORK/$name.msi
  for mode in plain --strict; do
    options=()
    [ "$mode" = plain ] || options=("$mode")
    run linux "$KELT_WORK/$name.$mode.linux" "${options[@]}" "$msi"
    run windows "$KELT_WORK/$name.$mode.windows" "${options[@]}" "$(winpath "$msi")"
    # keltcheck.exe names the file as it was given: the Windows form.
    sed -i "s|$(printf '%s' "$(winpath "$msi")" | sed 's/[\\.]/\\&/g')|$msi|g" "$KELT_WORK/$name.$mode.windows"
    same "$name $mode: lines" "$KELT_WORK/$name.$mode.windows" "$KELT_WORK/$name.$mode.linux"
    same "$name $mode: exit code $(cat "$KELT_WORK/$name.$mode.linux.rc")" \
      "$KELT_WORK/$name.$mode.windows.rc" "$KELT_WORK/$name.$mode.linux.rc"
    verdicts=$((verdicts + 1))
  done
  # --fix on a copy each; the copies then hold the same tables.
  cp "$msi" "$KELT_WORK/$name.fix-linux.msi"
  cp "$msi" "$KELT_WORK/$name.fix-windows.msi"
  run linux "$KELT_WORK/$name.fix.linux" --fix "$KELT_WORK/$name.fix-linux.msi"
  run windows "$KELT_WORK/$name.fix.windows" --fix "$(winpath "$KELT_WORK/$name.fix-windows.msi")"
  sed -i -e "s|$(printf '%s' "$(winpath "$KELT_WORK/$name.fix-windows.msi")" | sed 's/[\\.]/\\&/g')|FILE|g" \
    "$KELT_WORK/$name.fix.windows"
  sed -i -e "s|$KELT_WORK/$name.fix-linux.msi|FILE|g" "$KELT_WORK/$name.fix.linux"
  same "$name --fix: lines" "$KELT_WORK/$name.fix.windows" "$KELT_WORK/$name.fix.linux"
  same "$name --fix: exit code $(cat "$KELT_WORK/$name.fix.linux.rc")" \
    "$KELT_WORK/$name.fix.windows.rc" "$KELT_WORK/$name.fix.linux.rc"
  if grep -q '^fixed ' "$KELT_WORK/$name.fix.linux"; then
    fixed=$((fixed + 1))
    tables "$KELT_WORK/$name.fix-linux.msi" >"$KELT_WORK/$name.tables.linux"
    tables "$KELT_WORK/$name.fix-windows.msi" >"$KELT_WORK/$name.tables.windows"
    same "$name --fix: tables" "$KELT_WORK/$name.tables.windows" "$KELT_WORK/$name.tables.linux"
  else
    # Nothing to fix: neither tool writes the file.
    same "$name --fix: linux leaves the file" "$msi" "$KELT_WORK/$name.fix-linux.msi"
    same "$name --fix: windows leaves the file" "$msi" "$KELT_WORK/$name.fix-windows.msi"
  fi
done
echo "ok: ${#cases[@]} files, $verdicts verdicts, $fixed packages fixed"
[ "$fixed" -gt 0 ] || kelt_fail "no package of this part needed a fix: --fix was not compared"
kelt_finish
