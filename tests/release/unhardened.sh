#!/usr/bin/env bash
# A build whose compiles take back the optimisation, the stack protector or the
# fortifying (here: options added after them in the project's own CMake files)
# is refused before anything is built, with a line for each, and no bundle.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

echo 'add_compile_options(-O0 -fno-stack-protector -U_FORTIFY_SOURCE)' >>"$unhardened/cmake/hardening.cmake"
out=$work/unhardened-out
rm -rf "$out"
rc=0
(cd "$unhardened" && scripts/release.sh "$out") >"$out.log" 2>&1 || rc=$?
expect_eq "exit code" 1 "$rc"
for message in "optimisation -O0 instead of -O2" "-fno-stack-protector instead of -fstack-protector-strong" \
  "-U_FORTIFY_SOURCE instead of -D_FORTIFY_SOURCE=2" "release: the release build is not hardened as it must be: no bundle made"; do
  if grep -q -F -e "$message" "$out.log"; then echo "ok: says: $message"; else fail "no line [$message] in: $(cat "$out.log")"; fi
done
expect_eq "no bundle" "" "$(ls -A "$out" 2>/dev/null)"
expect_eq "nothing built" "" "$(ls "$unhardened/build/windows-release/bin" 2>/dev/null)"
finish
