#!/usr/bin/env bash
# Makes the shipped bundle: a release build of keltinst.dll and kelthost.exe,
# stripped, their debug information split into .debug files that the binaries
# name through .gnu_debuglink, signed with Authenticode on request, and packed
# with what a package author needs into keltinst-VERSION-win64.zip (the debug
# files into keltinst-VERSION-win64-debug.zip beside it).
#
#   scripts/release.sh [--sign CERT.pem KEY.pem] [OUTDIR]     (OUTDIR: build/release)
#
# The same commit gives the same bytes wherever it is checked out: no build path
# or build time goes into the binaries or the zips; the PE headers and the zips'
# entries carry the commit's time (SOURCE_DATE_EPOCH, when set, instead).
# A run that fails leaves OUTDIR as it was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "usage: scripts/release.sh [--sign CERT.pem KEY.pem] [OUTDIR]" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 1
}

cert="" key="" outdir=""
while [ $# -gt 0 ]; do
  case $1 in
    --sign)
      [ $# -ge 3 ] || usage
      cert=$(realpath -m "$2") key=$(realpath -m "$3")
      shift 3 ;;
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

echo "release: building the release preset"
build=$root/build/windows-release
mkdir -p "$build"
if ! { cmake --preset release && cmake --build --preset release; } >"$build/release-build.log" 2>&1; then
  cat "$build/release-build.log" >&2
  fail "the release build failed: no bundle made"
fi
version=$(cat "$build/kelt-version.txt")
[[ $version =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || fail "unexpected project version '$version'"
name=keltinst-$version-win64

mkdir -p "$root/build"
stage=$(mktemp -d "$root/build/release-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
bundle=$stage/bundle/$name
debug=$stage/debug/$name
mkdir -p "$bundle/docs" "$debug"

binaries=(keltinst.dll kelthost.exe)
for bin in "${binaries[@]}"; do
  "$objcopy" --only-keep-debug "$build/bin/$bin" "$debug/$bin.debug"
  # The link stores the debug file's name and its CRC: the stripped binary
  # depends on the debug file's bytes.
  "$objcopy" --strip-all --add-gnu-debuglink="$debug/$bin.debug" "$build/bin/$bin" "$bundle/$bin"
done
if [ -n "$cert" ]; then
  "$root/scripts/sign.sh" "$cert" "$key" "${binaries[@]/#/$bundle/}" || fail "no bundle made"
fi

cp packaging/keltinst.wxs "$bundle/keltinst.wxs"
cp docs/actions.md "$bundle/docs/actions.md"

# The README's part for package authors, after a list of what the bundle holds.
readme_part() {  # HEADING...: those level-two sections of README.md, in README order
  awk -v wanted="$(printf '%s\n' "$@")" '
    BEGIN { n = split(wanted, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    /^## / { inside = (substr($0, 4) in want); if (inside) found[substr($0, 4)] = 1 }
    inside { print }
    END { for (h in want) if (!(h in found)) { print "README.md has no section \"" h "\"" > "/dev/stderr"; exit 1 } }
  ' README.md
}
{
  cat <<EOF
# keltinst $version for 64-bit Windows

    keltinst.dll      the custom-action DLL
    kelthost.exe      a setup host for the DLL's host entry points
    keltinst.wxs      the WiX include that declares every custom action
                      (packaging/keltinst.wxs in the sources)
    docs/actions.md   what every action reads, writes, logs and returns
    SHA256SUMS        the SHA-256 of each of these files

The binaries' debug information is in $name-debug.zip. Unpacked into the
same folder, the .debug files lie beside the binaries, where debuggers and
addr2line find them through each binary's .gnu_debuglink. A crash's offset in
the module plus the ImageBase that \`x86_64-w64-mingw32-objdump -p keltinst.dll\`
prints is the ADDRESS to read back to a source line:

    x86_64-w64-mingw32-addr2line -f -e keltinst.dll ADDRESS

EOF
  readme_part "Using the custom actions in a package" "Setup hosts"
} >"$bundle/README.md" || fail "no bundle made"

members=(keltinst.dll kelthost.exe keltinst.wxs docs/actions.md README.md)
(cd "$bundle" && sha256sum "${members[@]}" >SHA256SUMS)
members+=(SHA256SUMS)

# Fixed modes, times and order: zip stores each entry's Unix mode and its time
# (in the local time zone), and takes the entries in the order given. -X leaves
# out uid, gid and the extra time fields, -D the folder entries.
pack() {  # ZIP FOLDER MEMBER...: the members of FOLDER, under FOLDER's name
  local zip=$1 folder=$2 base; shift 2
  base=$(basename "$folder")
  chmod 0644 "${@/#/$folder/}"
  touch -h -d "@$SOURCE_DATE_EPOCH" "${@/#/$folder/}"
  (cd "$(dirname "$folder")" && TZ=UTC LC_ALL=C zip -q -X -D -9 "$zip" "${@/#/$base/}")
}
pack "$stage/$name.zip" "$bundle" "${members[@]}"
pack "$stage/$name-debug.zip" "$debug" "${binaries[@]/%/.debug}"

mkdir -p "$outdir"
mv -f "$stage/$name.zip" "$stage/$name-debug.zip" "$outdir/"
echo "release: $outdir/$name.zip"
echo "release: $outdir/$name-debug.zip"
(cd "$outdir" && sha256sum "$name.zip" "$name-debug.zip")
