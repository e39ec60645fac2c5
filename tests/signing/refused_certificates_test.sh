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
make_leaf "$work" no-usage "$(day yesterday)" "$(day '+90 days')" none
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
    [[ "$output" == "error: $expected"* ]] || fail "$case: the message"$'\n'"  expected: error: $expected..."$'\n'"  actual:   $output"
    [ "$(wc -l <<< "$output")" -eq 1 ] || fail "$case: more than the one line that names the cause: $output"
    [ ! -e "$work/out.cpp" ] && [ ! -e "$work/summary" ] || fail "$case: leaves a file"
}

token_key='pkcs11:token=vorka;object=good;type=private'
refused expired "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher expired, O=VORKA Test expired on" \
    expired "$work/expired.key"
refused "not yet valid" "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher future, O=VORKA Test is not valid before" \
    future "$work/future.key"
refused "e-mail only" "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher mail, O=VORKA Test has no extended key usage" \
    mail "$work/mail.key"
refused "no extended key usage" \
    "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher no-usage, O=VORKA Test has no extended key usage" \
    no-usage "$work/no-usage.key"
refused "not RSA" "VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher elliptic, O=VORKA Test holds no RSA key" elliptic "$work/elliptic.key"
refused "another key" "VORKA_SIGN_KEY: the key does not belong to the certificate in VORKA_SIGN_CERTIFICATE" \
    good "$work/soon.key"
refused "not a key" "VORKA_SIGN_KEY: $work/good.chain.pem holds no PEM private key" good "$work/good.chain.pem"
VORKA_SIGN_KEY_PASSWORD=wrong refused "wrong key password" \
    "VORKA_SIGN_KEY_PASSWORD: the password does not open the key $work/encrypted.key" good "$work/encrypted.key"
VORKA_SIGN_KEY_PASSWORD= refused "no key password" \
    "VORKA_SIGN_KEY_PASSWORD: the key $work/encrypted.key needs its password, and the variable is empty or not set" \
    good "$work/encrypted.key"
refused "no module" "VORKA_SIGN_PKCS11_MODULE must name the token's PKCS#11 module" good "$token_key"
refused "module missing" "VORKA_SIGN_PKCS11_MODULE: $work/none.so does not exist" good "$token_key" "$work/none.so"
refused "module not a library" "VORKA_SIGN_PKCS11_MODULE: $work/good.key is not a library" good "$token_key" "$work/good.key"
libz=$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ && !found { print $NF; found = 1 }')
refused "module not PKCS#11" "VORKA_SIGN_PKCS11_MODULE: $libz is not a PKCS#11 module" good "$token_key" "$libz"
# A module whose C_GetFunctionList fails (as one of a token whose driver is missing may), and one
# that succeeds without a list: each says what it returned.
for answer in 'return 5;' '*list = 0; return 0;'; do
    printf 'unsigned long C_GetFunctionList(void **list) { (void)list; %s }\n' "$answer" > "$work/failing.c"
    cc -shared -fPIC -o "$work/failing.so" "$work/failing.c"
    case $answer in
        return*) expected="its C_GetFunctionList returned PKCS#11 error 0x00000005" ;;
        *) expected="its C_GetFunctionList gave no function list" ;;
    esac
    refused "C_GetFunctionList: $answer" "VORKA_SIGN_PKCS11_MODULE: $work/failing.so does not work: $expected" \
        good "$token_key" "$work/failing.so"
done
VORKA_SIGN_KEY_PASSWORD=1234 refused "no such token" \
    "VORKA_SIGN_KEY: no token labelled \"other\" is present in $softhsm_module (it sees \"vorka\")" \
    good 'pkcs11:token=other;object=good;type=private' "$softhsm_module"
# The labels as the URI spells them, percent-encoded characters too.
VORKA_SIGN_KEY_PASSWORD=1234 refused "no such key" "VORKA_SIGN_KEY: the token \"vorka\" holds no private key labelled \"other key\"" \
    good 'pkcs11:token=vor%6Ba;object=other%20key;type=private' "$softhsm_module"
