# Helpers of the release tests: sourced by each tests/release/*.sh.
# Environment from ctest: KELT_SOURCE (the checkout under test) and
# KELT_RELEASE_WORK (the tests' folder, shared between them).
set -euo pipefail

work=${KELT_RELEASE_WORK:?}
# checkouts.sh makes one clone of the sources for each release run (build.sh);
# the other tests read the first one's bundle.
first=$work/checkouts/a/keltinst
second=$work/checkouts/second/path/kelt-b
signer=$work/checkouts/signed/keltinst
unhardened=$work/checkouts/unhardened/keltinst
first_out=$work/first-out
second_out=$work/second-out
P=x86_64-w64-mingw32

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: expected [$2], got [$3]"; fi
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The version in the project() line of a checkout's top-level CMakeLists.txt.
project_version() {  # CHECKOUT
  sed -n 's/^project(keltinst VERSION \([0-9.]*\) .*/\1/p' "$1/CMakeLists.txt"
}

# unpack ZIP DIR: a fresh DIR holding the zip's entries.
unpack() {
  rm -rf "$2"
  mkdir -p "$2"
  unzip -q "$1" -d "$2"
}

# The bundle's name for a checkout.
bundle_name() {  # CHECKOUT
  echo "keltinst-$(project_version "$1")-win64"
}

# Little-endian fields of a file, as decimal numbers.
u16() { od -An -v -tu2 -j "$2" -N2 "$1" | tr -d ' '; }  # FILE OFFSET
u32() { od -An -v -tu4 -j "$2" -N4 "$1" | tr -d ' '; }  # FILE OFFSET

# own_prefix NAME: a Wine prefix of the test's own, copied from the template,
# as KELT_WINEPREFIX (for the package tests' helpers); its server ends with the test.
own_prefix() {
  KELT_WINEPREFIX=$work/prefixes/$1
  export KELT_WINEPREFIX
  "$KELT_SOURCE/scripts/wine-prefix.sh" copy "${KELT_PREFIX_TEMPLATE:?}" "$KELT_WINEPREFIX"
  trap '"$KELT_SOURCE/scripts/wine-prefix.sh" stop "$KELT_WINEPREFIX"' EXIT
}
