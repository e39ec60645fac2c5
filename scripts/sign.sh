#!/usr/bin/env bash
# Signs a Windows program with Authenticode: sign.sh IN OUT CERTIFICATE KEY [PKCS11_MODULE [TIMESTAMP_URL]]
# KEY is a PEM file or a PKCS#11 URI on the token whose module is PKCS11_MODULE. The key's password
# (or the token's PIN) comes from the environment variable VORKA_SIGN_KEY_PASSWORD and reaches
# osslsigncode on its standard input, never on a command line or in a log.
set -euo pipefail
in=$1 out=$2 certificate=$3 key=$4 pkcs11_module=${5:-} timestamp_url=${6:-}

arguments=(sign -certs "$certificate" -key "$key" -h sha256 -n "VORKA Launcher" -in "$in" -out "$out.signing")
[[ "$key" != pkcs11:* ]] || arguments+=(-pkcs11module "$pkcs11_module")
# A fixed signing time (for builds that must give the same bytes) when the build sets one.
[ -z "${SOURCE_DATE_EPOCH:-}" ] || arguments+=(-time "$SOURCE_DATE_EPOCH")
[ -z "$timestamp_url" ] || arguments+=(-ts "$timestamp_url")
rm -f "$out.signing"
if [ -n "${VORKA_SIGN_KEY_PASSWORD+set}" ]; then
    arguments+=(-readpass -)
    printf '%s' "$VORKA_SIGN_KEY_PASSWORD" | osslsigncode "${arguments[@]}" >/dev/null 2>&1 || status=$?
else
    osslsigncode "${arguments[@]}" >/dev/null 2>&1 < /dev/null || status=$?
fi
if [ "${status:-0}" -ne 0 ] || [ ! -s "$out.signing" ]; then
    rm -f "$out.signing"
    echo "sign.sh: osslsigncode could not sign $in (is the key's password or PIN in VORKA_SIGN_KEY_PASSWORD?)" >&2
    exit 1
fi
mv -f "$out.signing" "$out"
