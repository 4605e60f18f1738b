#!/usr/bin/env bash
# scripts/release.sh --sign with a throwaway self-signed certificate: every
# binary verifies against it (and not against another one), the signed DLL
# runs inside a real package under Wine's msiexec, and a certificate or key
# that cannot be used, or a binary that is already signed, stops the run with
# a clear message and no bundle.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# The package part runs in a prefix of its own with the package tests' helpers.
own_prefix signing
export KELT_WORK=$work/signing-package
source "$KELT_PACKAGE_LIB"

keys=$work/keys
rm -rf "$keys"
mkdir -p "$keys"
certificate() {  # NAME: NAME.pem and NAME.key, a self-signed code-signing certificate
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kelt $1" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/$1.key" -out "$keys/$1.pem" </dev/null >/dev/null 2>&1
}
certificate release-test
certificate other

version=$(project_version "$signer")
name=keltinst-$version-win64

# Each case: the arguments of --sign and the message release.sh must give.
cases=(
  "$keys/missing.pem|$keys/release-test.key|certificate $keys/missing.pem not found"
  "$keys/release-test.pem|$keys/missing.key|private key $keys/missing.key not found"
  "$keys/release-test.key|$keys/release-test.key|$keys/release-test.key is not a PEM certificate"
  "$keys/release-test.pem|$keys/other.key|the private key $keys/other.key does not belong to the certificate $keys/release-test.pem"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r cert key message <<<"$entry"
  out=$work/refused
  rm -rf "$out"
  rc=0
  (cd "$signer" && scripts/release.sh --sign "$cert" "$key" "$out") >"$work/refused.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && grep -q -F "$message" "$work/refused.log" && [ -z "$(ls -A "$out" 2>/dev/null)" ]; then
    echo "ok: refused: $message"
  else
    fail "--sign $(basename "$cert") $(basename "$key"): exit $rc, output $(tr '\n' ' ' <"$work/refused.log"), $(ls -A "$out" 2>/dev/null | tr '\n' ' ')"
  fi
done

signed=$work/signed-out
rm -rf "$signed"
if ! (cd "$signer" && scripts/release.sh --no-kit --sign "$keys/release-test.pem" "$keys/release-test.key" "$signed") >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  fail "scripts/release.sh --sign"
  kelt_finish
fi
unpacked=$work/signed-bundle
unpack "$signed/$name.zip" "$unpacked"
dir=$unpacked/$name
if (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then echo "ok: SHA256SUMS of the signed binaries"; else fail "SHA256SUMS of the signed bundle"; fi
for bin in keltinst.dll kelthost.exe keltcheck.exe sample/VorlixSampleService.exe; do
  if osslsigncode verify -in "$dir/$bin" -CAfile "$keys/release-test.pem" >"$work/verify-$(basename "$bin").log" 2>&1; then
    echo "ok: $bin verifies against the certificate"
  else
    cat "$work/verify-$(basename "$bin").log" >&2
    fail "$bin does not verify against the certificate"
  fi
  if osslsigncode verify -in "$dir/$bin" -CAfile "$keys/other.pem" >/dev/null 2>&1; then
    fail "$bin verifies against a certificate that did not sign it"
  else
    echo "ok: $bin does not verify against another certificate"
  fi
done

# A binary that already carries a signature is refused and left as it was.
cp "$dir/keltinst.dll" "$work/already-signed.dll"
rc=0
"$signer/scripts/sign.sh" "$keys/release-test.pem" "$keys/release-test.key" "$work/already-signed.dll" >"$work/resign.log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] && grep -q -F "already-signed.dll is already signed" "$work/resign.log" && cmp -s "$dir/keltinst.dll" "$work/already-signed.dll"; then
  echo "ok: refused: a binary that is already signed"
else
  fail "signing a signed binary: exit $rc, output $(tr '\n' ' ' <"$work/resign.log")"
fi

# The signed DLL inside a package, with the bundle's keltinst.wxs.
kelt_stage "$dir/keltinst.dll" "$dir/keltinst.wxs" "$(dirname "${BASH_SOURCE[0]}")/product.wxs"
echo "signed release readme" >"$KELT_WORK/readme.txt"
kelt_build_package signed.msi product.wxs
log=$KELT_WORK/install.log
rc=$(kelt_install "$log" "$KELT_WORK/signed.msi")
kelt_expect_eq "install result" 0 "$rc"
kelt_expect_lines "$log" "### MsiSetSQUID START ###"
kelt_expect_eq "SQUID" 87654321CBA90FED21436587A9CBED0F "$(kelt_property "$log" SQUID)"
# Each digest byte in hex without its leading zero.
kelt_expect_eq "HASH_VALUE" "$(md5sum <"$KELT_WORK/readme.txt" | cut -c1-32 | sed 's/../&\n/g; s/^0//gm' | tr -d '\n')" \
  "$(kelt_property "$log" HASH_VALUE)"
rc=$(kelt_uninstall "$KELT_WORK/uninstall.log" "$KELT_WORK/signed.msi")
kelt_expect_eq "uninstall result" 0 "$rc"

[ "$failures" -eq 0 ] || kelt_fail "$failures release check(s)"
kelt_finish
