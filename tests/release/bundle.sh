#!/usr/bin/env bash
# What the bundle of the first checkout holds, read from the files themselves:
# its members and their checksums, the binaries' PE headers (64-bit, ASLR with
# high entropy, DEP, relocations, the commit's time), no debug sections but a
# .gnu_debuglink to a debug file that addr2line follows back to a source line,
# the stack protector built in and the fortifying flags in every compile, the
# version resources, a README that speaks of the bundle alone (its command
# builds the sample's service from the bundle's source alone),
# no DLL beside the system's, and no path of the checkout anywhere; the PDBs
# in the debug bundle's symbol store, each the one its binary's CodeView record
# names, naming the DLL's exports and each program's entry point.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

version=$(project_version "$first")
name=keltinst-$version-win64
unpacked=$work/bundle
unpack "$first_out/$name.zip" "$unpacked"
unzip -q "$first_out/$name-debug.zip" -d "$unpacked"
dir=$unpacked/$name
epoch=$(git -C "$first" log -1 --format=%ct)

members=(README.md SHA256SUMS docs/actions.md include/keltinst.h keltcheck.exe kelthost.exe keltinst.dll keltinst.wxs
  lib/keltinst.lib lib/libkeltinst.dll.a)
sample_files=$(cd "$first/packaging/sample" && find . -type f ! -name CMakeLists.txt -printf '%P\n' | LC_ALL=C sort)
while read -r file; do members+=("sample/$file"); done <<<"$sample_files"
members+=(sample/VorlixSampleService.exe)
expect_eq "bundle members" "$(printf "$name/%s\n" "${members[@]}" | LC_ALL=C sort)" "$(unzip -Z1 "$first_out/$name.zip")"
expect_eq "debug bundle members" \
  "$name/keltcheck.exe.debug $name/kelthost.exe.debug $name/keltinst.dll.debug $name/sample/VorlixSampleService.exe.debug" \
  "$(unzip -Z1 "$first_out/$name-debug.zip" | grep -v "^$name/symbols/" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "debug bundle's symbol store: one PDB of each binary" \
  "keltcheck.pdb keltconform.pdb kelthost.pdb keltinst.pdb VorlixSampleService.pdb" \
  "$(unzip -Z1 "$first_out/$name-debug.zip" | sed -n "s|^$name/symbols/\([^/]*\)/[0-9A-F]*/\1\$|\1|p" | LC_ALL=C sort -f | tr '\n' ' ' | sed 's/ $//')"
