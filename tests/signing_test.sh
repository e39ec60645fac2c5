#!/usr/bin/env bash
# Signing with a throw-away self-signed certificate and an encrypted key: the build signs the
# launcher, the signature verifies, a copy under a customer's name keeps it, and the key's
# password shows nowhere.
# Usage: signing_test.sh SOURCE_DIR UNSIGNED_LAUNCHER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/copy_sources.sh"
source "$(dirname "${BASH_SOURCE[0]}")/signing/test_certificates.sh"
source_dir=$1 unsigned=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

export VORKA_SIGN_KEY_PASSWORD='test password, made for this run'
new_key "$work/plain-key.pem" self-issued
openssl pkey -in "$work/plain-key.pem" -aes256 -passout env:VORKA_SIGN_KEY_PASSWORD -out "$work/key.pem"
openssl req -x509 -key "$work/plain-key.pem" -days 2 -subj "/CN=VORKA test signing" \
    -addext extendedKeyUsage=codeSigning -out "$work/certificate.pem" 2>/dev/null
rm "$work/plain-key.pem"

verify() {
    osslsigncode verify -in "$1" -CAfile "$work/certificate.pem" > "$work/verify.log" 2>&1 &&
        grep -q 'Signature verification: ok' "$work/verify.log"
}

# The build signs the launcher when the settings name a certificate and key.
copy_sources "$source_dir" "$work/src"
cmake -S "$work/src" --preset windows -DVORKA_SIGN_CERTIFICATE="$work/certificate.pem" -DVORKA_SIGN_KEY="$work/key.pem" \
    -DVORKA_HOST_TOOLS="$VORKA_HOST_TOOLS" > "$work/build.log" 2>&1
cmake --build "$work/src/build/windows" --target vorka-launcher-signed --parallel "$(nproc)" >> "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the signed build failed"; }
signed="$work/src/build/windows/vorka-launcher.exe"
verify "$signed" || { cat "$work/verify.log"; fail "the built launcher's signature does not verify"; }
grep -qF "$VORKA_SIGN_KEY_PASSWORD" "$work/build.log" "$work/src/build/windows/CMakeCache.txt" &&
    fail "the password shows in the build's log or settings"

# A customer's copy is the same bytes under another name: the name is not signed.
cp "$signed" "$work/VORKA_8\$Иван\$пароль\$.exe"
verify "$work/VORKA_8\$Иван\$пароль\$.exe" || fail "the issued copy's signature does not verify"

# A wrong password signs nothing and leaves nothing behind.
if VORKA_SIGN_KEY_PASSWORD=wrong bash "$source_dir/scripts/sign.sh" "$unsigned" "$work/wrong.exe" \
        "$work/certificate.pem" "$work/key.pem" 2> "$work/wrong.log"; then
    fail "a wrong password signs"
fi
[ ! -e "$work/wrong.exe" ] && [ ! -e "$work/wrong.exe.signing" ] || fail "a failed signing leaves a file"

# What the provider's tool starts ends with it, however it ends: a check of the signature that
# hangs (a stand-in osslsigncode that waits) goes when the tool is killed outright.
mkdir -p "$work/hanging"
printf '#!/bin/sh\necho $$ > "%s/hanging/pid"\nexec sleep 600\n' "$work" > "$work/hanging/osslsigncode"
chmod +x "$work/hanging/osslsigncode"
PATH="$work/hanging:$PATH" "$VORKA_HOST_TOOLS/vorka-provider" inspect "$signed" > /dev/null 2>&1 &
tool=$!
for _ in $(seq 1200); do [ -s "$work/hanging/pid" ] && break; sleep 0.05; done
kill -9 "$tool"
wait "$tool" 2>/dev/null || true
checker=$(cat "$work/hanging/pid" 2>/dev/null) || fail "the tool checks no signature"
for _ in $(seq 200); do kill -0 "$checker" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$checker" 2>/dev/null; then
    kill "$checker"
    fail "the signature check outlives the provider's tool killed outright"
fi

[ $failures -eq 0 ] && echo "ok: signed, verified, and the copy keeps its signature"
