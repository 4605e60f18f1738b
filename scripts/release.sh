#!/usr/bin/env bash
# Makes the shipped bundle: a release build (clang and lld) of keltinst.dll,
# kelthost.exe, keltcheck.exe, keltconform.exe and the sample's service, from a
# fresh configuration of its own build folder, stripped, their DWARF debug
# information split into .debug files that the binaries name through
# .gnu_debuglink, their PDBs (named by each binary's CodeView record) laid out
# as a symbol store, checked to be hardened, signed with Authenticode on
# request, and packed with what a package author needs into
# keltinst-VERSION-win64.zip (the debug files and the symbol store into
# keltinst-VERSION-win64-debug.zip beside it).
#
#   scripts/release.sh [--sign CERT.pem KEY.pem] [--no-kit] [OUTDIR]     (OUTDIR: build/release)
#
# Beside them goes keltinst-VERSION-linux-x86_64.tar.gz, keltcheck for Linux
# (on libmsi, from the same sources, hardened and stripped) with its README, and
# the conformance kit, keltinst-VERSION-win64-conformance.zip
# (scripts/conformance-kit.sh), unless --no-kit is given.
#
# The same commit gives the same bytes wherever it is checked out and whatever
# was configured or built before: no build path or build time goes into the
# binaries or the zips, the build folder is made afresh and configured without
# the caller's compiler flags; the PE headers and the zips' entries carry the
# commit's time (SOURCE_DATE_EPOCH, when set, instead).
# A run that fails leaves OUTDIR as it was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "usage: scripts/release.sh [--sign CERT.pem KEY.pem] [--no-kit] [OUTDIR]" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 1
}

cert="" key="" outdir="" kit=yes
while [ $# -gt 0 ]; do
  case $1 in
    --sign)
      [ $# -ge 3 ] || usage
      cert=$(realpath -m "$2") key=$(realpath -m "$3")
      shift 3 ;;
    --no-kit) kit=""; shift ;;
    -h|--help) usage ;;
    -*) echo "release: unknown option $1" >&2; usage ;;
    *)
      [ -z "$outdir" ] || usage
      outdir=$1
      shift ;;
  esac
done
outdir=$(realpath -m "${outdir:-$root/build/release}")
cd "$root"

"$root/scripts/install-deps.sh"
objcopy=x86_64-w64-mingw32-objcopy
objdump=x86_64-w64-mingw32-objdump

# A certificate or key that cannot be used stops the run before anything is built.
if [ -n "$cert" ]; then
  "$root/scripts/sign.sh" --check "$cert" "$key" || fail "no bundle made"
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
# objcopy writes this time into the PE header of what it writes.
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$root" status --porcelain --untracked-files=normal 2>/dev/null)" ]; then
  echo "release: note: the working tree differs from its last commit; the bundle holds the working tree" >&2
fi

# The release build: its own folder, removed and configured afresh each time, so
# that nothing an earlier configure or build left there (a cache entry, an
# object) reaches the shipped binaries; and an environment without the
# variables that CMake would take as compiler, flags or settings.
build=$root/build/windows-release
targets=(keltinst kelthost keltcheck keltconform sample_service)
clean_env=(env -i "PATH=$PATH" "HOME=${HOME:-/root}" "LC_ALL=C" "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")
[ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] || clean_env+=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
echo "release: configuring $build afresh"
rm -rf "$build"
mkdir -p "$build"
if ! "${clean_env[@]}" cmake --preset release >"$build/release-build.log" 2>&1; then
  cat "$build/release-build.log" >&2
  fail "the release configuration failed: no bundle made"
fi

