#!/usr/bin/env bash
# A PIN a token refused is remembered for that token (its module, serial number and label), as
# the token counts refusals: ./vorka build in a copy of the sources, with keys on two SoftHSM
# tokens reached through OpenSSL's PKCS#11 spy module, which counts the logins:
# - one token holding the keys of both signers, one mistyped PIN: one login over three builds
#   that each need a key (the launcher's, the connection files', the trust helper's);
# - the right PIN of another token, the very PIN the first one refused: it logs in once.
# Usage: refused_logins_test.sh SOURCE_DIR
set -euo pipefail
# A step that fails outside a check ends the test: it says which.
trap 'failed_with=$?; [[ $- != *e* ]] || echo "FAIL: line $LINENO: $BASH_COMMAND (exit status $failed_with)" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/test_certificates.sh"
source "$here/../copy_sources.sh"
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

certificates="$work/certificates"
mkdir -p "$certificates"
make_root_and_intermediate "$certificates"
make_leaf "$certificates" programs
pin=pin-of-vorka-4711 mistyped=pin-mistyped-8642
make_token "$certificates" programs "$pin"
# The other token's PIN is the one mistyped for the first.
softhsm2-util --init-token --free --label other --pin "$mistyped" --so-pin "$mistyped$mistyped" > /dev/null
# self_issued TOKEN TOKEN_PIN LABEL ID: a key made on the token and the connection files'
# certificate self-issued with it, as the README makes them: $certificates/LABEL.pem.
self_issued() {
    pkcs11-tool --module "$softhsm_module" --token-label "$1" --login --pin "$2" \
        --keypairgen --key-type rsa:2048 --label "$3" --id "$4" > /dev/null 2>&1
    TOKEN_PIN=$2 openssl req -new -x509 -engine pkcs11 -keyform engine -key "pkcs11:token=$1;object=$3;type=private" \
        -passin env:TOKEN_PIN -days 3650 -subj "/O=VORKA Test/CN=VORKA Test $3" -addext basicConstraints=critical,CA:FALSE \
        -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=1.3.6.1.4.1.311.54.1.1 \
        -out "$certificates/$3.pem" > /dev/null 2>&1 || { echo "cannot make the certificate $3"; exit 1; }
}
self_issued vorka "$pin" connection-files 02
self_issued other "$mistyped" other-connection-files 03
spy_on_logins "$work/spy.log"

copy_sources "$source_dir" "$work/src"
cd "$work"
vorka() { "$work/src/vorka" "$@"; }
export VORKA_SIGN_KEY_PASSWORD=$pin
vorka build -DVORKA_SIGN_CERTIFICATE=certificates/programs.chain.pem -DVORKA_SIGN_KEY='pkcs11:token=vorka;object=programs;type=private' \
    -DVORKA_SIGN_PKCS11_MODULE="$spy" -DVORKA_RDP_SIGN_CERTIFICATE=certificates/connection-files.pem \
    -DVORKA_RDP_SIGN_KEY='pkcs11:token=vorka;object=connection-files;type=private' > "$work/first.log" 2>&1 ||
    { cat "$work/first.log"; exit 1; }

# One token, both keys, the PIN mistyped once (exported for both): refused once, then tried by
# neither key, whatever the build needs.
before=$(logins)
export VORKA_SIGN_KEY_PASSWORD=$mistyped
for needs in launcher:src/launcher/main_win32.cpp connection-files:certificates/connection-files.pem trust:src/trust/main_win32.cpp; do
    touch "$work/${needs#*:}"
    if vorka build > "$work/mistyped-${needs%%:*}.log" 2>&1; then fail "a mistyped PIN builds (${needs#*:})"; fi
done
[ "$(logins)" -eq $((before + 1)) ] || fail "one token, one mistyped PIN, three builds: $(( $(logins) - before )) logins"
grep -qF 'error: VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused the PIN for the key pkcs11:token=vorka;object=programs' \
    "$work/mistyped-launcher.log" || fail "the refusal: $(cat "$work/mistyped-launcher.log")"
grep -qF 'error: VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused this PIN before, for this key or another on it: it is not tried again' \
    "$work/mistyped-connection-files.log" || fail "the connection files' key: $(cat "$work/mistyped-connection-files.log")"
[ "$(stat -c %a "$work/src/build/refused-logins")" == 600 ] || fail "build/refused-logins is readable by others"
! grep -rqF -- "$mistyped" "$work/src/build/refused-logins" || fail "build/refused-logins holds the PIN"
# The right PIN is tried, and builds.
export VORKA_SIGN_KEY_PASSWORD=$pin
vorka build > "$work/right.log" 2>&1 || fail "the right PIN after the mistyped one: $(cat "$work/right.log")"

# The connection files' key on the other token, whose PIN is the one the first token refused.
export VORKA_RDP_SIGN_KEY_PASSWORD=$mistyped
vorka build -DVORKA_RDP_SIGN_CERTIFICATE=certificates/other-connection-files.pem \
    -DVORKA_RDP_SIGN_KEY='pkcs11:token=other;object=other-connection-files;type=private' > "$work/other.log" 2>&1 ||
    fail "the other token's key with its own PIN: $(cat "$work/other.log")"
# Its PIN mistyped for the programs' key, twice, then the connection files' key needed: the other
# token is given its PIN, once.
export VORKA_SIGN_KEY_PASSWORD=$mistyped
for attempt in first again; do
    touch "$work/src/launcher/main_win32.cpp"
    if vorka build > "$work/programs-$attempt.log" 2>&1; then fail "the programs' key with the other token's PIN builds"; fi
done
touch "$certificates/other-connection-files.pem"
before=$(logins)
if vorka build > "$work/other-again.log" 2>&1; then fail "the programs' key with the other token's PIN builds"; fi
[ "$(logins)" -eq $((before + 1)) ] || fail "the right PIN of the other token: $(( $(logins) - before )) logins"
! grep -q 'VORKA_RDP_SIGN' "$work/other-again.log" || fail "the other token's key is refused: $(cat "$work/other-again.log")"
grep -q 'VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused this PIN before' "$work/other-again.log" ||
    fail "the programs' key: $(cat "$work/other-again.log")"

grep -qrF -e "$pin" -e "$mistyped" $(ls "$work"/*.log | grep -v /spy.log) "$work/src/build/current/settings" && fail "a PIN shows in a log or the settings"
[ $failures -eq 0 ] || exit 1
echo "ok: a PIN a token refused is tried again by no key of that token, and is no refusal for another"
