#!/usr/bin/env bash
# Authenticode signing of Windows binaries with osslsigncode (SHA-256), used by
# scripts/release.sh:
#
#   scripts/sign.sh --check CERT.pem KEY.pem    the certificate and the key can be
#                                               read and belong together
#   scripts/sign.sh CERT.pem KEY.pem FILE...    that check, then signs each FILE in place
#
# Nothing is signed unless every FILE can be: a FILE that already carries a
# signature stops the run before the first one is touched. The key must not be
# protected by a pass phrase (nothing here asks for one).
set -euo pipefail

fail() {
  echo "sign: $*" >&2
  exit 1
}

check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi
[ $# -ge 2 ] || { echo "usage: scripts/sign.sh [--check] CERT.pem KEY.pem [FILE...]" >&2; exit 2; }
cert=$1 key=$2
shift 2
[ $check_only -eq 1 ] || [ $# -gt 0 ] || fail "no file to sign"

[ -f "$cert" ] || fail "certificate $cert not found"
[ -f "$key" ] || fail "private key $key not found"
cert_pub=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null </dev/null) ||
  fail "$cert is not a PEM certificate"
key_pub=$(openssl pkey -in "$key" -passin pass: -pubout 2>/dev/null </dev/null) ||
  fail "$key is not a PEM private key that can be read without a pass phrase"
[ "$cert_pub" = "$key_pub" ] || fail "the private key $key does not belong to the certificate $cert"
[ $check_only -eq 0 ] || exit 0

# The size of a PE file's certificate table (data directory 4): 0 when unsigned.
signature_size() {  # FILE
  local size
  size=$(x86_64-w64-mingw32-objdump -p "$1" 2>/dev/null | awk '/^Entry 4 .*Security Directory/ { print $3; exit }') || true
  [ -n "$size" ] || fail "$1 is not a PE file"
  echo $((16#$size))
}

for file in "$@"; do
  [ -f "$file" ] || fail "$file not found"
  size=$(signature_size "$file") || exit 1
  [ "$size" -eq 0 ] || fail "$file is already signed: nothing signed"
done
for file in "$@"; do
  rm -f "$file.signed"
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Halvern Vorlix" \
    -in "$file" -out "$file.signed" </dev/null >"$file.sign.log" 2>&1 || {
    cat "$file.sign.log" >&2
    rm -f "$file.signed" "$file.sign.log"
    fail "osslsigncode could not sign $file"
  }
  rm -f "$file.sign.log"
  size=$(signature_size "$file.signed") || exit 1
  [ "$size" -gt 0 ] || fail "osslsigncode wrote $file.signed without a signature"
  mv -f "$file.signed" "$file"
  echo "sign: signed $file"
done
