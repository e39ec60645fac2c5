#!/usr/bin/env bash
# Signs a Windows program with Authenticode:
#   sign.sh IN OUT CERTIFICATE KEY [PKCS11_MODULE [TIMESTAMP_URL [PROGRAM_NAME]]]
# PROGRAM_NAME (default "VORKA Launcher") is what Windows shows for the program when it asks
# about it (an administrator's elevation prompt). KEY is a PEM file or a PKCS#11 URI on the
# token whose module is PKCS11_MODULE. The key's password (or the token's PIN) comes from the
# environment variable VORKA_SIGN_KEY_PASSWORD, empty or unset for none, and reaches
# osslsigncode on its standard input, never on a command line, in its environment or in a log.
# osslsigncode logs in to the token through the login guard VORKA_LOGIN_GUARD names
# (vorka-login-guard.so, signing/login_guard.cpp), which tries no PIN the token refused before
# (those in the file VORKA_REFUSED_LOGINS) and says what became of the login in a result file.
# A refusal is one or two lines: the setting and the cause, as the build's other refusals name
# them, then osslsigncode's own line about it.
set -euo pipefail
in=$1 out=$2 certificate=$3 key=$4 pkcs11_module=${5:-} timestamp_url=${6:-} program_name=${7:-VORKA Launcher}

refuse() {
    echo "error: $1" >&2
    [ -z "${2:-}" ] || echo "  osslsigncode: $2" >&2
    exit 1
}

if [ -n "$timestamp_url" ] && [[ ! "$timestamp_url" =~ ^https?://[^/[:space:]]+ ]]; then
    refuse "VORKA_SIGN_TIMESTAMP_URL \"$timestamp_url\" is not an http:// or https:// URL"
fi
arguments=(sign -certs "$certificate" -key "$key" -h sha256 -n "$program_name" -in "$in" -out "$out.signing")
login_result=""
if [[ "$key" == pkcs11:* ]]; then
    [ -n "${VORKA_LOGIN_GUARD:-}" ] || refuse "VORKA_LOGIN_GUARD names no login guard for the token of VORKA_SIGN_KEY"
    login_result=$(mktemp)
    trap 'rm -f "$login_result"' EXIT
    arguments+=(-pkcs11module "$VORKA_LOGIN_GUARD")
    export VORKA_LOGIN_GUARD_MODULE=$pkcs11_module VORKA_LOGIN_RESULT=$login_result
fi
# A fixed signing time (for builds that must give the same bytes) when the build sets one.
[ -z "${SOURCE_DATE_EPOCH:-}" ] || arguments+=(-time "$SOURCE_DATE_EPOCH")
[ -z "$timestamp_url" ] || arguments+=(-ts "$timestamp_url")
rm -f "$out.signing"
password=${VORKA_SIGN_KEY_PASSWORD:-}
unset VORKA_SIGN_KEY_PASSWORD VORKA_RDP_SIGN_KEY_PASSWORD
status=0
# /dev/stdin, not "-": osslsigncode 2.5 (Debian 12) reads "-readpass -" as a file named "-".
# An empty password is no password: "-readpass" with nothing to read fails even for a plain key.
if [ -n "$password" ]; then
    arguments+=(-readpass /dev/stdin)
    output=$(printf '%s' "$password" | osslsigncode "${arguments[@]}" 2>&1) || status=$?
else
    output=$(osslsigncode "${arguments[@]}" 2>&1 < /dev/null) || status=$?
fi
if [ "$status" -eq 0 ] && [ -s "$out.signing" ]; then
    mv -f "$out.signing" "$out"
    exit 0
fi
rm -f "$out.signing"

# osslsigncode's own words, without OpenSSL's error queue ("40E9...:error:...") and its prompts.
own_lines=$(grep -vE '^[0-9A-F]+:error:|^Enter PEM pass phrase|^Engine "pkcs11" set|^Failed$|^$' <<< "$output" || true)
first_line() { grep -m1 -E "$1" <<< "$own_lines" || head -n1 <<< "$own_lines"; }
login="" token="the token"
if [ -n "$login_result" ]; then
    { read -r login; read -r label; } < "$login_result" || true
    [ -z "${label:-}" ] || token="the token \"$label\""
fi
case "$login" in
    CKR_PIN_INCORRECT) refuse "VORKA_SIGN_KEY_PASSWORD: $token refused the PIN for the key $key" ;;
    refused-before)
        refuse "VORKA_SIGN_KEY_PASSWORD: $token refused this PIN before, for this key or another on it: it is not tried again, so that the token does not lock. Export the right PIN (once the token's PIN is set anew to this one, remove $VORKA_REFUSED_LOGINS)" ;;
    CKR_PIN_LOCKED)
        refuse "VORKA_SIGN_KEY: $token is locked: its PIN was refused too often. Its security officer unlocks it by setting its PIN anew (pkcs11-tool --module $pkcs11_module --login --login-type so --init-pin), or the token maker's tool does" ;;
esac
if grep -q 'timestamping failed' <<< "$output"; then
    refuse "VORKA_SIGN_TIMESTAMP_URL: the timestamp server $timestamp_url is unreachable or refused to timestamp the signature" \
        "$(first_line 'failure|[Ff]ailed to')"
elif grep -q 'Failed to decode private key' <<< "$output"; then
    if [ -z "$password" ]; then
        refuse "VORKA_SIGN_KEY_PASSWORD: the key $key needs its password, and the variable is empty or not set" \
            "$(first_line 'private key')"
    fi
    refuse "VORKA_SIGN_KEY_PASSWORD: the password does not open the key $key" "$(first_line 'private key')"
fi
refuse "osslsigncode could not sign $in" "$(first_line .)"
