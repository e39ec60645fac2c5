#!/usr/bin/env bash
# A signer of the connection files' own, and what a renewal breaks. ./vorka build in a copy of
# the sources, with the programs' key (a certificate of a test chain) and the connection files'
# key (a self-issued end-entity certificate made as the README says, its key made on the token)
# on one SoftHSM token, reached through OpenSSL's PKCS#11 spy module to count the logins:
# - the build record, inspect and profiles name both signers, and build and profiles warn of the
#   end of the programs' certificate; the trust helper is built for the connection files' signer; this clone's list of connection file signers gains its line;
# - a renewal of the programs' certificate alone breaks no pin: no warning, no new line;
# - another connection file certificate: build and reissue say that every administrator who
#   pinned the earlier one must run /add, the list gains a line, and the trust helper's build
#   is given the earlier one;
# - a failed build adds no line, and a refusal names the connection files' settings; a PIN
#   refused for their key, through their own variable or the programs' one it falls back to, is
#   not tried again, and the right one given next is;
# - the list's lines as openssl prints the date, and a subject with ";".
# Usage: two_signers_test.sh SOURCE_DIR PART   (PART: renewal, pin or signer_change: each part makes
# the first build in a copy of its own and goes on from there, so that the parts run at once)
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

certificates="$work/certificates"
mkdir -p "$certificates"
make_root_and_intermediate "$certificates"
make_leaf "$certificates" programs
make_leaf "$certificates" renewed
export VORKA_SIGN_KEY_PASSWORD=pin-of-this-run-4711
make_token "$certificates" programs "$VORKA_SIGN_KEY_PASSWORD"
token='pkcs11:token=vorka;type=private;object='
# The connection files' certificate as the README makes it: the key generated on the token, the
# certificate self-issued with it (end-entity, digital signature, ten years).
pkcs11-tool --module "$softhsm_module" --token-label vorka --login --pin "$VORKA_SIGN_KEY_PASSWORD" \
    --keypairgen --key-type rsa:3072 --label connection-files --id 02 > /dev/null 2>&1
VORKA_RDP_SIGN_KEY_PASSWORD=$VORKA_SIGN_KEY_PASSWORD openssl req -new -x509 -engine pkcs11 -keyform engine \
    -key "${token}connection-files" -passin env:VORKA_RDP_SIGN_KEY_PASSWORD -days 3650 \
    -subj "/O=VORKA Test/CN=VORKA Test Connection Files" -addext basicConstraints=critical,CA:FALSE \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=1.3.6.1.4.1.311.54.1.1 \
    -out "$certificates/connection-files.pem" > /dev/null 2>&1 || { echo "cannot make the self-issued certificate"; exit 1; }
# Its successor, a key in a file.
new_key "$certificates/connection-files-2.key" connection-files-2
openssl req -x509 -key "$certificates/connection-files-2.key" -days 3650 -subj "/O=VORKA Test/CN=VORKA Test Connection Files 2" \
    -addext basicConstraints=critical,CA:FALSE -addext keyUsage=critical,digitalSignature \
    -addext extendedKeyUsage=1.3.6.1.4.1.311.54.1.1 \
    -out "$certificates/connection-files-2.pem" 2>/dev/null
sha1() { openssl x509 -in "$1" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; }
signer_line() {
    printf '%s %s %s %s\n' "$(sha1 "$1")" "$(openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')" \
        "$(openssl x509 -in "$1" -noout -enddate | sed 's/^notAfter=//')" \
        "$(openssl x509 -in "$1" -noout -subject -nameopt RFC2253,-esc_msb,sep_comma_plus_space | sed 's/^subject=//')"
}
cat "$certificates/root.pem" "$certificates/connection-files.pem" "$certificates/connection-files-2.pem" > "$certificates/trusted.pem"
spy_on_logins "$work/spy.log"

copy_sources "$source_dir" "$work/src"
cd "$work"
vorka() { "$work/src/vorka" "$@"; }
signers="$work/src/connection-file-signers.txt"
# The Windows build folder of the pair that made the build in force.
in_force() { if [ "$(cat "$work/src/build/current/folders")" == build ]; then echo "$work/src/build/windows"; else echo "$work/src/build/aside-windows"; fi; }
publisher_sha1() { sed -n 's/^#define VORKA_TRUST_SHA1 "\(.*\)"$/\1/p' "$(in_force)/generated/trust_publisher.h"; }

