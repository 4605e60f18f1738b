#!/usr/bin/env bash
# Prints the CodeView record of a PE image, by which debuggers find its PDB:
#
#   scripts/codeview-record.sh FILE     ->  KEY NAME
#
# KEY is the symbol store's folder name for the PDB (the GUID as 32 upper-case
# hex digits in its text order, then the age in hex), NAME the PDB's name in the
# record. Exits with 1 when the image has no such record (or is not a PE image).
set -euo pipefail
file=${1:?usage: scripts/codeview-record.sh FILE}
u16() { od -An -v -tu2 -j "$1" -N2 "$file" | tr -d ' '; }
u32() { od -An -v -tu4 -j "$1" -N4 "$file" | tr -d ' '; }
hex() { od -An -v -tx1 -j "$1" -N "$2" "$file" | tr -d ' \n' | tr a-f A-F; }
no() { echo "codeview-record: $file: $*" >&2; exit 1; }

size=$(stat -c %s "$file")
[ "$size" -ge 64 ] || no "not a PE image"
pe=$(u32 60)
[ $((pe + 24 + 112 + 7 * 8)) -le "$size" ] && [ "$(u32 "$pe")" = 17744 ] || no "not a PE image"
opt=$((pe + 24))
[ "$(u16 "$opt")" = 523 ] || no "not a 64-bit PE image"
# Data directory 6: the debug directory, found through the section that holds it.
rva=$(u32 $((opt + 112 + 6 * 8))) length=$(u32 $((opt + 112 + 6 * 8 + 4)))
[ "$rva" -gt 0 ] && [ "$length" -gt 0 ] || no "no debug directory"
count=$(u16 $((pe + 6)))
table=$((opt + $(u16 $((pe + 20)))))
offset=""
for ((i = 0; i < count; i++)); do
  s=$((table + 40 * i))
  va=$(u32 $((s + 12))) raw=$(u32 $((s + 16))) at=$(u32 $((s + 20)))
  if [ "$rva" -ge "$va" ] && [ $((rva + length)) -le $((va + raw)) ]; then
    offset=$((at + rva - va))
    break
  fi
done
[ -n "$offset" ] || no "the debug directory lies in no section"
# IMAGE_DEBUG_DIRECTORY entries of 28 bytes; type 2 is CodeView, whose data is
# "RSDS", the GUID (three little-endian fields, then eight bytes), the age and
# the PDB's name.
for ((e = 0; e < length / 28; e++)); do
  entry=$((offset + 28 * e))
  [ "$(u32 $((entry + 12)))" = 2 ] || continue
  data=$(u32 $((entry + 24))) bytes=$(u32 $((entry + 16)))
  [ "$bytes" -gt 24 ] && [ $((data + bytes)) -le "$size" ] || no "a CodeView record outside the file"
  [ "$(hex "$data" 4)" = 52534453 ] || no "a CodeView record that is not RSDS"
  g=$(hex $((data + 4)) 16)
  guid=${g:6:2}${g:4:2}${g:2:2}${g:0:2}${g:10:2}${g:8:2}${g:14:2}${g:12:2}${g:16:16}
  age=$(printf '%X' "$(u32 $((data + 20)))")
  name=$(dd if="$file" bs=1 skip=$((data + 24)) count=$((bytes - 24)) status=none | tr -d '\0')
  echo "$guid$age $name"
  exit 0
done
no "no CodeView record"
