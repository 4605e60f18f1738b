#!/usr/bin/env bash
# check-coverage.sh FOLDER: every function of the injector's table that can fail
# (FOLDER/failable.list, written by module.faults_imports) is failed on purpose
# by at least one faults executable (FOLDER/NAME.txt, one function a line).
set -euo pipefail
folder=$1
[ -s "$folder/failable.list" ] || { echo "no list of the functions that can fail in $folder"; exit 1; }
shopt -s nullglob
runs=("$folder"/*.txt)
[ ${#runs[@]} -gt 0 ] || { echo "no faults executable wrote what it failed into $folder"; exit 1; }
sort -u "$folder/failable.list" >"$folder/failable.sorted"
cat "${runs[@]}" | tr -d '\r' | grep -v '^#' | sort -u >"$folder/failed.sorted"
# The first line of each: "# FAILED FAILABLE", the call sites of its main paths.
read -r sites_failed sites <<<"$(cat "${runs[@]}" | tr -d '\r' | awk '$1 == "#" { f += $2; n += $3 } END { print f + 0, n + 0 }')"
echo "faults coverage of the main paths: $sites_failed of $sites call sites failed on purpose"
missing=$(comm -23 "$folder/failable.sorted" "$folder/failed.sorted")
total=$(wc -l <"$folder/failable.sorted")
failed=$(comm -12 "$folder/failable.sorted" "$folder/failed.sorted" | wc -l)
echo "faults coverage of the import table: $failed of $total functions that can fail were failed on purpose (${#runs[@]} executables)"
if [ -n "$missing" ]; then
  echo "never failed on any export's path:"
  echo "$missing" | sed 's/^/  /'
  exit 1
fi