# Every compile of a shipped binary optimises (-O2), has the stack protector
# (-fstack-protector-strong) and fortifies (-D_FORTIFY_SOURCE=2), and no later
# option takes any of them back. Checked on the build's own commands, before
# anything is built.
check_compile_flags() {
  local commands
  commands=$(ninja -C "$build" -t commands "${targets[@]}") || fail "ninja cannot list the release build's commands"
  awk '
    # A compile: a C or C++ source after -c. Ninja quotes paths that hold a space.
    / -c / && /\.(c|cpp)('"'"')?( |$)/ {
      ++compiles
      optimise = ""; protector = ""; fortify = ""
      for (i = 1; i <= NF; ++i) {
        option = $i
        sub(/^-Wp,/, "", option)
        if (option ~ /^-O/) optimise = option
        else if (option ~ /^-f(no-)?stack-protector/) protector = option
        else if (option ~ /^-[DU]_FORTIFY_SOURCE/) fortify = option
      }
      source = $NF
      for (i = 1; i < NF; ++i) if ($i == "-c") source = $(i + 1)
      if (optimise != "-O2") bad[++n] = source ": optimisation " (optimise == "" ? "missing" : optimise) " instead of -O2"
      if (protector != "-fstack-protector-strong" && protector != "-fstack-protector-all")
        bad[++n] = source ": " (protector == "" ? "no stack protector" : protector) " instead of -fstack-protector-strong"
      if (fortify != "-D_FORTIFY_SOURCE=2")
        bad[++n] = source ": " (fortify == "" ? "not fortified" : fortify) " instead of -D_FORTIFY_SOURCE=2"
    }
    END {
      for (i = 1; i <= n && i <= 20; ++i) print "release: " bad[i] > "/dev/stderr"
      if (compiles == 0) { print "release: no compile commands for the shipped binaries" > "/dev/stderr"; exit 1 }
      if (n > 0) exit 1
      print "release: " compiles " compiles optimised, protected and fortified"
    }' <<<"$commands" || fail "the release build is not hardened as it must be: no bundle made"
}
check_compile_flags