vorka build -DVORKA_SIGN_CERTIFICATE=certificates/programs.chain.pem -DVORKA_SIGN_KEY="${token}programs" \
    -DVORKA_SIGN_PKCS11_MODULE="$spy" -DVORKA_RDP_SIGN_CERTIFICATE=certificates/connection-files.pem \
    -DVORKA_RDP_SIGN_KEY="${token}connection-files" > "$work/first.log" 2>&1 || { cat "$work/first.log"; exit 1; }
echo "logins of a build with both keys on one token: $(logins)"
# Once per signer, and once per key by the check of the new settings before the Windows build.
[ "$(logins)" -eq 5 ] || fail "the build logs in $(logins) times, not once per signer and once per key"
grep -q 'signer changed' "$work/first.log" && fail "the first signed build warns of a signer change: $(cat "$work/first.log")"
[ "$(cat "$signers")" == "$(signer_line "$certificates/connection-files.pem")" ] ||
    fail "the list of connection file signers after the first build:"$'\n'"$(cat "$signers" 2>&1)"
[ "$(publisher_sha1)" == "$(sha1 "$certificates/connection-files.pem")" ] ||
    fail "the trust helper is built for the publisher $(publisher_sha1), not the connection files' signer"
record="$work/src/build/windows/build-record.txt"
for field in "signer=CN=VORKA Test Connection Files, O=VORKA Test" "signer_sha1=$(sha1 "$certificates/connection-files.pem")" \
             "exe_signer=CN=VORKA Test Publisher programs, O=VORKA Test" "exe_signer_sha1=$(sha1 "$certificates/programs.pem")"; do
    grep -qxF "$field" "$record" || fail "the build record lacks $field: $(cat "$record")"
done
vorka issue VORKA_8 ivanov pw --out copies > /dev/null 2>&1 || fail "issue"
copy="$work/copies/VORKA_8\$ivanov\$pw\$.exe"
vorka inspect "$copy" --trust certificates/trusted.pem > "$work/inspect.txt" 2>&1 || fail "inspect: $(cat "$work/inspect.txt")"
for line in "  exe              signed by CN=VORKA Test Publisher programs, O=VORKA Test, valid" \
            "  connection file  signed by CN=VORKA Test Connection Files, O=VORKA Test, valid until 20"; do
    grep -qF -- "$line" "$work/inspect.txt" || fail "inspect names both signers: $line"$'\n'"$(cat "$work/inspect.txt")"
done
vorka profiles > "$work/profiles.txt" 2>&1 || fail "profiles: $(cat "$work/profiles.txt")"
# The programs' certificate ends in 20 days, the connection files' in ten years: build and
# profiles warn of the one, once.
for log in first.log profiles.txt; do
    [ "$(grep -c '^warning: the certificate of' "$work/$log")" -eq 1 ] &&
        grep -q '^warning: the certificate of CN=VORKA Test Publisher programs, O=VORKA Test expires on ' "$work/$log" ||
        fail "$log warns once of the programs' certificate's end: $(grep warning "$work/$log")"
done
for line in "Connection files: signed by CN=VORKA Test Connection Files, O=VORKA Test" \
            "Programs (vorka-launcher.exe, vorka-trust.exe, Authenticode): signed by CN=VORKA Test Publisher programs, O=VORKA Test, valid until 20" \
            "  SHA-1    $(sha1 "$certificates/programs.pem")"; do
    grep -qF -- "$line" "$work/profiles.txt" || fail "profiles names both signers: $line"$'\n'"$(cat "$work/profiles.txt")"
done

if in_part renewal; then
# The programs' certificate renewed, the connection files' kept: no pin breaks.
vorka build -DVORKA_SIGN_CERTIFICATE=certificates/renewed.chain.pem -DVORKA_SIGN_KEY=certificates/renewed.key \
    > "$work/renewed.log" 2>&1 || fail "the renewal of the programs' certificate: $(cat "$work/renewed.log")"
grep -q 'signer changed' "$work/renewed.log" && fail "a renewal of the programs' certificate warns of pins: $(cat "$work/renewed.log")"
[ "$(wc -l < "$signers")" -eq 1 ] || fail "a renewal of the programs' certificate adds a connection file signer: $(cat "$signers")"
vorka reissue copies > "$work/reissue-renewed.log" 2>&1 || fail "reissue after the programs' renewal: $(cat "$work/reissue-renewed.log")"
grep -q 'signer changed' "$work/reissue-renewed.log" && fail "reissue warns of pins when only the programs' certificate changed"
grep -q ': exe signer CN=VORKA Test Publisher programs, O=VORKA Test until [0-9-]* -> CN=VORKA Test Publisher renewed, O=VORKA Test until [0-9-]*$' \
    "$work/reissue-renewed.log" || fail "reissue names the programs' signers: $(cat "$work/reissue-renewed.log")"
