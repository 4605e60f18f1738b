#!/usr/bin/env bash
# Reads the export table of the built DLL and checks it against keltinst.def and
# the module's table of exports: same names, same ordinals, nothing else.
# With --complete (as the test runs it), every export of the table must be in the DLL.
set -euo pipefail
dll=$1 def=$2 expected=$3 complete=${4:-}

actual=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '
  /^Ordinal Base/ { base = $3 }
  /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
  # Newer objdumps put "+base[ N]  hint" between the index and the name: the
  # name is always the last field.
  table && /^\t\[ *[0-9]+\] / { gsub(/[\[\]]/, " "); print $1 + base, $NF; next }
  table && !/^\t/ { table = 0 }' | sort -n)
listed=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\) *@ *\([0-9]*\).*/\2 \1/p' "$def" | sort -n)
table=$(grep -v '^#' "$expected" | sort -n)

fail=0
if [ "$actual" != "$listed" ]; then
  echo "FAIL: the DLL's exports differ from keltinst.def"
  diff <(echo "$listed") <(echo "$actual") | sed 's/^/    /' || true
  fail=1
fi
unknown=$(comm -23 <(echo "$listed" | sort) <(echo "$table" | sort))
if [ -n "$unknown" ]; then
  echo "FAIL: keltinst.def has entries that are not in the export table:"
  echo "$unknown" | sed 's/^/    /'
  fail=1
fi
if [ "$complete" == "--complete" ]; then
  missing=$(comm -13 <(echo "$actual" | sort) <(echo "$table" | sort))
  if [ -n "$missing" ]; then
    echo "FAIL: exports missing from the DLL:"
    echo "$missing" | sed 's/^/    /'
    fail=1
  fi
fi
[ "$fail" -eq 0 ] && echo "$(echo "$actual" | wc -l) exports at their ordinals"
exit "$fail"
