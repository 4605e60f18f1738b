#!/usr/bin/env bash
# The bundles and debug bundles of a clean checkout and of one elsewhere whose
# release folder and environment were poisoned (build.sh) are the same bytes.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

name=$(bundle_name "$first")
for zip in "$name.zip" "$name-debug.zip" "keltinst-$(project_version "$first")-linux-x86_64.tar.gz"; do
  for other in "$second_out"; do
    if [ ! -f "$first_out/$zip" ] || [ ! -f "$other/$zip" ]; then
      fail "$zip missing: $(ls "$first_out" "$other" | tr '\n' ' ')"
    elif cmp -s "$first_out/$zip" "$other/$zip"; then
      echo "ok: $zip is the same from $(basename "$other") ($(stat -c %s "$first_out/$zip") bytes)"
    else
      fail "$zip differs between $(basename "$first_out") and $(basename "$other")"
      # Which entries differ, to find what leaked into them.
      unpack "$first_out/$zip" "$work/diff/first"
      unpack "$other/$zip" "$work/diff/other"
      diff -rq "$work/diff/first" "$work/diff/other" >&2 || true
    fi
  done
done
finish