# The build says what the renewal means for the copies issued before, in words: no timestamp server here.
for line in "vorka build: the programs are signed by another certificate now" \
            "  now:    CN=VORKA Test Publisher renewed, O=VORKA Test until 20" \
            "  before: CN=VORKA Test Publisher programs, O=VORKA Test until 20" \
            "  copies issued before still carry the earlier signature: replace them with ./vorka reissue DIR" \
            "  their exe signatures carry no timestamp: they end with the earlier certificate on 20"; do
    grep -qF -- "$line" "$work/renewed.log" || fail "the renewal's build says: $line"$'\n'"$(cat "$work/renewed.log")"
done

fi

if in_part pin; then
# As after the programs' renewal: their key in a file, the connection files' alone on the token.
vorka build -DVORKA_SIGN_CERTIFICATE=certificates/renewed.chain.pem -DVORKA_SIGN_KEY=certificates/renewed.key \
    > "$work/renewed.log" 2>&1 || fail "the renewal of the programs' certificate: $(cat "$work/renewed.log")"
# A PIN refused for the connection files' key on the token (its own variable), the programs' key
# in a file: not tried again; unset, the programs' PIN is taken for it.
touch "$certificates/connection-files.pem"  # something to sign
before=$(logins)
for attempt in first again; do
    if VORKA_RDP_SIGN_KEY_PASSWORD=wrong-pin vorka build > "$work/refused-$attempt.log" 2>&1; then fail "a refused PIN builds"; fi
done
grep -qF 'error: VORKA_RDP_SIGN_KEY_PASSWORD: the token "vorka" refused the PIN' "$work/refused-first.log" ||
    fail "the refusal names the connection files' PIN: $(cat "$work/refused-first.log")"
grep -q 'is not tried again' "$work/refused-again.log" || fail "the refused PIN is tried again: $(cat "$work/refused-again.log")"
[ "$(logins)" -eq $((before + 1)) ] || fail "the refused PIN: $(( $(logins) - before )) logins"
vorka build > "$work/right.log" 2>&1 || fail "the programs' PIN for the connection files' key: $(cat "$work/right.log")"
# A PIN refused through that fallback, the connection files' own variable unset, is not tried
# again; the right one through it next is tried, once.
touch "$certificates/connection-files.pem"
before=$(logins)
for attempt in first again; do
    if VORKA_SIGN_KEY_PASSWORD=wrong-fallback-pin vorka build > "$work/fallback-$attempt.log" 2>&1; then
        fail "a PIN refused through the fallback builds"
    fi
done
grep -q 'refused the PIN' "$work/fallback-first.log" || fail "the refusal through the fallback: $(cat "$work/fallback-first.log")"
grep -q 'is not tried again' "$work/fallback-again.log" || fail "the PIN refused through the fallback is tried again: $(cat "$work/fallback-again.log")"
[ "$(logins)" -eq $((before + 1)) ] || fail "the PIN refused through the fallback: $(( $(logins) - before )) logins"
vorka build > "$work/fallback-right.log" 2>&1 || fail "the right PIN through the fallback after a refused one: $(cat "$work/fallback-right.log")"
[ "$(logins)" -eq $((before + 2)) ] || fail "the right PIN through the fallback: $(( $(logins) - before - 1 )) logins, not one"

# A failed build: the key of another certificate, named by the connection files' settings.
if vorka build -DVORKA_RDP_SIGN_CERTIFICATE=certificates/connection-files-2.pem > "$work/failed.log" 2>&1; then
    fail "the connection files' certificate with another's key builds"
fi
grep -qF "vorka build: VORKA_RDP_SIGN_KEY \"${token}connection-files\": the key does not belong to the certificate in VORKA_RDP_SIGN_CERTIFICATE" "$work/failed.log" ||
    fail "the refusal names the connection files' settings: $(cat "$work/failed.log")"
[ "$(wc -l < "$signers")" -eq 1 ] || fail "a failed build adds a connection file signer: $(cat "$signers")"

fi

