#!/usr/bin/env bash
# What the package check's tests share: the sample as the project builds it and
# a package of another kind, in the test's work folder, and the helpers that
# make variants of the sample's built database (with msibuild) and check them.
source "$KELT_PACKAGE_LIB"

# The sample as the project builds it, and a package of another kind.
kelt_stage no_module.wxs
printf 'A package without keltinst.dll.\r\n' >"$KELT_WORK/readme.txt"
"$KELT_SOURCE/scripts/build-sample.sh" --bin "$KELT_BIN" "$KELT_WORK/sample.msi" >"$KELT_WORK/build.txt" 2>&1 || {
  cat "$KELT_WORK/build.txt" >&2
  exit 1
}
export KELT_CHECK_EXE=$KELT_BIN/keltcheck.exe

# check NAME.msi [--strict]: the check's output in NAME.out; prints its exit code.
check() {
  local msi=$KELT_WORK/$1; shift
  local rc=0
  "$KELT_SOURCE/scripts/check-package.sh" "$@" "$msi" >"${msi%.msi}.out" 2>&1 || rc=$?
  echo "$rc"
}

# variant_of BASE NAME QUERY...: BASE.msi with the queries run on a copy, NAME.msi.
variant_of() {
  local base=$1 name=$2; shift 2
  cp "$KELT_WORK/$base.msi" "$KELT_WORK/$name.msi"
  local query
  for query in "$@"; do
    msibuild "$KELT_WORK/$name.msi" -q "$query" || kelt_fail "$name: msibuild refused: $query"
  done
}
variant() { variant_of sample "$@"; }

# expect NAME CODE LINE...: the check of NAME.msi exits with CODE and prints a
# line that begins with each LINE; its error lines are exactly those expected.
expect() {
  local name=$1 code=$2; shift 2
  local rc line want_errors=0
  rc=$(check "$name.msi")
  kelt_expect_eq "$name: exit code" "$code" "$rc"
  for line in "$@"; do
    if awk -v want="$line" 'index($0, want) == 1 { found = 1 } END { exit !found }' "$KELT_WORK/$name.out"; then
      echo "ok: $name: [$line]"
    else
      kelt_fail "$name: no line beginning [$line]"
      sed 's/^/    have: /' "$KELT_WORK/$name.out" >&2
    fi
    [[ $line == error* ]] && want_errors=$((want_errors + 1))
  done
  kelt_expect_eq "$name: error lines" "$want_errors" "$(grep -c '^error ' "$KELT_WORK/$name.out" || true)"
}
