#!/usr/bin/env bash
# vorka-trust.exe of a signed build under Wine, its connection files signed by a self-issued
# end-entity certificate whose name stands only in subjectAltName (an empty subject), as a
# provider makes one for the connection files alone:
#   /add pins that publisher, named by its subjectAltName, keeping every other entry, and makes its
#   certificate a trusted root of the computer; /remove takes out exactly that; a publisher whose
#   certificate has no basic constraints, or CA true, is pinned and made no root;
#   two builds' /add at once keep each other's entries;
#   the report names the signer of the file found, whether this PC's chain engine trusts it, and
#   an earlier certificate of this publisher that the policy still pins.
# Usage: trust_signed_test.sh SOURCE_DIR   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/../copy_sources.sh"
source "$here/trust_registry.sh"
source "$here/../signing/test_certificates.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

launcher_prepare
certificates="$work/certificates"
mkdir -p "$certificates"
# make_certificate NAME SUBJECT [EXTENSION...]: a self-issued certificate and its key, valid ten years.
make_certificate() {
    local name=$1 subject=$2
    shift 2
    local extensions=() extension
    for extension in "$@"; do extensions+=(-addext "$extension"); done
    new_key "$certificates/$name.key" "$name"
    openssl req -x509 -key "$certificates/$name.key" -days 3650 -subj "$subject" "${extensions[@]}" \
        -out "$certificates/$name.pem" 2>/dev/null
}
end_entity=(basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning)
make_certificate publisher / "subjectAltName=critical,DNS:vorka.example" "${end_entity[@]}"
make_certificate second "/CN=VORKA Second Publisher" "${end_entity[@]}"
fingerprint() { openssl x509 -in "$certificates/$1.pem" -noout -fingerprint "-$2" | sed 's/.*=//; s/://g'; }
sha1=$(fingerprint publisher sha1)
sha256=$(fingerprint publisher sha256)
ours="$sha1,sha256:$sha256"

# build NAME [SETTING...]: a build signed by the certificate NAME, from a copy of the sources
# whose list of earlier connection file signers is the file $earlier_signers when that is set.
build() {
    local name=$1
    shift
    copy_sources "$source_dir" "$work/$name"
    [ -z "${earlier_signers:-}" ] || cp "$earlier_signers" "$work/$name/connection-file-signers.txt"
    if ! { cmake -S "$work/$name" --preset windows -DVORKA_HOST_TOOLS="$VORKA_HOST_TOOLS" \
               -DVORKA_SIGN_CERTIFICATE="$certificates/$name.pem" -DVORKA_SIGN_KEY="$certificates/$name.key" "$@" &&
           cmake --build "$work/$name/build/windows" --target vorka-launcher-signed vorka-trust-signed --parallel "$(nproc)"; } > "$work/$name.log" 2>&1; then
        echo "FAIL: the build signed by $name: $(tail -20 "$work/$name.log")" >&2
        exit 1
    fi
}
# The publisher's clone remembers the certificates earlier builds signed with (made-up ones).
earlier_signers="$source_dir/tests/fixtures/earlier-rdp-signers.txt" build publisher
build second
trust="$work/publisher/build/windows/vorka-trust.exe"

# roots SHA1: sets root_count (the certificates among the computer's trusted roots) and root_held
# (1 when one of them has that thumbprint), read with CryptoAPI.
roots() {
    read -r root_count root_held < <(wine "$VORKA_ROOT_STORE_READER" "$1" | tr -d '\r')
}
# expect_report LINE...: the report of this build's helper holds each line.
report="$desktop/vorka-trust-report.txt"
expect_report() {  # LINE...
    rm -f "$report"
    wine "$trust" > /dev/null 2>&1 || fail "the report run"
    local line
    for line in "$@"; do
        grep -qF -- "$line" "$report" 2>/dev/null || fail "the report lacks: $line"$'\n'"$(cat "$report" 2>/dev/null)"
    done
}
# add_or_remove COMMAND: runs this build's helper with /add or /remove; its message in $work/COMMAND.txt.
add_or_remove() {
    status=0
    wine "$trust" "/$1" > "$work/$1.txt" 2>/dev/null || status=$?
    [ "$status" -eq 0 ] || fail "/$1 exits with $status: $(cat -A "$work/$1.txt")"
}