if (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then echo "ok: SHA256SUMS"; else fail "SHA256SUMS does not match the members"; fi
expect_eq "SHA256SUMS names every other member" "$(printf '%s\n' "${members[@]}" | grep -v -x SHA256SUMS | LC_ALL=C sort)" \
  "$(awk '{ print $2 }' "$dir/SHA256SUMS")"
sources=(keltinst.wxs:packaging/keltinst.wxs docs/actions.md:docs/actions.md include/keltinst.h:packaging/include/keltinst.h)
while read -r file; do sources+=("sample/$file:packaging/sample/$file"); done <<<"$sample_files"
for pair in "${sources[@]}"; do
  if cmp -s "$dir/${pair%%:*}" "$first/${pair#*:}"; then echo "ok: ${pair%%:*} as in the sources"; else fail "${pair%%:*} differs from ${pair#*:}"; fi
done
# The README speaks of the bundle: the two lines that build the sample from it,
# the WiX toolset's schema, and no path of the sources.
readme=$dir/README.md
for line in "    cd sample && wixl -a x64 -I .. -D KeltinstDll=../keltinst.dll -D ServiceExe=VorlixSampleService.exe -o ../sample.msi product.wxs" \
  "    cd .. && wine keltcheck.exe --fix sample.msi"; do
  if grep -q -x -F -e "$line" "$readme"; then echo "ok: README.md: [$line]"; else fail "README.md lacks the line [$line]"; fi
done
if grep -q 'WiX toolset (v3' "$readme"; then echo "ok: README.md names the WiX toolset v3 schema"; else fail "README.md does not name the WiX toolset's v3 schema"; fi
expect_eq "README.md names no path of the sources" "" \
  "$(grep -n -o -E '(^|[^A-Za-z0-9_.])(packaging|scripts|src|tests|build)/[^ ]*' "$readme" || true)"
expect_eq "README.md of the repository's sections" "" "$(grep -x -E '## (The two commands|Layout|The release bundle)' "$readme" || true)"
# The service builds from its source alone, with the README's command, run in a
# copy of the bundle's sample/service (no header of the sources within reach).
build_line=$(grep -x -E '    x86_64-w64-mingw32-g\+\+ .* sample_service\.cpp' "$readme" | sed 's/^    //')
if [ -z "$build_line" ]; then
  fail "README.md has no mingw-w64 command for the sample's service"
else
  rm -rf "$work/service-alone" && cp -r "$dir/sample/service" "$work/service-alone"
  if (cd "$work/service-alone" && eval "$build_line") >"$work/service-alone.log" 2>&1 &&
     [ -f "$work/service-alone/VorlixSampleService.exe" ]; then
    echo "ok: the sample's service builds alone: $build_line"
  else
    fail "the sample's service does not build alone ($build_line): $(cat "$work/service-alone.log")"
  fi
fi
# The import libraries: each imports every export of keltinst.def from keltinst.dll.
exported=$(awk '$2 ~ /^@[0-9]+$/ { print "__imp_" $1 }' "$first/src/keltinst/keltinst.def" | LC_ALL=C sort)
for lib in keltinst.lib libkeltinst.dll.a; do
  expect_eq "lib/$lib imports every export" "$exported" \
    "$(llvm-nm "$dir/lib/$lib" 2>/dev/null | awk '$2 ~ /^[A-Z]$/ && $3 ~ /^__imp_/ { print $3 }' | LC_ALL=C sort -u)"
  expect_eq "lib/$lib names keltinst.dll" keltinst.dll \
    "$(llvm-nm "$dir/lib/$lib" 2>/dev/null | sed -n 's/^\(.*\):$/\1/p' | sort -u | grep -i -x keltinst.dll || true)"
done
size=$(stat -c %s "$first_out/$name.zip")
if [ "$size" -lt 1048576 ]; then echo "ok: $name.zip is $size bytes"; else fail "$name.zip is $size bytes, not under 1 MiB"; fi
size=$(stat -c %s "$dir/keltinst.dll")
if [ "$size" -le 524288 ]; then echo "ok: keltinst.dll is $size bytes"; else fail "keltinst.dll is $size bytes, more than 512 KiB"; fi

# The PE header of a binary: machine, time, optional-header magic, DLL
# characteristics, the base relocations, and no section both writable and executable.
check_pe_header() {  # FILE
  local file=$1 bin pe opt sections count i flags both=""
  bin=${file#"$dir/"}
  pe=$(u32 "$file" 60)
  expect_eq "$bin: PE signature" 17744 "$(u32 "$file" "$pe")"
  expect_eq "$bin: machine is x64 (0x8664)" 34404 "$(u16 "$file" $((pe + 4)))"
  expect_eq "$bin: header time is the commit's" "$epoch" "$(u32 "$file" $((pe + 8)))"
  opt=$((pe + 24))
  expect_eq "$bin: PE32+ optional header (0x20b)" 523 "$(u16 "$file" "$opt")"
  flags=$(u16 "$file" $((opt + 70)))
  expect_eq "$bin: HIGH_ENTROPY_VA, DYNAMIC_BASE and NX_COMPAT (0x160) set" 352 $((flags & 352))
  # Data directory 5: ASLR moves nothing without base relocations.
  if [ "$(u32 "$file" $((opt + 112 + 5 * 8 + 4)))" -gt 0 ]; then echo "ok: $bin: base relocations kept"; else fail "$bin: no base relocations"; fi
  count=$(u16 "$file" $((pe + 6)))
  sections=$((opt + $(u16 "$file" $((pe + 20)))))
  for ((i = 0; i < count; i++)); do
    flags=$(u32 "$file" $((sections + 40 * i + 36)))
    # IMAGE_SCN_MEM_EXECUTE 0x20000000 and IMAGE_SCN_MEM_WRITE 0x80000000
    if (( (flags & 0x20000000) && (flags & 0x80000000) )); then both+="$(head -c $((sections + 40 * i + 8)) "$file" | tail -c 8 | tr -d '\0') "; fi
  done
  expect_eq "$bin: no section both writable and executable" "" "$both"
}

shipped_bins=(keltinst.dll kelthost.exe keltcheck.exe sample/VorlixSampleService.exe)
for bin in "${shipped_bins[@]}"; do
  file=$dir/$bin
  flat=${bin//\//-}
  check_pe_header "$file"
  expect_eq "$bin: no debug sections" "" "$($P-objdump -h "$file" | awk '$2 ~ /^\.debug/ { printf "%s ", $2 }')"
  expect_eq "$bin: no symbols" 0 "$(u32 "$file" $(($(u32 "$file" 60) + 16)))"
  # .gnu_debuglink: the debug file's name, padding, and the CRC-32 of its bytes
  # (the same CRC as gzip's trailer).
  $P-objcopy --dump-section .gnu_debuglink="$work/$flat.debuglink" "$file" "$work/$flat.copy"
  expect_eq "$bin: .gnu_debuglink names" "$(basename "$bin").debug" "$(head -c 64 "$work/$flat.debuglink" | tr '\0' '\n' | head -n 1)"
  expect_eq "$bin: .gnu_debuglink CRC" "$(gzip -c <"$dir/$bin.debug" | tail -c 8 | head -c 4 | od -An -tx4)" \
    "$(tail -c 4 "$work/$flat.debuglink" | od -An -tx4)"
  # The static runtime: nothing to load but Windows' own DLLs.
  others=$($P-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' |
    grep -v -i -x -E '(kernel32|advapi32|user32|shell32|ole32|oleaut32|shlwapi|msi|setupapi|cfgmgr32|version|wininet|psapi|msvcrt)\.dll' || true)
  expect_eq "$bin: imports only system DLLs" "" "$(echo $others)"
  # No path of the checkout or of the tests' folder in anything shipped.
  for f in "$file" "$dir/$bin.debug" "$dir"/symbols/"$(basename "${bin%.*}")".pdb/*/*.pdb; do
    expect_eq "$(basename "$f"): no build path" 0 "$(grep -a -c -F -e "$work" -e "$KELT_SOURCE" "$f" || true)"
  done
  # The sample's service is the author's example, without the product's version.
  [[ $bin != sample/* ]] || continue
  # Every text of the versioned resource, NUL bytes of UTF-16 removed.
  $P-objcopy --dump-section .rsrc="$work/$flat.rsrc" "$file" "$work/$flat.copy"
  fixed=$(od -An -v -tx4 -w4 "$work/$flat.rsrc" | tr -d ' ' | grep -A5 '^feef04bd$' | tail -n 4 | tr '\n' ' ')
  read -r fms fls pms pls <<<"$fixed"
  expect_eq "$bin: FILEVERSION" "$version" "$((16#$fms >> 16)).$((16#$fms & 65535)).$((16#$fls >> 16)).$((16#$fls & 65535))"
  expect_eq "$bin: PRODUCTVERSION" "$version" "$((16#$pms >> 16)).$((16#$pms & 65535)).$((16#$pls >> 16)).$((16#$pls & 65535))"
  strings=$(tr -d '\0' <"$work/$flat.rsrc")
  for key in FileVersion ProductVersion; do
    if [[ $strings == *"$key$version"* ]]; then echo "ok: $bin: $key $version"; else fail "$bin: no $key $version in the resource"; fi
  done
done

# Symbols by name, read from a binary's PDB.
section_rvas() {  # IMAGE: "INDEX RVA" of each section, INDEX from 1 as in a PDB, RVA in decimal
  local base
  base=$($P-objdump -p "$1" | awk '$1 == "ImageBase" { print $2 }')
  $P-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $1 + 1, $4 }' | while read -r index vma; do
    echo "$index $((16#$vma - 16#$base))"
  done
}
# NAME RVA (decimal) of each public symbol of a PDB, whose addresses are a
# section's index and a decimal offset in it.
pdb_publics() {  # PDB IMAGE
  llvm-pdbutil dump --publics "$1" | awk -v rvas="$(section_rvas "$2" | tr '\n' ' ')" '
    BEGIN { n = split(rvas, f, " "); for (i = 1; i < n; i += 2) rva[f[i]] = f[i + 1] }
    /S_PUB32/ { name = $0; sub(/^[^`]*`/, "", name); sub(/`[^`]*$/, "", name) }
    /addr = [0-9]+:[0-9]+/ && name != "" {
      a = $0; sub(/.*addr = /, "", a); split(a, p, ":")
      k = p[1] + 0
      if (k in rva) print name, rva[k] + p[2]
      name = ""
    }'
}
# The stack protector: the canary check is called from the module's own
# functions (libssp's own call does not count).
symbol_address() {  # DEBUGFILE SYMBOL: its address without leading zeros, from the binary's PDB
  local image=${1%.debug} record base rva
  record=$("$KELT_SOURCE/scripts/codeview-record.sh" "$image") || return 0
  base=$($P-objdump -p "$image" | awk '$1 == "ImageBase" { print $2 }')
  rva=$(pdb_publics "$dir/symbols/${record#* }/${record%% *}/${record#* }" "$image" | awk -v s="$2" '$1 == s { print $2; exit }')
  [ -z "$rva" ] || printf '%x\n' $((16#$base + rva))
}
call_sites() {  # FILE ADDRESS: the source file of each call instruction to ADDRESS, one a line
  [ -n "$2" ] || return 0
  $P-objdump -d "$1" | awk -v to="$2" '$NF ~ "^0x0*" to "$" && $(NF - 1) ~ /^call/ { sub(/:$/, "", $1); print "0x" $1 }' |
    $P-addr2line -e "$1" | sed 's/:.*//'
}
dll=$dir/keltinst.dll
for symbol in __stack_chk_guard __stack_chk_fail; do
  if [ -n "$(symbol_address "$dll.debug" "$symbol")" ]; then echo "ok: keltinst.dll: $symbol linked"; else fail "keltinst.dll: $symbol not linked"; fi
done
sites=$(call_sites "$dll" "$(symbol_address "$dll.debug" __stack_chk_fail)")
own=$(grep -c '^\./src/' <<<"$sites" || true)
if [ "$own" -gt 0 ]; then echo "ok: keltinst.dll: $own canary checks in the module's own functions"; else fail "keltinst.dll: no canary check in the module's own functions"; fi
# Which calls stay fortified depends on the compiler (g++ 12 leaves a few in
# std::wstring's copies, g++ 14 none): every compile of the shipped binaries
# carries the flags, and the fortified calls that remain are counted. Ninja
# quotes a source path that holds a space ('.../x.cpp').
compiles=$(ninja -C "$first/build/windows-release" -t commands keltinst kelthost keltcheck sample_service | awk '/ -c / && /\.cpp([^A-Za-z0-9_.]|$)/')
count=$(grep -c . <<<"$compiles" || true)
if [ "$count" -gt 0 ]; then echo "ok: $count compiles of the shipped binaries"; else fail "no compile command for the shipped binaries"; fi
for flag in -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2; do
  expect_eq "compiles without $flag" 0 "$(grep -v -c -e " $flag " <<<"$compiles" || true)"
done
echo "note: keltinst.dll: $(call_sites "$dll" "$(symbol_address "$dll.debug" __memcpy_chk)" | grep -c . || true) fortified memcpy calls"

# A crash address from a customer (an export's address in the shipped DLL)
# read back to its source line with the debug file beside the DLL, found
# through the DLL's .gnu_debuglink.
image_base=$($P-objdump -p "$dir/keltinst.dll" | awk '$1 == "ImageBase" { print $2 }')
ordinal=$(awk '$1 == "MsiSetSQUID" && $2 ~ /^@/ { sub(/^@/, "", $2); print $2 }' "$first/src/keltinst/keltinst.def")
rva=$($P-objdump -p "$dir/keltinst.dll" | sed -n "s/.*+base\[ *$ordinal\] *\([0-9a-f]*\) .*/\1/p" | head -n 1)
address=$(printf '0x%x' $((16#$image_base + 16#$rva)))
source_file=src/keltinst/actions/system/packed_product_code.cpp
definition=$(grep -n 'UINT __stdcall MsiSetSQUID(' "$first/$source_file" | cut -d: -f1)
lines=$($P-addr2line -f -e "$dir/keltinst.dll" "$address")
function=${lines%%$'\n'*} location=${lines#*$'\n'}
expect_eq "addr2line: function at MsiSetSQUID's address $address" MsiSetSQUID "$function"
if [ "$location" = "./$source_file:$definition" ] || [ "$location" = "./$source_file:$((definition + 1))" ]; then
  echo "ok: addr2line: $location"
else
  fail "addr2line: expected ./$source_file:$definition (or the line after), got [$location]"
fi

# The PDBs. The kit's runner ships in the kit zip, its PDB in the same store.
kit_dir=$work/bundle-kit
unpack "$first_out/$name-conformance.zip" "$kit_dir"
for file in "${shipped_bins[@]/#/$dir/}" "$kit_dir/$name-conformance/keltconform.exe"; do
  base=$(basename "$file")
  record=$("$KELT_SOURCE/scripts/codeview-record.sh" "$file" 2>&1) || { fail "$base: $record"; continue; }
  key=${record%% *} named=${record#* }
  expect_eq "$base: its CodeView record names its PDB by the file name alone" "${base%.*}.pdb" "$named"
  pdb=$dir/symbols/$named/$key/$named
  if [ ! -f "$pdb" ]; then
    fail "$base: no $named in the symbol store under $key: $(cd "$dir/symbols" && find . -name "$named" | tr '\n' ' ')"
    continue
  fi
  summary=$(llvm-pdbutil dump --summary "$pdb")
  guid=$(awk '$1 == "GUID:" { gsub(/[{}-]/, "", $2); print toupper($2) }' <<<"$summary")
  age=$(awk '$1 == "Age:" { printf "%X", $2 }' <<<"$summary")
  expect_eq "$base: GUID and age of $named match its CodeView record" "$key" "$guid$age"
  publics=$(pdb_publics "$pdb" "$file")
  if [ "$base" = keltinst.dll ]; then
    # Every export of the .def at its ordinal, and the PDB's name for its address.
    exports=$(llvm-readobj --coff-exports "$file" | awk '
      $1 == "Ordinal:" { o = $2 } $1 == "Name:" { n = $2 } $1 == "RVA:" && n != "" { print n, o, $2; n = "" }')
    wanted=$(awk '$2 ~ /^@[0-9]+$/ { sub(/^@/, "", $2); print $1, $2 }' "$first/src/keltinst/keltinst.def" | LC_ALL=C sort)
    expect_eq "keltinst.dll: the exports and ordinals of keltinst.def" "$wanted" "$(awk '{ print $1, $2 }' <<<"$exports" | LC_ALL=C sort)"
    unnamed=""
    while read -r export _ rva; do
      grep -q -x -F "$export $((rva))" <<<"$publics" || unnamed+="$export "
    done <<<"$exports"
    expect_eq "keltinst.pdb names each export at its address ($(grep -c . <<<"$exports") exports)" "" "$unnamed"
  else
    # The entry point of a program, by the name the C runtime gives it.
    pe=$(u32 "$file" 60)
    entry=$(u32 "$file" $((pe + 24 + 16)))
    expect_eq "$named names $base's entry point" "mainCRTStartup" \
      "$(awk -v rva="$entry" '$2 == rva && $1 ~ /CRTStartup$/ { print $1 }' <<<"$publics" | head -n 1)"
  fi
done

finish