if in_part signer_change; then
# Another connection file certificate: build and reissue say what it breaks.
renewal="warning: the connection files' signer changed from CN=VORKA Test Connection Files, O=VORKA Test (SHA-1 $(sha1 "$certificates/connection-files.pem")) to CN=VORKA Test Connection Files 2, O=VORKA Test (SHA-1 $(sha1 "$certificates/connection-files-2.pem")): every administrator who pinned the earlier one must run this build's vorka-trust.exe /add"
vorka build -DVORKA_RDP_SIGN_CERTIFICATE=certificates/connection-files-2.pem -DVORKA_RDP_SIGN_KEY=certificates/connection-files-2.key \
    > "$work/second.log" 2>&1 || fail "the build with another connection file certificate: $(cat "$work/second.log")"
[ "$(grep -cF -- "$renewal" "$work/second.log")" -eq 1 ] || fail "build says once what the renewal breaks: $(cat "$work/second.log")"
grep -qF 'VORKA_RDP_SIGN_CERTIFICATE' <(grep -F -- "$renewal" "$work/second.log") || fail "build's warning points to the own signer"
[ "$(cat "$signers")" == "$(signer_line "$certificates/connection-files.pem")"$'\n'"$(signer_line "$certificates/connection-files-2.pem")" ] ||
    fail "the list of connection file signers after the second: $(cat "$signers")"
vorka build > /dev/null 2>&1 || fail "a build with nothing to do"
[ "$(cat "$(in_force)/earlier-connection-file-signers.txt")" == "$(signer_line "$certificates/connection-files.pem")" ] ||
    fail "the trust helper's build is not given the earlier signer: $(cat "$(in_force)/earlier-connection-file-signers.txt")"
[ "$(publisher_sha1)" == "$(sha1 "$certificates/connection-files-2.pem")" ] || fail "the trust helper's publisher after the change"
vorka reissue copies > "$work/reissue.log" 2>&1 || fail "reissue: $(cat "$work/reissue.log")"
[ "$(grep -cF -- "$renewal" "$work/reissue.log")" -eq 1 ] || fail "reissue says once what the renewal breaks: $(cat "$work/reissue.log")"
# Back to the first: the pins of the second break, and the list keeps each signer once.
vorka build -DVORKA_RDP_SIGN_CERTIFICATE=certificates/connection-files.pem -DVORKA_RDP_SIGN_KEY="${token}connection-files" \
    -DVORKA_SIGN_KEY="${token}programs" -DVORKA_SIGN_CERTIFICATE=certificates/programs.chain.pem > "$work/back.log" 2>&1 ||
    fail "back to the first connection file certificate: $(cat "$work/back.log")"
grep -qF "signer changed from CN=VORKA Test Connection Files 2, O=VORKA Test" "$work/back.log" || fail "back: $(cat "$work/back.log")"
[ "$(cat "$signers")" == "$(signer_line "$certificates/connection-files-2.pem")"$'\n'"$(signer_line "$certificates/connection-files.pem")" ] ||
    fail "the list after going back: $(cat "$signers")"

# The list's lines as openssl prints the date (a day below 10 after two spaces), a subject with ";".
printf 'AAAA 1111 Feb  3 10:00:00 2027 GMT CN=Old, O=A;B\nBBBB 2222 Mar 10 10:00:00 2027 GMT CN=Older\n' > "$work/list.txt"
printf 'CCCC 3333 Jan  8 10:00:00 2037 GMT CN=New\n' > "$work/line.txt"
"$work/src/build/native/vorka-provider" remember-signer "$work/line.txt" "$work/list.txt" 2> "$work/remember.log" ||
    fail "remember-signer: $(cat "$work/remember.log")"
grep -qF "signer changed from CN=Older (SHA-1 BBBB) to CN=New (SHA-1 CCCC)" "$work/remember.log" ||
    fail "remember-signer names the last signer: $(cat "$work/remember.log")"
[ "$(cat "$work/list.txt")" == $'AAAA 1111 Feb  3 10:00:00 2027 GMT CN=Old, O=A;B\nBBBB 2222 Mar 10 10:00:00 2027 GMT CN=Older\nCCCC 3333 Jan  8 10:00:00 2037 GMT CN=New' ] ||
    fail "remember-signer's list: $(cat "$work/list.txt")"

fi

# (The spy's own log shows it: it records every call to the token.)
grep -qF "$VORKA_SIGN_KEY_PASSWORD" $(ls "$work"/*.log | grep -v /spy.log) "$work/src/build/windows/CMakeCache.txt" &&
    fail "the PIN shows in a log or the settings"
[ $failures -eq 0 ] || exit 1
echo "ok ($part): two signers named everywhere, and a change of the connection files' signer says what it breaks"
