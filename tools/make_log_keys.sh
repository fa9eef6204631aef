#!/usr/bin/env bash
# Makes the key pair of the log payloads: a self-signed RSA-1024 certificate
# whose key wraps each payload's AES key, and the matching private key that
# only the log service holds.
#
#   tools/make_log_keys.sh OUT_DIR
#
# Writes OUT_DIR/log_certificate.b64 (the DER certificate as one line of
# base64, which the build compiles into the map kit) and
# OUT_DIR/log_service_key.pem (mode 0600; for the sample log service and the
# tests, never put into the resource bundle). Existing files are kept.
set -euo pipefail
out=${1:?usage: make_log_keys.sh OUT_DIR}
mkdir -p "$out"
cert_b64="$out/log_certificate.b64"
key_pem="$out/log_service_key.pem"
if [ -s "$cert_b64" ] && [ -s "$key_pem" ]; then exit 0; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
umask 077
openssl req -x509 -newkey rsa:1024 -nodes -sha256 -days 7300 \
  -subj "/O=Vexa/CN=Vexa sample log service" \
  -keyout "$tmp/key.pem" -outform DER -out "$tmp/cert.der" 2>/dev/null
base64 -w0 "$tmp/cert.der" > "$tmp/cert.b64"
mv "$tmp/key.pem" "$key_pem"
chmod 600 "$key_pem"
mv "$tmp/cert.b64" "$cert_b64"
