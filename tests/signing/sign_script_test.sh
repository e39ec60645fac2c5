#!/usr/bin/env bash
# scripts/sign.sh with the osslsigncode this machine has and with Debian 12's own 2.5, which reads
# "-readpass -" as a file named "-": a plain key (password unset or empty), an encrypted key and a
# key on a token each sign, and the signature verifies; the password or PIN never reaches a
# command line (a recording stand-in for osslsigncode keeps every argument); each refusal names
# its cause in at most three lines, with no OpenSSL error queue, and leaves no file.
# A PIN the token refused is not given to it again. Skips (77) only when the package archive cannot
# give Debian 12's 2.5.
# Usage: sign_script_test.sh SOURCE_DIR UNSIGNED_LAUNCHER, with VORKA_HOST_TOOLS naming the native
# build, whose login guard osslsigncode logs in to the token through.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/test_certificates.sh"
source_dir=$1 unsigned=$2
work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

make_root_and_intermediate "$work"
make_leaf "$work" good
openssl pkey -in "$work/good.key" -aes256 -passout pass:right-password -out "$work/encrypted.key"
make_token "$work" good 4711
token_key='pkcs11:token=vorka;object=good;type=private'
export VORKA_LOGIN_GUARD=$VORKA_HOST_TOOLS/vorka-login-guard.so
# A token that reports its PIN locked (SoftHSM never locks).
locked_token="$work/locked_token.so"
cc -shared -fPIC -I/usr/include/p11-kit-1 -o "$locked_token" "$here/locked_token.c"

# Debian 12's 2.5, unpacked into a folder of its own.
old_version=""
if (cd "$work" && apt-get download osslsigncode=2.5-4 >/dev/null 2>&1); then
    dpkg -x "$work"/osslsigncode_2.5-4_*.deb "$work/2.5"
    old_version="$work/2.5/usr/bin/osslsigncode"
fi

# A stand-in that records its arguments, one a line, then runs the real one ($real_osslsigncode).
mkdir -p "$work/recorder"
cat > "$work/recorder/osslsigncode" <<'STANDIN'
#!/usr/bin/env bash
printf '%s\n' "$@" >> "$recorded_arguments"
exec "$real_osslsigncode" "$@"
STANDIN
chmod +x "$work/recorder/osslsigncode"
export recorded_arguments="$work/arguments.log"

# sign OSSLSIGNCODE KEY [MODULE [TIMESTAMP_URL]]: sign.sh through the stand-in; sets status and
# output (its standard error).
sign() {
    local osslsigncode=$1
    shift
    rm -f "$work/signed.exe"
    set +e
    output=$(real_osslsigncode=$osslsigncode PATH="$work/recorder:$PATH" \
        bash "$source_dir/scripts/sign.sh" "$unsigned" "$work/signed.exe" "$work/good.chain.pem" "$@" 2>&1)
    status=$?
    set -e
}

never_on_command_line() {  # CASE SECRET
    [ -z "$2" ] || ! grep -qF -- "$2" "$recorded_arguments" 2>/dev/null || fail "$1: the secret is on osslsigncode's command line"
}

signs() {  # CASE OSSLSIGNCODE PASSWORD KEY [MODULE]
    local case=$1 osslsigncode=$2 password=$3
    shift 3
    VORKA_SIGN_KEY_PASSWORD=$password sign "$osslsigncode" "$@"
    [ $status -eq 0 ] || { fail "$case: refused: $output"; return; }
    osslsigncode verify -in "$work/signed.exe" -CAfile "$work/root.pem" > "$work/verify.log" 2>&1 &&
        grep -q 'Signature verification: ok' "$work/verify.log" || fail "$case: the signature does not verify"
    never_on_command_line "$case" "$password"
}

refused() {  # CASE EXPECTED_FIRST_LINE OSSLSIGNCODE PASSWORD KEY [MODULE [TIMESTAMP_URL]]
    local case=$1 expected=$2 osslsigncode=$3 password=$4
    shift 4
    VORKA_SIGN_KEY_PASSWORD=$password sign "$osslsigncode" "$@"
    [ $status -ne 0 ] || fail "$case: signs"
    [ "$(head -n1 <<< "$output")" == "$expected" ] ||
        fail "$case: the message"$'\n'"  expected: $expected"$'\n'"  actual:   $output"
    [ "$(wc -l <<< "$output")" -le 3 ] && ! grep -qE ':error:|^Failed' <<< "$output" || fail "$case: noise in the message: $output"
    [ ! -e "$work/signed.exe" ] && [ ! -e "$work/signed.exe.signing" ] || fail "$case: leaves a file"
    never_on_command_line "$case" "$password"
}