# Before /add: the launcher's file, whose signer this PC's chain engine does not trust yet.
VORKA_LAUNCHER="$work/publisher/build/windows/vorka-launcher.exe" launcher_run "VORKA_8\$Иван\$пароль\$.exe"
# A policy that pins an earlier certificate of this publisher (the fixture's first, its day padded
# as openssl pads it).
plant_value "$policy_key" TrustedCertThumbprints sz C0FFEE0000000000000000000000000000000001
expect_report "издатель этой сборки; корню цепочки сертификата Windows этого компьютера не доверяет; закреплён: нет" \
    "Закреплён прежний сертификат этого издателя «CN=VORKA Издатель, O=ТОО «Қазақ»» (SHA-1 C0FFEE0000000000000000000000000000000001)" \
    "Закреплён для прежнего сертификата этого издателя (срок до 08.12.2025, истёк или истекает): запустите /add этой сборки"

# /add: the publisher, named by its subjectAltName, pinned in both forms beside an earlier entry,
# and its certificate, which Windows does not trust here, made a trusted root.
other=$'\u200e'"1111111111111111111111111111111111111111, ${sha1,,} ,%PATH%"
plant_value "$policy_key" TrustedCertThumbprints sz "$other"
roots "$sha1"
roots_before=$root_count
[ "$root_held" -eq 0 ] || fail "the certificate is a trusted root before /add"
add_or_remove add
grep -qF 'Издатель «DNS:vorka.example» закреплён в политике: добавлено отпечатков: 2' "$work/add.txt" ||
    fail "/add names the publisher: $(cat "$work/add.txt")"
grep -qxF 'Сертификат издателя добавлен в доверенные корневые сертификаты компьютера; проверка: Windows этого компьютера доверяет сертификату. Файлы подключения этого издателя открываются без диалога.' \
    <(tr -d '\r' < "$work/add.txt") || fail "/add says what it did with the certificate: $(cat "$work/add.txt")"
[ "$(read_value "$policy_key" TrustedCertThumbprints)" == "$other,$ours" ] ||
    fail "the policy after /add: $(read_value "$policy_key" TrustedCertThumbprints)"
roots "$sha1"
[ "$root_count" -eq $((roots_before + 1)) ] && [ "$root_held" -eq 1 ] ||
    fail "/add: $root_count trusted roots (before: $roots_before), ours among them: $root_held"
add_or_remove add
grep -qF 'уже закреплён в политике' "$work/add.txt" && grep -qF 'Проверка сертификата издателя: Windows этого компьютера доверяет сертификату.' "$work/add.txt" ||
    fail "the second /add: $(cat "$work/add.txt")"
roots "$sha1"
[ "$root_count" -eq $((roots_before + 1)) ] || fail "the second /add changed the trusted roots: $root_count"

# The report after /add: this build's file, signed by this publisher (named by Windows from its
# subjectAltName, "DNS Name=vorka.example" in the words of Windows' language), its certificate
# now trusted by this PC's chain engine, and pinned.
expect_report "издатель файлов подключения: «DNS:vorka.example», SHA-1 $sha1" \
    "=vorka.example» (SHA-1 $sha1), издатель этой сборки; Windows этого компьютера доверяет сертификату; закреплён: да" \
    "Сертификат издателя этой сборки (SHA-1 $sha1): Windows этого компьютера доверяет сертификату" \
    "  Без диалога; перенаправления, как в файле."

# What /add did, recorded under a key of its own in the 64-bit view: both entries and the root.
record_key='HKLM\SOFTWARE\VORKA\vorka-trust'
wine reg query "$record_key" /v "$sha1" /reg:64 2>/dev/null | tr -d '\r' | grep -qE "^ +$sha1 +REG_SZ +$ours,root:$sha1\$" ||
    fail "the record of /add: $(wine reg query "$record_key" /reg:64 2>&1)"

