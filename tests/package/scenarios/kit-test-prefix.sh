# Sourced by the kit's test scripts, after the variables of the package tests
# are checked. kit_test_prefix NAME gives the test a Wine prefix of its own,
# $KELT_PACKAGE_ROOT/prefixes/NAME (WINEPREFIX: copied from the package tests'
# template, its servers up, and stopped when the script exits) and an empty
# work folder, $work = $KELT_PACKAGE_ROOT/work/NAME. fail MESSAGE reports a case
# that failed and sets status to 1; ok MESSAGE reports one that passed.
# kit_copy_bare makes $kit = $work/kit, a copy of the kit without its own
# scenarios, for a test's scenarios of its own.
source "$KELT_SOURCE/scripts/wine-lib.sh"

kit_test_prefix() {
  export WINEPREFIX=$KELT_PACKAGE_ROOT/prefixes/$1 WINEDEBUG=-all
  work=$KELT_PACKAGE_ROOT/work/$1
  "$KELT_SOURCE/scripts/wine-prefix.sh" copy "$KELT_PREFIX_TEMPLATE" "$WINEPREFIX"
  "$KELT_SOURCE/scripts/wine-prefix.sh" ensure "$WINEPREFIX"
  trap '"$KELT_SOURCE/scripts/wine-prefix.sh" stop "$WINEPREFIX"' EXIT
  rm -rf "$work"
  mkdir -p "$work"
}

kit_copy_bare() {
  kit=$work/kit
  mkdir -p "$kit"
  cp -a "$KELT_KIT/." "$kit/"
  rm -f "$kit"/scenarios/*.scn
}

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
ok() {
  echo "ok: $*"
}
