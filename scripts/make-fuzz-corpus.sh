#!/usr/bin/env bash
# Makes the seed corpora of the certificate and key readers with the openssl
# tool: one file per input form the readers take.
set -euo pipefail
cd "$(dirname "$0")/../fuzz/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm SM2 -out "$work/sm2.key" 2>/dev/null
openssl req -new -x509 -key "$work/sm2.key" -sm3 -subj /CN=seed -days 30 -out "$work/sm2.pem" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/rsa.key" 2>/dev/null
openssl req -new -x509 -key "$work/rsa.key" -sha256 -subj /CN=seed -days 30 -out "$work/rsa.pem" 2>/dev/null

mkdir -p cert_read keypair_read
openssl x509 -in "$work/sm2.pem" -outform DER -out cert_read/cert.der
cp "$work/sm2.pem" cert_read/cert.pem
base64 -w0 cert_read/cert.der > cert_read/cert.b64
openssl crl2pkcs7 -nocrl -certfile "$work/sm2.pem" -certfile "$work/rsa.pem" -outform DER -out cert_read/p7.der
openssl pkcs12 -export -inkey "$work/rsa.key" -in "$work/rsa.pem" -passout pass:pass -out cert_read/p12.der

# Key pairs: a type byte (0 SM2, 1 RSA, 2 other), a split byte, then the
# private side followed by the public side.
openssl pkey -in "$work/sm2.key" -pubout -out "$work/sm2.pub" 2>/dev/null
openssl pkey -in "$work/sm2.pub" -pubin -outform DER -out "$work/sm2.pub.der" 2>/dev/null
point=$(openssl pkey -in "$work/sm2.key" -text -noout | sed -n '/^pub:/,/^ASN1/p' | grep -E '^ ' | tr -d ' :\n')
scalar=$(openssl pkey -in "$work/sm2.key" -text -noout | sed -n '/^priv:/,/^pub:/p' | grep -E '^ ' | tr -d ' :\n' | tail -c 64)
printf '\x00\x00' > keypair_read/point.raw; echo -n "$point" | xxd -r -p >> keypair_read/point.raw
printf '\x00\x00' > keypair_read/point.b64; echo -n "$point" | xxd -r -p | base64 -w0 >> keypair_read/point.b64
printf '\x00\x20' > keypair_read/scalar.raw; echo -n "$scalar" | xxd -r -p >> keypair_read/scalar.raw
{ printf '\x00\x00'; cat "$work/sm2.pub"; } > keypair_read/pubkey.pem
{ printf '\x02\x00'; cat "$work/sm2.pub.der"; } > keypair_read/pubkey.der
{ printf '\x02\xff'; cat "$work/rsa.key"; } > keypair_read/rsa_private.pem