# A port nothing listens on, and a web server that is no timestamp server (it refuses the POST).
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -u -c '
import http.server, sys
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
print(server.server_address[1]); sys.stdout.flush(); server.serve_forever()' > "$work/server.port" 2>/dev/null &
server=$!
for _ in $(seq 50); do [ -s "$work/server.port" ] && break; sleep 0.1; done
refusing_port=$(cat "$work/server.port")

for osslsigncode in "$(command -v osslsigncode)" $old_version; do
    version=$("$osslsigncode" --version 2>&1 | head -n1 | awk '{ print $2 }' | tr -d ,)
    rm -f "$recorded_arguments"
    (unset VORKA_SIGN_KEY_PASSWORD; sign "$osslsigncode" "$work/good.key"; [ $status -eq 0 ]) ||
        fail "$version: a plain key with no password set"
    signs "$version: a plain key, the password empty" "$osslsigncode" "" "$work/good.key"
    signs "$version: an encrypted key" "$osslsigncode" right-password "$work/encrypted.key"
    signs "$version: a key on the token" "$osslsigncode" 4711 "$token_key" "$softhsm_module"
    grep -qx -- /dev/stdin "$recorded_arguments" || fail "$version: the password is not read from /dev/stdin"

    refused "$version: wrong password" "error: VORKA_SIGN_KEY_PASSWORD: the password does not open the key $work/encrypted.key" \
        "$osslsigncode" wrong "$work/encrypted.key"
    refused "$version: no password" \
        "error: VORKA_SIGN_KEY_PASSWORD: the key $work/encrypted.key needs its password, and the variable is empty or not set" \
        "$osslsigncode" "" "$work/encrypted.key"
    export VORKA_REFUSED_LOGINS="$work/refused-logins-$version"
    refused "$version: wrong PIN" "error: VORKA_SIGN_KEY_PASSWORD: the token \"vorka\" refused the PIN for the key $token_key" \
        "$osslsigncode" 1111 "$token_key" "$softhsm_module"
    refused "$version: the wrong PIN again" \
        "error: VORKA_SIGN_KEY_PASSWORD: the token \"vorka\" refused this PIN before, for this key or another on it: it is not tried again, so that the token does not lock. Export the right PIN (once the token's PIN is set anew to this one, remove $VORKA_REFUSED_LOGINS)" \
        "$osslsigncode" 1111 "$token_key" "$softhsm_module"
    signs "$version: the right PIN after the wrong one" "$osslsigncode" 4711 "$token_key" "$softhsm_module"
    LOCKED_TOKEN_MODULE=$softhsm_module refused "$version: a locked token is given no PIN, the right one neither" \
        "error: VORKA_SIGN_KEY: the token \"vorka\" is locked: its PIN was refused too often. Its security officer unlocks it by setting its PIN anew (pkcs11-tool --module $locked_token --login --login-type so --init-pin), or the token maker's tool does" \
        "$osslsigncode" 4711 "$token_key" "$locked_token"
    unset VORKA_REFUSED_LOGINS
    refused "$version: timestamp server unreachable" \
        "error: VORKA_SIGN_TIMESTAMP_URL: the timestamp server http://127.0.0.1:$closed_port is unreachable or refused to timestamp the signature" \
        "$osslsigncode" "" "$work/good.key" "" "http://127.0.0.1:$closed_port"
    [[ "$output" == *"osslsigncode: "*"http://127.0.0.1:$closed_port"* ]] || fail "$version: osslsigncode's own line: $output"
    refused "$version: not a timestamp server" \
        "error: VORKA_SIGN_TIMESTAMP_URL: the timestamp server http://127.0.0.1:$refusing_port/ is unreachable or refused to timestamp the signature" \
        "$osslsigncode" "" "$work/good.key" "" "http://127.0.0.1:$refusing_port/"
    rm -f "$recorded_arguments"
    refused "$version: not a URL" 'error: VORKA_SIGN_TIMESTAMP_URL "notaurl" is not an http:// or https:// URL' \
        "$osslsigncode" "" "$work/good.key" "" notaurl
    [ ! -e "$recorded_arguments" ] || fail "$version: osslsigncode runs for a timestamp server that is no URL"
done

[ $failures -eq 0 ] || exit 1
if [ -z "$old_version" ]; then
    echo "skipped: the package archive gave no osslsigncode 2.5-4; only $(osslsigncode --version 2>&1 | head -n1) was tried"
    exit 77
fi
echo "ok: sign.sh signs with osslsigncode 2.5 and $(osslsigncode --version 2>&1 | head -n1 | awk '{ print $2 }' | tr -d ,), and refuses naming the cause"
