#!/usr/bin/env bash
# check-kit-package.sh PACKAGE.msi: the package check of a package of the kit
# finds no error in it, and no warning but of the rules that KELT_CHECK_ALLOW
# names (what a package leaves out on purpose: a rollback, a guard).
# KELT_CHECK names the package check's keltcheck for Linux.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
msi=$1
log=$msi.check.txt
"$root/scripts/check-package.sh" "$msi" >"$log" 2>&1 || {
  cat "$log" >&2
  echo "the package check found an error in $(basename "$msi")" >&2
  exit 1
}
unexpected=$(awk -v allow=" ${KELT_CHECK_ALLOW:-} " \
  '$1 == "warning" { rule = $2; sub(/:$/, "", rule); if (index(allow, " " rule " ") == 0) print }' "$log")
if [ -n "$unexpected" ]; then
  echo "$unexpected" >&2
  echo "the package check warns of rules that $(basename "$msi") does not leave out on purpose" >&2
  exit 1
fi
rm -f "$log"