# /remove: the policy as it was, byte for byte, and the trusted roots as they were, the record and
# its keys gone; then nothing more to remove.
add_or_remove remove
wine reg query 'HKLM\SOFTWARE\VORKA' /reg:64 > /dev/null 2>&1 && fail "/remove leaves the record's keys: $(wine reg query 'HKLM\SOFTWARE\VORKA' /s /reg:64 2>&1)"
[ "$(read_value "$policy_key" TrustedCertThumbprints)" == "$other" ] ||
    fail "the policy after /remove: $(read_value "$policy_key" TrustedCertThumbprints)"
roots "$sha1"
[ "$root_count" -eq "$roots_before" ] && [ "$root_held" -eq 0 ] || fail "/remove: $root_count trusted roots, ours among them: $root_held"
grep -qF 'Его сертификат убран из доверенных корневых сертификатов компьютера.' "$work/remove.txt" || fail "/remove says: $(cat "$work/remove.txt")"
add_or_remove remove
grep -qF 'записей, внесённых /add, в политике нет' "$work/remove.txt" &&
    grep -qF 'Записи о том, что сделала /add на этом компьютере, нет: доверенные корневые сертификаты программа не трогает.' "$work/remove.txt" ||
    fail "the second /remove says: $(cat "$work/remove.txt")"

# The certificate deployed as a trusted root by the administrator, and the SHA-1 entry typed into
# the policy, before /add: /add adds only the sha256: entry, and /remove takes out only that.
openssl x509 -in "$certificates/publisher.pem" -outform DER -out "$certificates/publisher.der"
wine "$VORKA_ROOT_STORE_READER" add "$(windows_path "$certificates/publisher.der")" || fail "deploying the root"
plant_value "$policy_key" TrustedCertThumbprints sz "$sha1"
add_or_remove add
grep -qF 'Проверка сертификата издателя: Windows этого компьютера доверяет сертификату.' "$work/add.txt" ||
    fail "/add over the administrator's root: $(cat "$work/add.txt")"
add_or_remove remove
roots "$sha1"
[ "$root_held" -eq 1 ] || fail "/remove took out the administrator's root: $(cat "$work/remove.txt")"
[ "$(read_value "$policy_key" TrustedCertThumbprints)" == "$sha1" ] ||
    fail "the policy after /remove over the administrator's entry: $(read_value "$policy_key" TrustedCertThumbprints)"
grep -qF "Оставлено, как вписал не /add этого компьютера: $sha1." "$work/remove.txt" &&
    grep -qF 'Доверенные корневые сертификаты не тронуты: /add этого компьютера его сертификат туда не добавляла.' "$work/remove.txt" ||
    fail "/remove says what it left: $(cat "$work/remove.txt")"

# The clone's list of earlier signers is an input of the helper's build: written after the second
# build was configured without one (as ./vorka build leaves it after a build with each signer),
# the next build of the second gives its helper the first signer, which its report then names.
second_sha1=$(fingerprint second sha1)
printf '%s %s %s %s\n' "$second_sha1" "$(fingerprint second sha256)" "$(openssl x509 -in "$certificates/second.pem" -noout -enddate | sed 's/^notAfter=//')" \
    "CN=VORKA Second Publisher" > "$work/second/connection-file-signers.txt"
printf '%s %s %s %s\n' "$sha1" "$sha256" "Jan 23 04:13:41 2028 GMT" "DNS:vorka.example" >> "$work/second/connection-file-signers.txt"
cmake --build "$work/second/build/windows" --target vorka-trust-signed > "$work/second-again.log" 2>&1 ||
    fail "the second build again: $(tail -20 "$work/second-again.log")"
plant_value "$policy_key" TrustedCertThumbprints sz "$sha1"
trust="$work/second/build/windows/vorka-trust.exe" expect_report \
    "Закреплён прежний сертификат этого издателя «DNS:vorka.example» (SHA-1 $sha1)" \
    "(срок до 23.01.2028, истёк или истекает): запустите /add этой сборки"

