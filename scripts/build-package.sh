#!/usr/bin/env bash
# build-package.sh [-D NAME=VALUE]... [-I DIR]... -o OUT.msi SOURCE.wxs...
#
# Builds a 64-bit package with wixl and gives its rollback actions their type bits
# (correct-rollback-types.sh, which runs keltcheck --fix through
# check-package.sh: keltcheck for Linux, no Wine). Run it from the folder that holds the sources: wixl
# takes relative Source paths only. Without "-a x64" wixl would build an Intel
# package without a word, so this script always passes it.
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
"$here/correct-rollback-types.sh" "${options[@]}" "$out" "$@"
