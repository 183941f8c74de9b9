#!/usr/bin/env bash
# Makes the test certificate authority and the fake server's certificate for 127.0.0.1
# and localhost, signed by it. Run once; the results are committed. Both are valid for
# 100 years, so the tests never meet an expired certificate.
set -euo pipefail
cd "$(dirname "$0")"
days=36500

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -keyout ca.key -out ca.crt -subj "/CN=trevok test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"

openssl req -newkey rsa:2048 -nodes -sha256 -keyout server.key -out server.csr -subj "/CN=localhost"
cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier=keyid
subjectKeyIdentifier=hash
EXT
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -sha256 -days "$days" \
  -extfile server.ext -out server.crt
# The CA key is not kept: nothing but this script signs with it, and it regenerates both.
rm -f server.csr server.ext ca.srl ca.key
chmod 0644 ca.crt server.crt server.key
openssl verify -CAfile ca.crt server.crt
