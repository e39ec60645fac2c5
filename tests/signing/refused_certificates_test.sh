#!/usr/bin/env bash
# Certificates the Remote Desktop client would not accept for a connection file, and keys that
# cannot sign, stop the signing with a message that names the setting, and nothing is written;
# a certificate that ends soon signs, with a warning that gives the date.
# Usage: refused_certificates_test.sh VORKA_RDP_SIGN
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/test_certificates.sh"
signer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

make_root_and_intermediate "$work"
day() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
make_leaf "$work" good "$(day yesterday)" "$(day '+90 days')"
make_leaf "$work" soon "$(day yesterday)" "$(day '+20 days')"
make_leaf "$work" expired "$(day '-30 days')" "$(day '-1 day')"
make_leaf "$work" future "$(day tomorrow)" "$(day '+90 days')"
make_leaf "$work" mail "$(day yesterday)" "$(day '+90 days')" emailProtection
make_leaf "$work" server "$(day yesterday)" "$(day '+90 days')" serverAuth
make_leaf "$work" elliptic "$(day yesterday)" "$(day '+90 days')" codeSigning ec
openssl pkey -in "$work/good.key" -aes256 -passout pass:right -out "$work/encrypted.key"
make_token "$work" good 1234

# sign CERTIFICATE KEY [MODULE]: runs the signer; sets status, and output with its messages.
sign() {
    rm -f "$work/out.cpp" "$work/summary"
    set +e
    output=$("$signer" sign --certificate "$work/$1.chain.pem" --key "$2" --pkcs11-module "${3:-}" \
        --host-ua a.example --host-ru b.example --host-ru-online c.example --host-kz d.example --host-kz-online e.example \
        --out "$work/out.cpp" --summary "$work/summary" 2>&1)
    status=$?
    set -e
}

refused() {  # CASE EXPECTED_MESSAGE_PART CERTIFICATE KEY [MODULE]
    local case=$1 expected=$2
    shift 2
    sign "$@"
    [ $status -ne 0 ] || fail "$case: signs"
    [[ "$output" == *"$expected"* ]] || fail "$case: the message"$'\n'"  expected: ...$expected..."$'\n'"  actual:   $output"
    [ ! -e "$work/out.cpp" ] && [ ! -e "$work/summary" ] || fail "$case: leaves a file"
}

refused expired "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher expired, O=VORKA Test expired on" \
    expired "$work/expired.key"
refused "not yet valid" "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher future, O=VORKA Test is not valid before" \
    future "$work/future.key"
refused "e-mail only" "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher mail, O=VORKA Test has no extended key usage" \
    mail "$work/mail.key"
refused "not RSA" "holds no RSA key" elliptic "$work/elliptic.key"
refused "another key" "VORKA_SIGN_KEY: the key does not belong to the certificate in VORKA_SIGN_CERTIFICATE" \
    good "$work/soon.key"
VORKA_SIGN_KEY_PASSWORD=wrong refused "wrong key password" "VORKA_SIGN_KEY: cannot read the key" good "$work/encrypted.key"
VORKA_SIGN_KEY_PASSWORD=4321 refused "PIN refused" "VORKA_SIGN_KEY: the token refused the PIN in VORKA_SIGN_KEY_PASSWORD" \
    good 'pkcs11:token=vorka;object=good;type=private' "$softhsm_module"
refused "no module" "VORKA_SIGN_PKCS11_MODULE" good 'pkcs11:token=vorka;object=good;type=private'

# Accepted: code signing or server authentication (a terminal server's own certificate), from a
# file, an encrypted file or the token; a warning only for the one that ends within 60 days.
for accepted in "good|$work/good.key||" "server|$work/server.key||" "good|$work/encrypted.key||right" \
                "good|pkcs11:token=vorka;object=good;type=private|$softhsm_module|1234" "soon|$work/soon.key||"; do
    IFS='|' read -r certificate key module password <<< "$accepted"
    VORKA_SIGN_KEY_PASSWORD=$password sign "$certificate" "$key" "$module"
    [ $status -eq 0 ] || fail "$certificate with $key: refused: $output"
    [ -s "$work/out.cpp" ] && [ -s "$work/summary" ] || fail "$certificate with $key: no output"
    if [ "$certificate" == soon ]; then
        [[ "$output" == *"warning: VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher soon, O=VORKA Test expires on $(date -u -d '+20 days' +%Y-%m-%d)"* ]] ||
            fail "soon: the warning gives the date: $output"
    elif [[ "$output" == *warning* ]]; then
        fail "$certificate: a warning: $output"
    fi
done

[ $failures -eq 0 ] && echo "ok: refused certificates and keys stop the signing; accepted ones sign"