# Parts that share no folder with the release build run beside it, each with a
# log of its own: keltcheck for Linux (build/linux-release) and, unless --no-kit,
# the conformance kit's parts (build/windows, conformance-kit.sh --build-only).
# join_part waits for one; a part that failed stops the run there, and a run
# that stops ends the parts still running.
declare -A part_pids=()
start_part() {  # NAME LOG COMMAND...
  local name=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  part_pids[$name]=$!
}
join_part() {  # NAME LOG WHAT
  local pid=${part_pids[$1]}
  unset "part_pids[$1]"
  wait "$pid" || { cat "$2" >&2; fail "$3: no bundle made"; }
}
process_tree() {  # PID: it and every process below it, parents first
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do process_tree "$child"; done
}
stop_parts() {
  local pid
  for pid in "${part_pids[@]}"; do
    # The deepest first, so that no build's tool is left to run on.
    kill $(process_tree "$pid" | tac) 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_parts EXIT

# keltcheck for Linux: a native build of its own folder, configured afresh,
# hardened as a Debian package is, no build path in it (stripped below).
linux_build=$root/build/linux-release
rm -rf "$linux_build"
mkdir -p "$linux_build"
# g++ 12 takes some of std::wstring's own copies for overflows under
# _FORTIFY_SOURCE (__wmemcpy_chk_warn): shown, but not an error.
linux_flags="-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wno-error=attribute-warning"
linux_flags+=" -ffile-prefix-map=$root/= -ffile-prefix-map=$linux_build=."
build_linux() {
  "${clean_env[@]}" cmake -S "$root" -B "$linux_build" -G Ninja -DKELT_CHECK_ONLY=ON -DKELT_WERROR=ON \
      -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=$linux_flags -DNDEBUG" \
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now -pie" &&
    "${clean_env[@]}" cmake --build "$linux_build" --target keltcheck
}
echo "release: building keltcheck for Linux beside the release build"
start_part linux "$linux_build.log" build_linux
if [ -n "$kit" ]; then
  echo "release: building the conformance kit's parts beside the release build"
  start_part kit "$build/conformance-kit.log" "$root/scripts/conformance-kit.sh" --build-only
fi

echo "release: building ${targets[*]}"
if ! "${clean_env[@]}" cmake --build --preset release >>"$build/release-build.log" 2>&1; then
  cat "$build/release-build.log" >&2
  fail "the release build failed: no bundle made"
fi
version=$(cat "$build/kelt-version.txt")
[[ $version =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || fail "unexpected project version '$version'"
name=keltinst-$version-win64

mkdir -p "$root/build"
stage=$(mktemp -d "$root/build/release-stage.XXXXXX")
trap 'stop_parts; rm -rf "$stage"' EXIT
bundle=$stage/bundle/$name
debug=$stage/debug/$name
mkdir -p "$bundle" "$debug"

# Where each built binary goes in the bundle (its debug file goes to the same
# place in the debug bundle).
shipped=(keltinst.dll kelthost.exe keltcheck.exe sample/VorlixSampleService.exe)
# The binaries that carry the product's version resource.
versioned=(keltinst.dll kelthost.exe keltcheck.exe)
for bin in "${shipped[@]}"; do
  mkdir -p "$(dirname "$bundle/$bin")" "$(dirname "$debug/$bin")"
  "$objcopy" --only-keep-debug "$build/bin/$(basename "$bin")" "$debug/$bin.debug"
  # The link stores the debug file's name and its CRC: the stripped binary
  # depends on the debug file's bytes.
  "$objcopy" --strip-all --add-gnu-debuglink="$debug/$bin.debug" "$build/bin/$(basename "$bin")" "$bundle/$bin"
done
if [ -n "$cert" ]; then
  "$root/scripts/sign.sh" "$cert" "$key" "${shipped[@]/#/$bundle/}" || fail "no bundle made"
fi
# The conformance kit's runner ships in the kit zip, stripped like the others;
# its PDB goes into the symbol store with theirs.
kit_bin=$stage/kit-bin
mkdir -p "$kit_bin"
"$objcopy" --strip-all "$build/bin/keltconform.exe" "$kit_bin/keltconform.exe"

# The symbol store of the PDBs (symbols/NAME.pdb/KEY/NAME.pdb), as Windows
# debuggers look one up: KEY is the GUID and age of the binary's CodeView
# record, which must name the PDB by its file name alone and match the PDB's
# own GUID and age (read by llvm-pdbutil).
store=$debug/symbols
pdb_key() {  # PDB: the GUID and age that the PDB itself holds
  llvm-pdbutil dump --summary "$1" | awk '
    $1 == "GUID:" { guid = $2; gsub(/[{}-]/, "", guid) }
    $1 == "Age:" { age = $2 }
    END { if (guid != "" && age != "") printf "%s%X\n", toupper(guid), age }'
}
for image in "${shipped[@]/#/$bundle/}" "$kit_bin/keltconform.exe"; do
  image_name=$(basename "$image")
  pdb=$build/bin/${image_name%.*}.pdb
  [ -f "$pdb" ] || fail "no PDB was built for $image_name: no bundle made"
  record=$("$root/scripts/codeview-record.sh" "$image") || fail "$image_name has no CodeView record: no bundle made"
  pdb_id=${record%% *} named=${record#* }
  [ "$named" = "$(basename "$pdb")" ] || fail "$image_name's CodeView record names [$named], not $(basename "$pdb"): no bundle made"
  [ "$pdb_id" = "$(pdb_key "$pdb")" ] || fail "$image_name's CodeView record ($pdb_id) does not match $(basename "$pdb") ($(pdb_key "$pdb")): no bundle made"
  mkdir -p "$store/$named/$pdb_id"
  cp "$pdb" "$store/$named/$pdb_id/$named"
done
echo "release: $(find "$store" -name '*.pdb' -type f | wc -l) PDBs in the symbol store, each matching its binary's CodeView record"

# What every shipped binary promises, read from the file itself: a 64-bit image
# with ASLR (a 64-bit range, and the relocations it needs) and DEP, no debug
# section left, and (where it has one) the version resource of this version.
u16() { od -An -v -tu2 -j "$2" -N2 "$1" | tr -d ' '; }  # FILE OFFSET
u32() { od -An -v -tu4 -j "$2" -N4 "$1" | tr -d ' '; }  # FILE OFFSET
check_binary() {  # FILE [VERSION]
  local file=$1 want=${2:-} bin pe opt flags sections rsrc fixed fms fls pms pls
  bin=${file#"$bundle/"}
  pe=$(u32 "$file" 60)
  [ "$(u32 "$file" "$pe")" = 17744 ] && [ "$(u16 "$file" $((pe + 24)))" = 523 ] ||
    fail "$bin is not a 64-bit PE image: no bundle made"
  opt=$((pe + 24))
  flags=$(u16 "$file" $((opt + 70)))
  # IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA 0x20, DYNAMIC_BASE 0x40, NX_COMPAT 0x100
  [ $((flags & 0x160)) -eq $((0x160)) ] ||
    fail "$bin: DllCharacteristics $(printf 0x%04x "$flags") lack ASLR (0x40), high entropy (0x20) or DEP (0x100): no bundle made"
  [ "$(u32 "$file" $((opt + 112 + 5 * 8 + 4)))" -gt 0 ] || fail "$bin has no base relocations, so ASLR cannot move it: no bundle made"
  sections=$("$objdump" -h "$file" | awk '$2 ~ /^\.debug/ { printf " %s", $2 }')
  [ -z "$sections" ] || fail "$bin still holds debug sections:$sections: no bundle made"
  [ -n "$want" ] || return 0
  rsrc=$stage/rsrc
  "$objcopy" --dump-section .rsrc="$rsrc" "$file" "$stage/rsrc-copy" 2>/dev/null || fail "$bin has no version resource: no bundle made"
  # VS_FIXEDFILEINFO: its signature, then the struct version, then the file and
  # product versions, each as two 32-bit words.
  fixed=$(od -An -v -tx4 -w4 "$rsrc" | tr -d ' ' | grep -A5 -m1 '^feef04bd$' | tail -n 4 | tr '\n' ' ')
  read -r fms fls pms pls <<<"$fixed"
  [ -n "$pls" ] || fail "$bin has no version resource: no bundle made"
  fixed="$((16#$fms >> 16)).$((16#$fms & 65535)).$((16#$fls >> 16)).$((16#$fls & 65535))"
  [ "$fixed" = "$want" ] || fail "$bin: file version $fixed in its version resource, not $want: no bundle made"
  fixed="$((16#$pms >> 16)).$((16#$pms & 65535)).$((16#$pls >> 16)).$((16#$pls & 65535))"
  [ "$fixed" = "$want" ] || fail "$bin: product version $fixed in its version resource, not $want: no bundle made"
  rm -f "$rsrc" "$stage/rsrc-copy"
}
for bin in "${shipped[@]}"; do
  check_binary "$bundle/$bin" "$(printf '%s\n' "${versioned[@]}" | grep -x -F -q "$bin" && echo "$version" || true)"
done
check_binary "$kit_bin/keltconform.exe"
echo "release: ${#shipped[@]} binaries and the kit's keltconform.exe with ASLR, high entropy and DEP, no debug section; version $version in ${versioned[*]}"

# The author's files: the include, the reference, the sample with its sources
# (its build files stay behind), the setup host's header and libraries, and the
# README of the bundle.
cp packaging/keltinst.wxs "$bundle/keltinst.wxs"
# What a setup host of one's own builds with: the header of the host entry
# points and the import libraries, mingw-w64's from the DLL's own link and
# MSVC's from the module's export list.
mkdir -p "$bundle/include" "$bundle/lib"
cp packaging/include/keltinst.h "$bundle/include/keltinst.h"
cp "$build/src/keltinst/libkeltinst.dll.a" "$bundle/lib/libkeltinst.dll.a"
llvm-dlltool -m i386:x86-64 -d src/keltinst/keltinst.def -D keltinst.dll -l "$bundle/lib/keltinst.lib" ||
  fail "llvm-dlltool could not make keltinst.lib: no bundle made"
mkdir -p "$bundle/docs"
cp docs/actions.md "$bundle/docs/actions.md"
(cd packaging/sample && find . -type f ! -name CMakeLists.txt -printf '%P\n') | while read -r file; do
  mkdir -p "$(dirname "$bundle/sample/$file")"
  cp "packaging/sample/$file" "$bundle/sample/$file"
done
sed -e "s/@VERSION@/$version/g" -e "s/@NAME@/$name/g" packaging/bundle-readme.md >"$bundle/README.md"
# The README names no path of the sources: everything it points to is in the bundle.
if grep -n -E '(^|[^A-Za-z0-9_.])(packaging|scripts|src|tests|build)/' "$bundle/README.md" >&2; then
  fail "the bundle's README names a path of the sources: no bundle made"
fi

# members FOLDER: its files, one a line, relative to it, in a fixed order.
members() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
(cd "$bundle" && members . | xargs -d '\n' sha256sum >"$stage/SHA256SUMS" && mv "$stage/SHA256SUMS" SHA256SUMS)

# Fixed modes, times and order: zip stores each entry's Unix mode and its time
# (in the local time zone), and takes the entries in the order given. -X leaves
# out uid, gid and the extra time fields, -D the folder entries.
pack() {  # ZIP FOLDER: every file of FOLDER, under FOLDER's name
  local zip=$1 folder=$2 base list
  base=$(basename "$folder")
  list=$(members "$folder")
  (cd "$folder" && xargs -d '\n' chmod 0644 <<<"$list" && xargs -d '\n' touch -h -d "@$SOURCE_DATE_EPOCH" <<<"$list")
  (cd "$(dirname "$folder")" && sed "s|^|$base/|" <<<"$list" | TZ=UTC LC_ALL=C zip -q -X -D -9 "$zip" -@)
}
pack "$stage/$name.zip" "$bundle"
pack "$stage/$name-debug.zip" "$debug"
size=$(stat -c %s "$stage/$name.zip")
[ "$size" -lt $((1024 * 1024)) ] || fail "$name.zip is $size bytes, not under 1 MiB: no bundle made"

# keltcheck for Linux, built beside the release build, stripped.
linux_name=keltinst-$version-linux-x86_64
linux=$stage/linux/$linux_name
mkdir -p "$linux"
join_part linux "$linux_build.log" "keltcheck for Linux did not build"
strip --strip-all -o "$linux/keltcheck" "$linux_build/bin/keltcheck"
sed -e "s/@VERSION@/$version/g" packaging/linux-readme.md >"$linux/README.md"
(cd "$linux" && sha256sum keltcheck README.md >SHA256SUMS)
chmod 0755 "$linux/keltcheck"
chmod 0644 "$linux/README.md" "$linux/SHA256SUMS"
touch -h -d "@$SOURCE_DATE_EPOCH" "$linux" "$linux"/*
(cd "$stage/linux" && tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  -cf - "$linux_name" | gzip -9 -n >"$stage/$linux_name.tar.gz")

zips=("$name.zip" "$name-debug.zip" "$linux_name.tar.gz")
if [ -n "$kit" ]; then
  join_part kit "$build/conformance-kit.log" "the conformance kit's parts did not build"
  "$root/scripts/conformance-kit.sh" "$bundle" "$stage/$name-conformance.zip" "$kit_bin/keltconform.exe" || fail "no bundle made"
  zips+=("$name-conformance.zip")
fi

mkdir -p "$outdir"
mv -f "${zips[@]/#/$stage/}" "$outdir/"
printf 'release: %s\n' "${zips[@]/#/$outdir/}"
(cd "$outdir" && sha256sum "${zips[@]}")
