#!/usr/bin/env bash
# A build that fails at any step changes nothing. From a good build signed on a SoftHSM token
# (reached through OpenSSL's PKCS#11 spy module, which logs every call), each trigger below makes
# ./vorka build fail; after each, the settings are the good ones, dist/ holds the same files,
# ./vorka issue and ./vorka profiles work with the last good build, nothing is left in $TMPDIR,
# and the refusal is at most three lines with no make or library noise. The token is logged in
# to only by builds that change something, and a refused PIN is not tried again; a wrong PIN for
# new settings is refused before anything is built for them. A launcher whose connection files'
# signature no longer verifies is not put in force. The suite run on this signed clone uses none
# of its settings, dist/ or token.
# The settings are given from another folder, with relative paths.
# Usage: failed_build_test.sh SOURCE_DIR PART   (PART: suite, settings, signing, pin or renewal: each
# part makes the good build in a copy of its own and goes on from there, so that the parts run at once)
set -euo pipefail
# A step that fails outside a check ends the test: it says which.
trap 'failed_with=$?; [[ $- != *e* ]] || echo "FAIL: line $LINENO: $BASH_COMMAND (exit status $failed_with)" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/test_certificates.sh"
source "$here/../copy_sources.sh"
source_dir=$1 part=$2
in_part() { [ "$part" == "$1" ]; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/certificates" "$work/tmp"
certificates="$work/certificates"
day() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
make_root_and_intermediate "$certificates"
make_leaf "$certificates" good "$(day yesterday)" "$(day '+90 days')"
make_leaf "$certificates" expired "$(day '-30 days')" "$(day '-1 day')"
make_leaf "$certificates" no-usage "$(day yesterday)" "$(day '+90 days')" none
make_leaf "$certificates" other "$(day yesterday)" "$(day '+90 days')"
openssl pkey -in "$certificates/good.key" -aes256 -passout pass:key-password -out "$certificates/encrypted.key"
make_token "$certificates" good 4711
token_key='pkcs11:token=vorka;object=good;type=private'
spy_on_logins "$work/spy.log"

copy_sources "$source_dir" "$work/src"
# Everything runs from $work, with paths relative to it; no command may leave a file in $TMPDIR.
cd "$work"
export TMPDIR="$work/tmp"
vorka() { "$work/src/vorka" "$@"; }
# The settings in force: those of the build that the commands read.
cached() { sed -n "s/^$1=//p" "$work/src/build/current/settings"; }

export VORKA_SIGN_KEY_PASSWORD=4711
if ! vorka build -DVORKA_HOST_UA=good.example.net -DVORKA_SIGN_CERTIFICATE=certificates/good.chain.pem \
        -DVORKA_SIGN_KEY="$token_key" -DVORKA_SIGN_PKCS11_MODULE="$spy" > "$work/good.log" 2>&1; then
    cat "$work/good.log"
    exit 1
fi
[ "$(cached VORKA_SIGN_CERTIFICATE)" == "$certificates/good.chain.pem" ] ||
    fail "the certificate's path is stored as given: $(cached VORKA_SIGN_CERTIFICATE)"
# One login for each signer that runs (the connection files, the launcher, the trust helper), and
# the check of the new settings' key before the Windows build.
[ "$(logins)" -eq 4 ] || fail "the good build logs in $(logins) times"
dist_sums() { (cd "$work/src/dist" && md5sum vorka-launcher.exe vorka-trust.exe); }
good_dist=$(dist_sums)
if in_part suite; then
# The first command after a build, with nothing to build, writes nothing but its output: the
# build recorded the compilers' dependencies itself. (The kernel's count of the bytes its
# processes wrote, less those of files removed before they reached the disk, beside the copy it
# issues, with room for a few pages.)
read -r written cancelled < <(bash -c '"$@" > /dev/null 2>&1 || exit 1
    awk "/^write_bytes:/ { w = \$2 } /^cancelled_write_bytes:/ { c = \$2 } END { print w, c }" /proc/$$/io' measure \
    "$work/src/vorka" issue VORKA_8 ivanov pw --out "$work/measured")
beside_copy=$((written - cancelled - $(stat -c %s "$work/measured/VORKA_8\$ivanov\$pw\$.exe")))
echo "bytes the first issue after the build writes beside its copy: $beside_copy"
[ "$beside_copy" -le 131072 ] || fail "the first command after the build writes $beside_copy bytes beside its copy"
fi
before=$(logins)
vorka profiles > "$work/good-profiles.txt" 2>/dev/null
vorka issue VORKA_8 ivanov pw --out copies > /dev/null 2>&1 || fail "issue after the good build"
vorka build > /dev/null 2>&1 || fail "a build with nothing to do"
[ "$(logins)" -eq "$before" ] || fail "profiles, issue or a build with nothing to do log in to the token"
[ "$(dist_sums)" == "$good_dist" ] || fail "profiles, issue or a build with nothing to do change dist/"

if in_part suite; then
# The suite on this signed clone, with a PIN the token refuses exported: it builds and tests its
# own configuration in its own folders (placeholder servers, unsigned), and reads or changes none
# of the provider's settings, dist/ or token.
# Another run holds the tests' lock at first: the suite says once that it waits, and for whom.
before=$(logins)
mkdir -p "$work/src/build"
flock -o "$work/src/build/test.lock" sleep 600 &
holder=$!
until [ "$(awk '$2 == "FLOCK"' /proc/locks | grep -c " $holder ")" -gt 0 ]; do sleep 0.05; done
VORKA_SIGN_KEY_PASSWORD=1111 vorka test -R '^(provider\.issue|windows\.exe_inspection)$' > "$work/suite.log" 2>&1 &
suite=$!
# The holder lets go once the suite has said that it waits (or has ended), however long the
# suite's own preparation took.
until grep -q '^vorka test: waiting' "$work/suite.log" || ! kill -0 "$suite" 2>/dev/null; do sleep 0.05; done
pkill -P "$holder" sleep  # flock lets go as its command ends
wait "$suite" || fail "the suite on a signed clone: $(tail -n 20 "$work/suite.log")"
[ "$(grep -c '^vorka test: waiting' "$work/suite.log")" -eq 1 ] &&
    grep -qx "vorka test: waiting for the test run of pid $holder, started at [0-9-]* [0-9:]*" "$work/suite.log" ||
    fail "the suite waiting for another run: $(grep -i wait "$work/suite.log")"
grep -qx 'total: 2 passed, 0 failed, 0 skipped' "$work/suite.log" || fail "the suite on a signed clone ran: $(tail -n 3 "$work/suite.log")"
[ "$(logins)" -eq "$before" ] || fail "the suite logs in to the provider's token"
[ "$(dist_sums)" == "$good_dist" ] || fail "the suite changes dist/"
[ "$(cached VORKA_SIGN_KEY)" == "$token_key" ] && [ "$(cached VORKA_HOST_UA)" == good.example.net ] ||
    fail "the suite changes the settings in force"
grep -qx 'VORKA_SIGN_CERTIFICATE:FILEPATH=' "$work/src/build/test-windows/CMakeCache.txt" &&
    grep -qx 'VORKA_HOST_UA:STRING=ts-ua.vorka.example' "$work/src/build/test-windows/CMakeCache.txt" ||
    fail "the suite's build takes the provider's settings"
[ -s "$work/src/connection-file-signers.txt" ] && [ ! -s "$work/src/build/test-windows/earlier-connection-file-signers.txt" ] ||
    fail "the suite's trust helper is given the provider's connection file signers"
[ ! -e "$work/src/build/refused-logins" ] || fail "the suite tried the PIN"

fi

# after_failure CASE: the state after a failed build is the last good build's.
after_failure() {
    local case=$1
    [ "$(cached VORKA_HOST_UA)" == good.example.net ] && [ "$(cached VORKA_SIGN_KEY)" == "$token_key" ] &&
        [ "$(cached VORKA_SIGN_CERTIFICATE)" == "$certificates/good.chain.pem" ] &&
        [ -z "$(cached VORKA_SIGN_TIMESTAMP_URL)" ] || fail "$case: the good settings are gone"
    [ "$(dist_sums)" == "$good_dist" ] || fail "$case: dist/ changed"
    rm -rf copies
    local before
    before=$(logins)
    vorka issue VORKA_8 ivanov pw --out copies > /dev/null 2> "$work/issue.log" || fail "$case: issue: $(cat "$work/issue.log")"
    cmp -s copies/VORKA_8\$ivanov\$pw\$.exe "$work/src/dist/vorka-launcher.exe" || fail "$case: issue gives another launcher"
    vorka profiles > "$work/profiles.txt" 2> "$work/profiles.log" || fail "$case: profiles: $(cat "$work/profiles.log")"
    cmp -s "$work/profiles.txt" "$work/good-profiles.txt" || fail "$case: profiles differ: $(diff "$work/good-profiles.txt" "$work/profiles.txt")"
    [ "$(logins)" -eq "$before" ] || fail "$case: issue or profiles log in to the token"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$case: left in \$TMPDIR: $(ls -A "$TMPDIR")"
}

# refused CASE EXPECTED PASSWORD SETTINGS...: ./vorka build fails, its message holds EXPECTED.
refused() {
    local case=$1 expected=$2 password=$3
    shift 3
    if VORKA_SIGN_KEY_PASSWORD=$password vorka build "$@" > /dev/null 2> "$work/refusal.log"; then
        fail "$case: builds"
    fi
    grep -qF -- "$expected" "$work/refusal.log" || fail "$case: the message"$'\n'"  expected: ...$expected..."$'\n'"  actual:   $(cat "$work/refusal.log")"
    # The cause in one to three lines, and the line that says nothing was changed.
    [ "$(grep -vc '^vorka build: nothing was changed' "$work/refusal.log")" -le 3 ] &&
        ! grep -qE 'make|gmake|:error:|CMake Error|^-- ' "$work/refusal.log" || fail "$case: noise: $(cat "$work/refusal.log")"
    VORKA_SIGN_KEY_PASSWORD=$password after_failure "$case"
}

if in_part settings; then
refused "a key file that is not there" "VORKA_SIGN_KEY \"$work/certificates/none.key\" is neither a file" 4711 \
    -DVORKA_SIGN_KEY=certificates/none.key
refused "no module" "VORKA_SIGN_PKCS11_MODULE must name the token's PKCS#11 module" 4711 -DVORKA_SIGN_PKCS11_MODULE=
refused "a module that is not there" "VORKA_SIGN_PKCS11_MODULE: /nonexistent/module.so does not exist" 4711 \
    -DVORKA_SIGN_PKCS11_MODULE=/nonexistent/module.so
refused "a module that is no PKCS#11 module" "is not a PKCS#11 module" 4711 \
    -DVORKA_SIGN_PKCS11_MODULE="$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ && !found { print $NF; found = 1 }')"
refused "no token with that label" 'no token labelled "other"' 4711 -DVORKA_SIGN_KEY='pkcs11:token=other;object=good;type=private'
refused "no key with that label" 'the token "vorka" holds no private key pkcs11:token=vorka;object=other;type=private' 4711 \
    -DVORKA_SIGN_KEY='pkcs11:token=vorka;object=other;type=private'
fi

if in_part signing; then
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
refused "the host changed while the PIN is not exported" "needs its PIN, and the variable is empty or not set" "" \
    -DVORKA_HOST_UA=changed.example.net
refused "a wrong key password" "the password does not open the key $certificates/encrypted.key" wrong \
    -DVORKA_SIGN_KEY=certificates/encrypted.key
refused "an expired certificate" "expired on" "" -DVORKA_SIGN_CERTIFICATE=certificates/expired.chain.pem \
    -DVORKA_SIGN_KEY=certificates/expired.key
refused "no extended key usage" "has no extended key usage" "" -DVORKA_SIGN_CERTIFICATE=certificates/no-usage.chain.pem \
    -DVORKA_SIGN_KEY=certificates/no-usage.key
refused "the key of another certificate" "the key does not belong to the certificate" "" -DVORKA_SIGN_KEY=certificates/other.key
refused "a timestamp URL that is not http(s)" 'VORKA_SIGN_TIMESTAMP_URL "notaurl" is not an http:// or https:// URL' 4711 \
    -DVORKA_SIGN_TIMESTAMP_URL=notaurl
refused "an unreachable timestamp server" \
    "error: VORKA_SIGN_TIMESTAMP_URL: the timestamp server http://127.0.0.1:$closed_port is unreachable" 4711 \
    -DVORKA_SIGN_TIMESTAMP_URL="http://127.0.0.1:$closed_port"
grep -q "^  osslsigncode: .*127.0.0.1:$closed_port" "$work/refusal.log" || fail "osslsigncode's own line: $(cat "$work/refusal.log")"
# A launcher whose connection files' signature was damaged after they were signed (before the
# launcher was compiled and signed) is not put in force: the signature no longer verifies.
windows_in_force=$work/src/build/windows
[ "$(cat "$work/src/build/current/folders")" == build ] || windows_in_force=$work/src/build/aside-windows
signatures="$windows_in_force/generated/connection_file_signatures.cpp"
python3 - "$signatures" <<'DAMAGE'
import sys
path = sys.argv[1]
text = open(path).read()
# A character of the first signature's last bytes, the RSA signature itself.
at = text.index("\\r\\n", text.index("signature:s:")) - 8
while not text[at].isalnum():
    at -= 1
text = text[:at] + ("A" if text[at] != "A" else "B") + text[at + 1:]
open(path, "w").write(text)
DAMAGE
refused "a damaged connection file signature" "vorka build: the new vorka-launcher.exe's connection files are not what VORKA_SIGN_CERTIFICATE signs: the connection file for " 4711
grep -q "the connection file for [A-Za-z0-9]* on [a-z.-]*:[0-9]*: the signature does not match the file's signed settings; the build in force stays$" \
    "$work/refusal.log" || fail "the damaged signature's cause: $(cat "$work/refusal.log")"

fi

if in_part pin; then
# A refused PIN: one login; issue and profiles do not log in; the same PIN for the same key is not
# tried again, by a build that has something to do either, whatever ran between (commands with
# the PIN not exported, or with the refused one); the right PIN builds.
touch -r "$certificates/good.chain.pem" "$work/good-certificate-time"
touch "$certificates/good.chain.pem"  # something to do for each build below
before=$(logins)
refused "a refused PIN" 'the token "vorka" refused the PIN' 1111
[ "$(logins)" -eq $((before + 1)) ] || fail "a refused PIN: $(( $(logins) - before )) logins"
touch -r "$work/good-certificate-time" "$certificates/good.chain.pem"  # the good build's again
for pin in "" 1111 ""; do
    VORKA_SIGN_KEY_PASSWORD=$pin vorka issue VORKA_8 ivanov pw --out between > /dev/null 2>&1 ||
        fail "issue with the PIN \"$pin\" after the refusal"
done
touch "$certificates/good.chain.pem"
refused "the refused PIN again" "is not tried again" 1111
[ "$(logins)" -eq $((before + 1)) ] || fail "the refused PIN is tried again"
if ! vorka build > "$work/right.log" 2>&1; then fail "the right PIN: $(cat "$work/right.log")"; fi
[ "$(logins)" -eq $((before + 4)) ] || fail "the right PIN: $(( $(logins) - before - 1 )) logins"
# A wrong PIN for new settings is refused before anything is configured or compiled for them (no
# build folder of theirs), with one login.
good_dist=$(dist_sums)  # signed again by the right PIN
before=$(logins)
refused "a wrong PIN for new settings" 'vorka build: VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused the PIN for the key' 2222 \
    -DVORKA_HOST_UA=other.example.net
[ "$(logins)" -eq $((before + 1)) ] || fail "a wrong PIN for new settings: $(( $(logins) - before )) logins"
[ ! -e "$work/src/build/aside-native" ] && [ ! -e "$work/src/build/aside-windows" ] ||
    fail "a wrong PIN for new settings is refused after configuring: $(ls "$work/src/build")"
# The check remembers the PIN the token refused where the signers do: not tried again by them
# (the same PIN, the settings in force, something to sign) nor by the check.
touch -r "$certificates/good.chain.pem" "$work/signed-certificate-time"
touch "$certificates/good.chain.pem"
refused "the wrong PIN for the signers" 'error: VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused this PIN before' 2222
touch -r "$work/signed-certificate-time" "$certificates/good.chain.pem"
refused "the wrong PIN for new settings again" 'vorka build: VORKA_SIGN_KEY_PASSWORD: the token "vorka" refused this PIN before' 2222 \
    -DVORKA_HOST_UA=other.example.net
[ "$(logins)" -eq $((before + 1)) ] || fail "the PIN the check saw refused is tried again"
# A PIN refused for new settings leaves the last good build up to date: a command that has
# nothing to build, with that PIN still exported, repeats no refusal and logs in to nothing.
if VORKA_SIGN_KEY_PASSWORD=1111 vorka build -DVORKA_HOST_UA=changed.example.net > /dev/null 2> "$work/refusal.log"; then
    fail "a refused PIN for new settings builds"
fi
grep -qE 'refused (the|this) PIN' "$work/refusal.log" || fail "the PIN for new settings: $(cat "$work/refusal.log")"
before=$(logins)
VORKA_SIGN_KEY_PASSWORD=1111 vorka issue VORKA_8 ivanov pw --out quiet > /dev/null 2> "$work/quiet.log" ||
    fail "issue after the refused PIN: $(cat "$work/quiet.log")"
! grep -qE 'refused|not tried again|going on' "$work/quiet.log" || fail "issue with nothing to build repeats the refusal: $(cat "$work/quiet.log")"
[ "$(logins)" -eq "$before" ] || fail "issue with nothing to build logs in"

fi

if in_part renewal; then
# kill -9 of ./vorka while it signs the launcher (a signer that takes its time): nothing it started
# runs on, and the next build, at once, signs the program again: dist/ never gets an unsigned one.
mkdir -p "$work/slow-signer"
cat > "$work/slow-signer/osslsigncode" <<'SIGNER'
#!/bin/sh
[ "$1" != sign ] || { touch "$SIGNING_MARK"; sleep 600; }
exec /usr/bin/osslsigncode "$@"
SIGNER
chmod +x "$work/slow-signer/osslsigncode"
touch "$work/src/launcher/main_win32.cpp"  # something to link and sign
(PATH="$work/slow-signer:$PATH" SIGNING_MARK="$work/signing" exec "$work/src/vorka" build > /dev/null 2>&1) &
vorka_pid=$!
for _ in $(seq 3000); do [ ! -e "$work/signing" ] && kill -0 "$vorka_pid" 2>/dev/null || break; sleep 0.1; done
[ -e "$work/signing" ] || fail "kill -9 while signing: the build did not sign"
kill -KILL "$vorka_pid"
wait "$vorka_pid" 2>/dev/null || true
timeout 600 "$work/src/vorka" build > /dev/null 2> "$work/after-kill.log" || fail "the build after kill -9 while signing: $(cat "$work/after-kill.log")"
for program in vorka-launcher.exe vorka-trust.exe; do
    osslsigncode verify -in "$work/src/dist/$program" -CAfile "$certificates/root.pem" > "$work/verify.log" 2>&1 ||
        fail "after kill -9 while signing, dist/$program is not signed: $(grep -m1 -iE 'no signature|fail|error' "$work/verify.log")"
done

# A certificate that ends within 60 days: build, issue, profiles and inspect each say when, once.
make_leaf "$certificates" soon "$(day yesterday)" "$(day '+20 days')"
warning="warning: the certificate of CN=VORKA Test Publisher soon, O=VORKA Test expires on $(date -u -d '+20 days' +%Y-%m-%d) ??:?? UTC, in 20 days: *"
vorka build -DVORKA_SIGN_CERTIFICATE=certificates/soon.chain.pem -DVORKA_SIGN_KEY=certificates/soon.key > /dev/null 2> "$work/soon.log" ||
    fail "the certificate that ends soon: $(cat "$work/soon.log")"
vorka issue VORKA_8 ivanov pw --out soon > /dev/null 2> "$work/issue.log" || fail "issue with the certificate that ends soon"
vorka profiles > /dev/null 2> "$work/profiles.log" || fail "profiles with the certificate that ends soon"
vorka inspect soon/* > /dev/null 2> "$work/inspect.log" || fail "inspect with the certificate that ends soon"
for command in soon issue profiles inspect; do
    [ "$(grep -c '^warning: the certificate of' "$work/$command.log")" -eq 1 ] && [[ "$(grep '^warning: the certificate' "$work/$command.log")" == $warning ]] ||
        fail "$command warns once of the certificate's end: $(cat "$work/$command.log")"
done

# The renewal reaches the copies of the good build: each line names both signers.
vorka reissue copies > "$work/reissue.log" 2>&1 || fail "reissue: $(cat "$work/reissue.log")"
grep -q '^/.*/copies/VORKA_8\$ivanov\$\*\*\*\*\*\*\*\*\$\.exe: signer CN=VORKA Test Publisher good, O=VORKA Test until [0-9-]* -> CN=VORKA Test Publisher soon, O=VORKA Test until [0-9-]*$' "$work/reissue.log" ||
    fail "reissue names the signers: $(cat "$work/reissue.log")"
cmp -s "copies/VORKA_8\$ivanov\$pw\$.exe" "$work/src/dist/vorka-launcher.exe" || fail "reissue: the copy is not the current build"

# Back to an unsigned build, as the README says: no signature on either exe.
vorka build -DVORKA_SIGN_CERTIFICATE= -DVORKA_SIGN_KEY= -DVORKA_SIGN_PKCS11_MODULE= > /dev/null 2> "$work/unsigned.log" ||
    fail "back to unsigned: $(cat "$work/unsigned.log")"
trust_signature=$(osslsigncode verify -in "$work/src/dist/vorka-trust.exe" 2>&1 || true)
grep -q '^No signature found' <<< "$trust_signature" || fail "an unsigned build leaves a signed trust helper: $trust_signature"
vorka inspect "$work/src/dist/vorka-launcher.exe" 2>/dev/null | grep -q '^  exe              unsigned; the current build$' ||
    fail "the unsigned build's exe is signed"

fi

[ $failures -eq 0 ] || exit 1
echo "ok ($part): every failed build leaves the last good build working, and the token is logged in to only when needed"