# Only an end entity becomes a trusted root: a self-issued certificate without basic constraints
# (a CA certificate of old issue may lack them) and one with CA true are pinned, and /add ends
# with 6 and says why, the trusted roots as they were. (CA false: the publisher above.)
printf '[req]\ndistinguished_name = name\n[name]\n[no_constraints]\nkeyUsage = critical,digitalSignature\nextendedKeyUsage = codeSigning\n' \
    > "$certificates/no-constraints.cnf"
new_key "$certificates/no-constraints.key" no-constraints
openssl req -x509 -key "$certificates/no-constraints.key" -days 3650 -subj "/CN=VORKA No Constraints" -config "$certificates/no-constraints.cnf" \
    -extensions no_constraints -out "$certificates/no-constraints.pem" 2>/dev/null
openssl x509 -in "$certificates/no-constraints.pem" -noout -ext basicConstraints 2>/dev/null | grep -q . &&
    fail "the certificate without basic constraints has them"
make_certificate authority "/CN=VORKA Authority" basicConstraints=critical,CA:TRUE \
    keyUsage=critical,digitalSignature,keyCertSign extendedKeyUsage=codeSigning
for name in no-constraints authority; do
    build "$name"
    plant_value "$policy_key" TrustedCertThumbprints sz "$other"
    name_sha1=$(fingerprint "$name" sha1)
    roots "$name_sha1"
    roots_before=$root_count
    status=0
    wine "$work/$name/build/windows/vorka-trust.exe" /add > "$work/add-$name.txt" 2>/dev/null || status=$?
    [ "$status" -eq 6 ] || fail "/add of $name ends with $status, not 6: $(cat "$work/add-$name.txt")"
    grep -qF 'а это сертификат центра сертификации (или без «basic constraints»)' "$work/add-$name.txt" ||
        fail "/add of $name says why it is no trusted root: $(cat "$work/add-$name.txt")"
    [ "$(read_value "$policy_key" TrustedCertThumbprints)" == "$other,$name_sha1,sha256:$(fingerprint "$name" sha256)" ] ||
        fail "/add of $name pins: $(read_value "$policy_key" TrustedCertThumbprints)"
    roots "$name_sha1"
    [ "$root_count" -eq "$roots_before" ] && [ "$root_held" -eq 0 ] ||
        fail "/add of $name: $root_count trusted roots (before: $roots_before), it among them: $root_held"
done

# Two builds' /add at once on a long value, six times: each run waits for the other, so neither
# writes back a list read before the other's write, and both publishers stay pinned.
second_ours="$(fingerprint second sha1),sha256:$(fingerprint second sha256)"
long_list=$(for i in $(seq 3000); do printf '%039dF,' "$i"; done)
long_list=${long_list%,}
# One wineserver for the whole loop: a client that reaches a server as it ends, once the last
# program has gone, gets "recvmsg: Connection reset by peer" instead of a new server. (It starts
# once the one still there has ended: a second server is refused.)
wineserver -w
wineserver -p
for trial in 1 2 3 4 5 6; do
    plant_value "$policy_key" TrustedCertThumbprints sz "$long_list"
    wine "$trust" /add > "$work/race-1.txt" 2>&1 &
    first=$!
    wine "$work/second/build/windows/vorka-trust.exe" /add > "$work/race-2.txt" 2>&1 &
    second=$!
    wait $first || fail "trial $trial: the first /add failed: $(cat "$work/race-1.txt")"
    wait $second || fail "trial $trial: the second /add failed: $(cat "$work/race-2.txt")"
    after=$(read_value "$policy_key" TrustedCertThumbprints)
    [ "$after" == "$long_list,$ours,$second_ours" ] || [ "$after" == "$long_list,$second_ours,$ours" ] ||
        fail "trial $trial: the policy after two /add at once ends with ...${after: -250}"
done
wine_stop

[ $failures -eq 0 ] || exit 1
echo "ok: vorka-trust.exe of a build signed by a self-issued certificate named in subjectAltName"
