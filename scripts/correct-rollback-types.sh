#!/usr/bin/env bash
# correct-rollback-types.sh [-D NAME=VALUE]... [-I DIR]... PACKAGE.msi SOURCE.wxs...
#
# Gives every rollback and commit custom action of a wixl-built package the type
# bits its source declares. wixl 0.101 ignores Execute="rollback" and
# Execute="commit" and writes such an action as an immediate one, which then runs
# in every install at its place in the sequence and never during a rollback.
# Newer wixl versions and the WiX toolset write the bits themselves; then nothing
# is changed and the package file is not touched.
#
# The rollback actions of keltinst.dll (NAME.Rollback) are corrected by
# "keltcheck --fix" (keltcheck for Linux) through check-package.sh; what only the
# sources tell (commit actions, and rollback actions of other names or DLLs) is
# corrected here after it. The sources are preprocessed with the options given
# (the same -D and -I as for wixl, run from the same folder), so included files
# and variables count. After the correction, every declared rollback or commit
# action and every action whose name ends in ".Rollback" must carry its bits, or
# the script fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  echo "usage: correct-rollback-types.sh [-D NAME=VALUE]... [-I DIR]... PACKAGE.msi SOURCE.wxs..." >&2
  exit 2
}

preprocess=()
while [ $# -gt 0 ]; do
  case $1 in
    -D | -I) [ $# -ge 2 ] || usage; preprocess+=("$1" "$2"); shift 2 ;;
    -D* | -I*) preprocess+=("$1"); shift ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
package=$1; shift
[ -f "$package" ] || { echo "correct-rollback-types: no package $package" >&2; exit 2; }

# Custom action type bits (the CustomAction table's Type column).
in_script=$((0x400)) rollback=$((0x100)) commit=$((0x200)) no_impersonate=$((0x800))
execution_mask=$((in_script | rollback | commit))

# Declared actions: "Id Execute Impersonate" for each CustomAction whose source asks
# for rollback or commit execution. wixl -E writes each element on one line.
declared=$(
  for source in "$@"; do
    wixl -E "${preprocess[@]}" "$source" || { echo "correct-rollback-types: cannot preprocess $source" >&2; exit 1; }
  done | awk '
    /<CustomAction[ \t]/ {
      id = ""; execute = ""; impersonate = "yes"
      if (match($0, / Id="[^"]*"/)) id = substr($0, RSTART + 5, RLENGTH - 6)
      if (match($0, / Execute="[^"]*"/)) execute = substr($0, RSTART + 10, RLENGTH - 11)
      if (match($0, / Impersonate="[^"]*"/)) impersonate = substr($0, RSTART + 14, RLENGTH - 15)
      if (execute == "rollback" || execute == "commit") print id, execute, impersonate
    }'
)

# The package's CustomAction table: "Action Type", one row a line.
table_rows() {
  msiinfo export "$package" CustomAction | tr -d '\r' | awk -F'\t' 'NR > 3 { print $1, $2 }'
}
# The module's rollback actions first: keltcheck writes the package only when one
# needs it, and prints "fixed KELT005: NAME: type FROM -> TO" for each. Its exit
# code 1 (the check found something) is the package check's business, not the
# correction's.
changes=()
fix_out=$(mktemp)
trap 'rm -f "$fix_out"' EXIT
fix_rc=0
"$here/check-package.sh" --fix "$package" >"$fix_out" 2>&1 || fix_rc=$?
if [ "$fix_rc" -gt 1 ]; then
  cat "$fix_out" >&2
  echo "correct-rollback-types: keltcheck --fix failed on $package (exit code $fix_rc)" >&2
  exit 1
fi
while read -r _ _ id _ from _ to; do
  changes+=("${id%:} $from -> $to")
done < <(grep '^fixed KELT005: ' "$fix_out" || true)

rows=$(table_rows)
type_of() {
  awk -v name="$1" '$1 == name { print $2; found = 1 } END { if (!found) print "" }' <<<"$rows"
}

# What each declared action's type must hold.
wanted_bits() {  # EXECUTE IMPERSONATE
  local bits=$in_script
  if [ "$1" == rollback ]; then bits=$((bits | rollback)); else bits=$((bits | commit)); fi
  [ "$2" == no ] && bits=$((bits | no_impersonate))
  echo "$bits"
}

queries=()
status=0
while read -r id execute impersonate; do
  [ -n "$id" ] || continue
  # Action names go into SQL: only identifiers are accepted.
  if ! [[ $id =~ ^[A-Za-z_][A-Za-z0-9_.]*$ ]]; then
    echo "correct-rollback-types: $id: not an identifier, not corrected" >&2
    status=1
    continue
  fi
  type=$(type_of "$id")
  if [ -z "$type" ]; then
    echo "correct-rollback-types: $id: declared $execute but missing from the package's CustomAction table" >&2
    status=1
    continue
  fi
  bits=$(wanted_bits "$execute" "$impersonate")
  want=$(((type & ~execution_mask) | bits))
  if [ "$want" -ne "$type" ]; then
    queries+=("UPDATE CustomAction SET Type=$want WHERE Action='$id'")
    changes+=("$id $type -> $want")
  fi
done <<<"$declared"

if [ ${#queries[@]} -gt 0 ]; then
  for query in "${queries[@]}"; do
    msibuild "$package" -q "$query"
  done
  rows=$(table_rows)
fi

# Every declared action, and every action named as a rollback, must now carry its bits.
while read -r id execute impersonate; do
  [ -n "$id" ] || continue
  type=$(type_of "$id")
  [ -n "$type" ] || continue
  bits=$(wanted_bits "$execute" "$impersonate")
  if [ $((type & (execution_mask | bits))) -ne "$bits" ]; then
    echo "correct-rollback-types: $id: type $type lacks its $execute bits after the correction" >&2
    status=1
  fi
done <<<"$declared"
while read -r id type; do
  case $id in
    *.Rollback)
      if [ $((type & execution_mask)) -ne $((in_script | rollback)) ]; then
        echo "correct-rollback-types: $id: type $type is not a rollback action (declare it with Execute=\"rollback\")" >&2
        status=1
      fi ;;
  esac
done <<<"$rows"
[ "$status" -eq 0 ] || exit 1

count=$(grep -c . <<<"$declared" || true)
if [ ${#changes[@]} -eq 0 ]; then
  echo "rollback types: $count declared, all already right, package unchanged"
else
  echo "rollback types: $count declared, ${#changes[@]} corrected:"
  printf '  %s\n' "${changes[@]}"
fi
