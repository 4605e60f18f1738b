#!/usr/bin/env bash
# build-package.sh [-D NAME=VALUE]... [-I DIR]... -o OUT.msi SOURCE.wxs...
#
# Builds a 64-bit package with wixl and gives the rollback actions of the module
# and the actions of keltinst.wxs the execution bits that wixl 0.101 leaves out:
# keltcheck --fix through check-package.sh (keltcheck for Linux, no Wine), which
# prints a line for each action it fixed and a note naming the package's own
# actions whose bits it cannot know. The build fails when the package cannot be
# read or written; what the check finds is the package check's business. Run it
# from the folder that holds the sources: wixl takes relative Source paths only.
# Without "-a x64" wixl would build an Intel package without a word, so this
# script always passes it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  echo "usage: build-package.sh [-D NAME=VALUE]... [-I DIR]... -o OUT.msi SOURCE.wxs..." >&2
  exit 2
}

options=()
out=""
while [ $# -gt 0 ]; do
  case $1 in
    -D | -I) [ $# -ge 2 ] || usage; options+=("$1" "$2"); shift 2 ;;
    -D* | -I*) options+=("$1"); shift ;;
    -o) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ -n "$out" ] && [ $# -ge 1 ] || usage

rm -f "$out"
wixl -a x64 "${options[@]}" -o "$out" "$@"
rc=0
fixed=$("$here/check-package.sh" --fix "$out" 2>&1) || rc=$?
if [ "$rc" -gt 1 ]; then
  echo "$fixed" >&2
  echo "build-package.sh: keltcheck --fix failed on $out (exit code $rc)" >&2
  exit 1
fi
grep -E '^(fixed KELT[0-9]+|note): ' <<<"$fixed" || echo "execution bits: nothing to fix"
