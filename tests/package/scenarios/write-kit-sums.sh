#!/usr/bin/env bash
# write-kit-sums.sh KIT: the kit folder's SHA256SUMS as the release's kit has
# it, of every file keltconform.exe checks before a run: its programs, the
# scenarios, packages and fixtures (and the README where there is one).
set -euo pipefail
cd "$1"
mapfile -t members < <(find . -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' -o -name README.md \) -printf '%P\n'
  find scenarios packages fixtures -type f)
printf '%s\n' "${members[@]}" | LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha256sum >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
