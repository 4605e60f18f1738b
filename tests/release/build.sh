#!/usr/bin/env bash
# build.sh first|second: scripts/release.sh in that checkout. The second lies
# at another depth under another name, and its release folder is poisoned first:
# configured and partly built with flags that undo the optimisation, the stack
# protector and the fortifying, and release.sh runs with such flags in its
# environment. Its bundle must still be the same bytes as the first's
# (reproducible.sh compares them).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

case ${1:?usage: build.sh first|second} in
  first) checkout=$first out=$first_out ;;
  second) checkout=$second out=$second_out ;;
  *) echo "build.sh: unknown checkout $1" >&2; exit 2 ;;
esac
rm -rf "$out"
env=()
# The first checkout's release makes the conformance kit too (conformance.sh
# reads it); the other needs only the bundles that reproducible.sh compares.
options=()
[ "$1" = first ] || options=(--no-kit)
if [ "$1" = second ]; then
  bad="-O0 -U_FORTIFY_SOURCE -fno-stack-protector"
  if ! (cd "$checkout" && cmake --preset release -DCMAKE_C_FLAGS="$bad" -DCMAKE_CXX_FLAGS="$bad" \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g" -DKELT_WERROR=OFF &&
        cmake --build build/windows-release --target keltcore) >"$out.poison.log" 2>&1; then
    cat "$out.poison.log" >&2
    fail "the poisoned configuration could not be made"
    finish
  fi
  compiles=$(ninja -C "$checkout/build/windows-release" -t commands keltcore | grep -c -e ' -O0 .*-U_FORTIFY_SOURCE' || true)
  if [ "$compiles" -gt 0 ]; then echo "ok: $compiles compiles poisoned"; else fail "the poisoned configuration compiles with the clean flags"; fi
  env=(env "CFLAGS=$bad" "CXXFLAGS=$bad" "LDFLAGS=-Wl,--disable-dynamicbase" "CMAKE_BUILD_TYPE=Debug")
fi
if (cd "$checkout" && "${env[@]}" scripts/release.sh "${options[@]}" "$out") >"$out.log" 2>&1; then
  echo "ok: scripts/release.sh in $checkout"
else
  cat "$out.log" >&2
  fail "scripts/release.sh in $checkout"
fi
finish