VORKA_SIGN_KEY_PASSWORD= refused "PIN missing" \
    "VORKA_SIGN_KEY_PASSWORD: the token \"vorka\" needs its PIN, and the variable is empty or not set" good "$token_key" "$softhsm_module"
VORKA_SIGN_KEY_PASSWORD=4321 refused "PIN refused" \
    "VORKA_SIGN_KEY_PASSWORD: the token \"vorka\" refused the PIN; the token says few tries are left before it locks" \
    good "$token_key" "$softhsm_module"
# A token that reports its PIN locked (SoftHSM never locks) is given no PIN, the right one neither.
cc -shared -fPIC -I/usr/include/p11-kit-1 -o "$work/locked_token.so" "$here/locked_token.c"
VORKA_SIGN_KEY_PASSWORD=1234 LOCKED_TOKEN_MODULE=$softhsm_module refused "locked token" \
    "VORKA_SIGN_KEY: the token \"vorka\" is locked: its PIN was refused too often. Its security officer unlocks it by setting its PIN anew (pkcs11-tool --module $work/locked_token.so --login --login-type so --init-pin), or the token maker's tool does" \
    good "$token_key" "$work/locked_token.so"
# With the refused logins kept: a refused PIN is not given to the token again, a wrong key file's
# password not tried again; the right ones are.
export VORKA_REFUSED_LOGINS="$work/refused-logins"
for attempt in first again; do
    VORKA_SIGN_KEY_PASSWORD=4321 sign good "$token_key" "$softhsm_module"
    VORKA_SIGN_KEY_PASSWORD=wrong sign good "$work/encrypted.key"
done
VORKA_SIGN_KEY_PASSWORD=4321 refused "PIN refused before" \
    "VORKA_SIGN_KEY_PASSWORD: the token \"vorka\" refused this PIN before, for this key or another on it: it is not tried again, so that the token does not lock. Export the right PIN (once the token's PIN is set anew to this one, remove $VORKA_REFUSED_LOGINS)" \
    good "$token_key" "$softhsm_module"
VORKA_SIGN_KEY_PASSWORD=wrong refused "key password refused before" \
    "VORKA_SIGN_KEY_PASSWORD: the password did not open the key $work/encrypted.key before: it is not tried again. Export the right one (once the key's password is set anew to this one, remove $VORKA_REFUSED_LOGINS)" \
    good "$work/encrypted.key"

# Accepted: code signing or server authentication (a terminal server's own certificate), from a
# file, an encrypted file or the token; a warning only for the one that ends within 60 days.
for accepted in "good|$work/good.key||" "server|$work/server.key||" "good|$work/encrypted.key||right" \
                "good|pkcs11:token=vorka;object=good;type=private|$softhsm_module|1234" "soon|$work/soon.key||"; do
    IFS='|' read -r certificate key module password <<< "$accepted"
    VORKA_SIGN_KEY_PASSWORD=$password sign "$certificate" "$key" "$module"
    [ $status -eq 0 ] || fail "$certificate with $key: refused: $output"
    [ -s "$work/out.cpp" ] && [ -s "$work/summary" ] || fail "$certificate with $key: no output"
    if [ "$certificate" == soon ]; then
        [[ "$output" == *"warning: VORKA_SIGN_CERTIFICATE: the certificate of CN=VORKA Test Publisher soon, O=VORKA Test expires on $(date -u -d '+20 days' +%Y-%m-%d) "??:??" UTC, in 20 days: "* ]] ||
            fail "soon: the warning gives the date: $output"
    elif [[ "$output" == *warning* ]]; then
        fail "$certificate: a warning: $output"
    fi
done

[ $failures -eq 0 ] && echo "ok: refused certificates and keys stop the signing; accepted ones sign"
