#!/usr/bin/env bash
# The Linux archive as a package author gets it: unpacked alone, its keltcheck
# (and only its own files) checks the sample built from the Windows bundle and
# its mistakes with --strict and --fix, giving the lines, exit codes and fixed
# tables of the bundle's keltcheck.exe under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
own_prefix linux
export WINEPREFIX=$KELT_WINEPREFIX WINEDEBUG=-all
source "$KELT_SOURCE/scripts/wine-lib.sh"

version=$(project_version "$first")
name=keltinst-$version-win64 linux_name=keltinst-$version-linux-x86_64
dir="$work/linux work"
rm -rf "$dir" && mkdir -p "$dir"
tar -xzf "$first_out/$linux_name.tar.gz" -C "$dir"
expect_eq "archive members" "README.md SHA256SUMS keltcheck" "$(cd "$dir/$linux_name" && ls | tr '\n' ' ' | sed 's/ $//')"
if (cd "$dir/$linux_name" && sha256sum --quiet -c SHA256SUMS); then echo "ok: SHA256SUMS"; else fail "SHA256SUMS does not match"; fi
for package in libmsi0 msitools; do
  if grep -q -w -e "$package" "$dir/$linux_name/README.md"; then echo "ok: README.md names $package"; else fail "README.md does not name $package"; fi
done
# Only system libraries: libmsi, GLib and the C and C++ runtimes.
others=$(ldd "$dir/$linux_name/keltcheck" | awk '{ print $1 }' |
  grep -v -E '^(linux-vdso|/lib64/ld-linux|libmsi|libg(io|object|lib|module|cab|sf)|libbz2|libstdc\+\+|libm|libgcc_s|libatomic|libc|libffi|libz|libmount|libselinux|libblkid|libpcre2|libxml2|liblzma|libicu|libsystemd|libicuuc|libicudata)' || true)
expect_eq "keltcheck needs only system libraries" "" "$(echo $others)"

unpack "$first_out/$name.zip" "$dir/bundle"
bundle=$dir/bundle/$name
(cd "$bundle/sample" && wixl -a x64 -I .. -D KeltinstDll=../keltinst.dll -D ServiceExe=VorlixSampleService.exe \
  -o "$dir/sample.msi" product.wxs) >"$dir/wixl.txt" 2>&1 || fail "wixl: $(cat "$dir/wixl.txt")"
cp "$dir/sample.msi" "$dir/old-wixl.msi"
msibuild "$dir/old-wixl.msi" -q "UPDATE CustomAction SET Type=2113 WHERE Type=3393" -q "UPDATE CustomAction SET Type=2049 WHERE Type=3329"
cp "$dir/sample.msi" "$dir/no-data.msi"
msibuild "$dir/no-data.msi" -q "DELETE FROM CustomAction WHERE Action='MsiAddServiceData'"
printf 'no package\r\n' >"$dir/text.msi"
run() {  # OUT linux|windows ARG... FILE: lines (the file named FILE) and exit code in OUT
  local out=$1 tool=$2 rc=0 file
  shift 2
  file=${!#}
  if [ "$tool" = linux ]; then
    "$dir/$linux_name/keltcheck" "$@" </dev/null >"$out" 2>&1 || rc=$?
    sed -i "s|$file|FILE|g" "$out"
  else
    set -- "${@:1:$#-1}" "$(winpath "$file")"
    # To a file: Wine's daemons would hold a pipe open.
    wine "$bundle/keltcheck.exe" "$@" </dev/null >"$out.raw" 2>&1 || rc=$?
    tr -d '\r' <"$out.raw" | grep -v -E '^(it looks like wine32|multiarch needs|execute "dpkg|apt-get install wine32)' >"$out" || true
    sed -i "s|$(printf '%s' "$(winpath "$file")" | sed 's/[\\.]/\\&/g')|FILE|g" "$out"
  fi
  echo "rc $rc" >>"$out"
}
for msi in sample old-wixl no-data text; do
  for options in --strict --fix; do
    for tool in linux windows; do
      cp "$dir/$msi.msi" "$dir/$msi.$tool.msi"
      run "$dir/$msi$options.$tool" "$tool" $options "$dir/$msi.$tool.msi"
    done
    expect_eq "$msi.msi $options: keltcheck gives keltcheck.exe's lines and exit code" \
      "$(cat "$dir/$msi$options.windows")" "$(cat "$dir/$msi$options.linux")"
    [ "$msi" = text ] || expect_eq "$msi.msi $options: the same CustomAction table after" \
      "$(msiinfo export "$dir/$msi.windows.msi" CustomAction)" "$(msiinfo export "$dir/$msi.linux.msi" CustomAction)"
  done
done
expect_eq "old-wixl.msi --fix: fixed" 0 "$(grep -c -v -e '^fixed KELT005: ' -e 'custom actions checked' -e '^rc 0$' "$dir/old-wixl--fix.linux")"
finish
