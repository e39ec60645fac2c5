#!/usr/bin/env bash
# Signed builds: a launcher built with a throw-away certificate chain (root, intermediate, leaf),
# once with the key in a PEM file and once on a SoftHSM token, runs under Wine for every profile.
# Each connection file it writes carries a signature that verifies against the root, over the
# text rebuilt from the file alone; the Authenticode signatures of the launcher and of
# vorka-trust.exe verify; and vorka-trust.exe /add pins the publisher (whose name holds Cyrillic,
# Kazakh and Chinese letters) in the policy, keeping every entry there, twice in a row.
# Usage: signed_connection_files_test.sh SOURCE_DIR PART   (environment: see WineTests.cmake)
# PART: builds, the certificates, the token and both signed builds, made once in
# $VORKA_SIGNED_BUILDS for the other parts (none of which checks how they are made); then, at once,
# profiles_file_key or profiles_token, every profile run under Wine from that build, and checks,
# both builds' signatures and all that follows.
set -euo pipefail
# A step that fails outside a check ends the test: it says which.
trap 'failed_with=$?; [[ $- != *e* ]] || echo "FAIL: line $LINENO: $BASH_COMMAND (exit status $failed_with)" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1 part=$2
in_part() { [ "$part" == "$1" ]; }
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/../copy_sources.sh"
source "$here/../signing/test_certificates.sh"
source "$here/trust_registry.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

builds=$VORKA_SIGNED_BUILDS
certificates="$builds/certificates"
publisher_name='Издатель ТОО «Қазақ» 张'
export VORKA_SIGN_KEY_PASSWORD=4711

# build NAME SETTINGS...: a signed launcher from a copy of the sources in FOLDER (the shared
# builds' unless set), its log in NAME.log; sets built.
build() {
    local name=$1 folder=${folder:-$builds}
    shift
    copy_sources "$source_dir" "$folder/$name"
    built="$folder/$name/build/windows/vorka-launcher.exe"
    cmake -S "$folder/$name" --preset windows -DVORKA_HOST_TOOLS="$VORKA_HOST_TOOLS" "$@" > "$folder/$name.log" 2>&1 &&
        cmake --build "$folder/$name/build/windows" --target vorka-launcher-signed vorka-trust-signed --parallel "$(nproc)" >> "$folder/$name.log" 2>&1
}

if in_part builds; then
    rm -rf "$builds"
    mkdir -m 700 "$builds"
    mkdir "$certificates"
    make_root_and_intermediate "$certificates"
    make_leaf "$certificates" publisher
    make_leaf "$certificates" expired "$(date -u -d '-30 days' +%Y%m%d%H%M%SZ)" "$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)"
    make_leaf "$certificates" cyrillic "" "" "" "" "$publisher_name"
    # Another key, certified under the very subject of the publisher's certificate.
    make_leaf "$certificates" twin "" "" "" "" "VORKA Test Publisher publisher"
    make_token "$certificates" publisher "$VORKA_SIGN_KEY_PASSWORD"
    build file-key -DVORKA_SIGN_CERTIFICATE="$certificates/cyrillic.chain.pem" -DVORKA_SIGN_KEY="$certificates/cyrillic.key" ||
        fail "the build with a key file failed: $(tail -20 "$builds/file-key.log")"
    build token -DVORKA_SIGN_CERTIFICATE="$certificates/publisher.chain.pem" \
            -DVORKA_SIGN_KEY='pkcs11:token=vorka;object=publisher;type=private' -DVORKA_SIGN_PKCS11_MODULE="$softhsm_module" ||
        fail "the build with a key on the token failed: $(tail -20 "$builds/token.log")"
    # Only their build folders are wanted: the copies of the sources go.
    for name in file-key token; do
        find "$builds/$name" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    done
    [ $failures -eq 0 ] || exit 1
    echo "ok (builds): signed with a key file and with a key on a token"
    exit 0
fi
[ -f "$builds/file-key/build/windows/vorka-launcher.exe" ] && [ -f "$builds/token/build/windows/vorka-launcher.exe" ] ||
    { echo "FAIL: the signed builds of wine.signed_connection_files.builds are not there"; exit 1; }
launcher_prepare

# check_launcher NAME: the exe's signature, then every profile's connection file.
check_launcher() {
    local name=$1 key
    local exe
    for exe in "$built" "$(dirname "$built")/vorka-trust.exe"; do
        osslsigncode verify -in "$exe" -CAfile "$certificates/root.pem" > "$work/verify.log" 2>&1 &&
            grep -q 'Signature verification: ok' "$work/verify.log" || fail "$name: the Authenticode signature of $(basename "$exe")"
    done
    in_part "profiles_${name//-/_}" || return 0
    VORKA_LAUNCHER=$built
    for key in $("$VORKA_HOST_TOOLS/vorka-provider" profiles | awk 'NR > 1 { print $1 }'); do
        find "$desktop" -mindepth 1 -delete
        launcher_run "$key\$Иван\$пароль\$.exe"
        local file
        file=$(find "$desktop" -name '*.rdp')
        [ "$run_status" -eq 0 ] && [ -n "$file" ] || { fail "$name/$key: no connection file"; continue; }
        local host
        host=$(sed -n 's/^full address:s:\(.*\)\r$/\1/p' "$file")
        [ "$(wc -l < "$file")" -eq 59 ] || fail "$name/$key: 56 lines and three that sign them"
        [ "$(sed -n 57p "$file")" == "alternate full address:s:$host"$'\r' ] || fail "$name/$key: alternate full address"
        [[ "$(sed -n 58p "$file")" == signscope:s:Full\ Address,Alternate\ Full\ Address,* ]] || fail "$name/$key: signscope"
        [[ "$(sed -n 59p "$file")" == signature:s:AQABAAEAAAA* ]] || fail "$name/$key: signature"
        "$VORKA_HOST_TOOLS/vorka-rdp-sign" verify "$file" --trust "$certificates/root.pem" \
            --text "$work/signed.txt" --der "$work/signature.der" > "$work/check.log" ||
            fail "$name/$key: the signature does not verify: $(cat "$work/check.log")"
        # The same with OpenSSL's own command line, over the text the file yields.
        openssl cms -verify -binary -inform DER -in "$work/signature.der" -content "$work/signed.txt" \
            -CAfile "$certificates/root.pem" -purpose any -out /dev/null 2> "$work/openssl.log" ||
            fail "$name/$key: openssl cms -verify: $(cat "$work/openssl.log")"
    done
}

built_file_key="$builds/file-key/build/windows/vorka-launcher.exe"
if ! in_part profiles_token; then
    built=$built_file_key
    check_launcher file-key
fi
if ! in_part profiles_file_key; then
    built="$builds/token/build/windows/vorka-launcher.exe"
    check_launcher token
fi
if [[ "$part" == profiles_* ]]; then
    [ $failures -eq 0 ] || exit 1
    echo "ok ($part): every profile's connection file is signed, and its signature verifies"
    exit 0
fi
# ./vorka try reports the exe's signer, and for the file the copy wrote whether its signature
# verifies, and whose it is.
cp "$builds/token/build/windows/vorka-launcher.exe" "$work/VORKA_8\$Иван\$пароль\$.exe"
source "$here/try_programs.sh"
try_programs "$work/try-build" "$VORKA_HOST_TOOLS" "$(dirname "$VORKA_STANDIN")"
VORKA_BUILD_IN_FORCE="$work/try-build" "$source_dir/scripts/try.sh" "$work/VORKA_8\$Иван\$пароль\$.exe" \
    --trust "$certificates/root.pem" > "$work/try.txt" 2>&1
for line in "Exe:              signed by CN=VORKA Test Publisher publisher, O=VORKA Test, valid" \
            "  signature: valid over Full Address,Alternate Full Address,*" \
            "  signer:    CN=VORKA Test Publisher publisher, O=VORKA Test, valid until *" "  chain:     trusted" \
            '  the client shows: "Verify the publisher of this remote connection", drives, printers and clipboard off until ticked*'; do
    grep -q "^${line//\*/.*}\$" "$work/try.txt" || fail "./vorka try reports: $line"$'\n'"$(cat "$work/try.txt")"
done

# ./vorka inspect checks, from the copy alone, the exe's Authenticode signature (osslsigncode)
# and the connection file's signature stored in it, over the 56 lines its record describes.
sha1=$(openssl x509 -in "$certificates/publisher.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
sha256=$(openssl x509 -in "$certificates/publisher.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
good="$work/VORKA_8\$Иван\$пароль\$.exe"
unsigned_image="$builds/token/build/windows/vorka-launcher-unsigned.exe"
host=$(sed -n 's/^host\.ServerUa=//p' "$builds/token/build/windows/build-record.txt")
python3 - "$good" "$host" "$work" "$builds" <<'PYTHON'
import sys
data, host, work, builds = open(sys.argv[1], 'rb').read(), sys.argv[2].encode(), sys.argv[3], sys.argv[4]
flipped = bytearray(data)
flipped[len(data) // 3] ^= 1
open(work + '/VORKA_8$flipped$pw$.exe', 'wb').write(bytes(flipped))
# The server in the program's data, the record left alone (there it ends with a line end).
other = b'x' + host[1:]
assert data.count(host + b'\0') > 0
open(work + '/VORKA_8$server$pw$.exe', 'wb').write(data.replace(host + b'\0', other + b'\0'))
# A second certificate entry appended to the signature's table, which osslsigncode cannot read.
import struct
pe = struct.unpack_from('<I', data, 0x3C)[0]
offset, size = struct.unpack_from('<II', data, pe + 24 + 96 + 8 * 4)
twice = bytearray(data + data[offset:offset + size])
struct.pack_into('<I', twice, pe + 24 + 96 + 8 * 4 + 4, 2 * size)
open(work + '/VORKA_8$twice$pw$.exe', 'wb').write(bytes(twice))
# The same change in the unsigned image, then signed by another certificate of the same root.
unsigned = open(builds + '/token/build/windows/vorka-launcher-unsigned.exe', 'rb').read()
open(work + '/resigned-unsigned.exe', 'wb').write(unsigned.replace(host + b'\0', other + b'\0'))
PYTHON
osslsigncode sign -certs "$certificates/cyrillic.chain.pem" -key "$certificates/cyrillic.key" -h sha256 -n "VORKA Launcher" \
    -in "$work/resigned-unsigned.exe" -out "$work/VORKA_8\$resigned\$pw\$.exe" > /dev/null 2>&1 ||
    fail "cannot sign with the other certificate"
osslsigncode sign -certs "$certificates/twin.chain.pem" -key "$certificates/twin.key" -h sha256 -n "VORKA Launcher" \
    -in "$work/resigned-unsigned.exe" -out "$work/VORKA_8\$twin\$pw\$.exe" > /dev/null 2>&1 ||
    fail "cannot sign with the certificate of the same subject"
osslsigncode sign -certs "$certificates/expired.chain.pem" -key "$certificates/expired.key" -h sha256 -n "VORKA Launcher" \
    -in "$unsigned_image" -out "$work/VORKA_8\$expired\$pw\$.exe" > /dev/null 2>&1 ||
    fail "cannot sign with the expired certificate"
inspect_status=0
"$VORKA_HOST_TOOLS/vorka-provider" inspect --trust "$certificates/root.pem" "$good" "$work/VORKA_8\$flipped\$pw\$.exe" \
    "$work/VORKA_8\$server\$pw\$.exe" "$work/VORKA_8\$expired\$pw\$.exe" "$work/VORKA_8\$resigned\$pw\$.exe" \
    > "$work/inspect.txt" || inspect_status=$?
"$VORKA_HOST_TOOLS/vorka-provider" inspect "$good" > "$work/inspect-system-roots.txt" ||
    fail "a good copy whose chain the system does not trust is no broken launcher"
[ $inspect_status -eq 1 ] || fail "inspect exits with 1 for copies changed after signing, not $inspect_status"
inspect_status=0
"$VORKA_HOST_TOOLS/vorka-provider" inspect --trust "$certificates/root.pem" "$work/VORKA_8\$twice\$pw\$.exe" \
    > "$work/inspect-twice.txt" || inspect_status=$?
[ $inspect_status -eq 1 ] && grep -q '^  exe              signed by .*: the signature does not verify' "$work/inspect-twice.txt" ||
    fail "a copy whose signature's table was doctored is no valid launcher: exit $inspect_status, $(cat "$work/inspect-twice.txt")"
# block NAME: the lines inspect printed for the copy NAME, up to the next copy's.
block() { awk -v path="$work/$1" '$0 == path { on = 1; next } /^\// { on = 0 } on' "$2"; }
expect() {  # NAME FILE PATTERN
    block "$1" "$2" | grep -qE -- "$3" || fail "inspect $1: no line matching $3"$'\n'"$(cat "$2")"
}
publisher='CN=VORKA Test Publisher publisher, O=VORKA Test'
expect 'VORKA_8$Иван$********$.exe' "$work/inspect.txt" "^  exe              signed by $publisher, valid\$"
block 'VORKA_8$Иван$********$.exe' "$work/inspect.txt" | grep -v '^  ' &&
    fail "inspect prints a line outside its description of the good copy: $(cat "$work/inspect.txt")"
expect 'VORKA_8$Иван$********$.exe' "$work/inspect.txt" "^  connection file  signed by $publisher, valid until [-0-9]+ [0-9:]+ UTC\$"
expect 'VORKA_8$Иван$********$.exe' "$work/inspect.txt" "^ +the signature verifies over the 56 lines for $host:"
# The thumbprint an administrator types into the policy is the certificate's own.
expect 'VORKA_8$Иван$********$.exe' "$work/inspect.txt" "^ +SHA-1 $sha1\$"
expect 'VORKA_8$flipped$********$.exe' "$work/inspect.txt" '^  exe              changed after signing .*: what its record says is unverified$'
expect 'VORKA_8$server$********$.exe' "$work/inspect.txt" '^  exe              changed after signing '
# (The expired certificate signed the image after the build, which its record says another signed.)
expect 'VORKA_8$expired$********$.exe' "$work/inspect.txt" "^  exe              signed by CN=VORKA Test Publisher expired, O=VORKA Test \(SHA-1 [0-9A-F]{40}\): certificate expired, but its build record names the signer"
expect 'VORKA_8$Иван$********$.exe' "$work/inspect-system-roots.txt" "^  exe              signed by $publisher: chain not trusted: unable to get local issuer certificate"
# A copy changed and signed again by another certificate: the signature is valid, but not the
# build's, so its record (which still names the build's server) vouches for nothing.
expect 'VORKA_8$resigned$********$.exe' "$work/inspect.txt" "^  exe              signed by CN=$publisher_name, O=VORKA Test \(SHA-1 [0-9A-F]{40}\), valid, but its build record names the signer SHA-1 [0-9A-F]{40}: re-signed after the build, and what its record says is unverified\$"
expect 'VORKA_8$resigned$********$.exe' "$work/inspect.txt" '^  connection file  not checked: the exe is unverified$'
# The same by a certificate under the very subject of the build's: only its thumbprint tells it
# from the build's signer.
inspect_status=0
"$VORKA_HOST_TOOLS/vorka-provider" inspect --trust "$certificates/root.pem" "$work/VORKA_8\$twin\$pw\$.exe" \
    > "$work/inspect-twin.txt" || inspect_status=$?
[ $inspect_status -eq 1 ] || fail "a copy re-signed under the build's signer's subject: exit $inspect_status, not 1"
twin_sha1=$(openssl x509 -in "$certificates/twin.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
expect 'VORKA_8$twin$********$.exe' "$work/inspect-twin.txt" "^  exe              signed by $publisher \(SHA-1 $twin_sha1\), valid, but its build record names the signer SHA-1 $sha1: re-signed after the build, and what its record says is unverified\$"
expect 'VORKA_8$twin$********$.exe' "$work/inspect-twin.txt" '^  connection file  not checked: the exe is unverified$'
grep -q 'signed by .*, valid$' <(block 'VORKA_8$flipped$********$.exe' "$work/inspect.txt") \
    <(block 'VORKA_8$server$********$.exe' "$work/inspect.txt") <(block 'VORKA_8$resigned$********$.exe' "$work/inspect.txt") &&
    fail "a changed copy is called validly signed"

# Beside a current build signed by another certificate (a renewal, or a copy not ours), inspect
# says so; beside its own build it does not.
"$VORKA_HOST_TOOLS/vorka-provider" inspect --trust "$certificates/root.pem" --current "$built_file_key" "$good" \
    > "$work/inspect-renewed.txt" || fail "inspect beside another build's signer"
grep -q "^ *not the current build's signer (SHA-1 $(openssl x509 -in "$certificates/cyrillic.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')): issued before a renewal" \
    "$work/inspect-renewed.txt" || fail "inspect names the current build's other signer: $(cat "$work/inspect-renewed.txt")"
"$VORKA_HOST_TOOLS/vorka-provider" inspect --trust "$certificates/root.pem" --current "$good" "$good" > "$work/inspect-same.txt" ||
    fail "inspect beside its own build"
grep -q "not the current build's signer" "$work/inspect-same.txt" && fail "a copy of the current build is called another signer's"
# issue describes the copy it wrote as inspect does, against the roots it is given.
"$VORKA_HOST_TOOLS/vorka-provider" issue --launcher "$good" --trust "$certificates/root.pem" VORKA_8 issued pw \
    --out "$work/issued" > "$work/issue-trusted.txt" 2>&1 || fail "issue --trust: $(cat "$work/issue-trusted.txt")"
grep -q "^  exe              signed by $publisher, valid\$" "$work/issue-trusted.txt" ||
    fail "issue checks the signature against --trust: $(cat "$work/issue-trusted.txt")"

# ./vorka reissue: a current build whose signature does not verify (changed after signing, or
# its signature's table doctored, though the digest still matches) replaces no signed copy; a
# whole one, whose chain only this test's root trusts, replaces a copy of the other build.
mkdir -p "$work/copies"
cp "$built_file_key" "$work/copies/VORKA_8\$petrov\$s3cret\$.exe"
copy_sum=$(md5sum < "$work/copies/VORKA_8\$petrov\$s3cret\$.exe")
for broken in flipped twice; do
    if "$VORKA_HOST_TOOLS/vorka-provider" reissue --launcher "$work/VORKA_8\$$broken\$pw\$.exe" "$work/copies" \
            > "$work/reissue.txt" 2>&1; then
        fail "a build whose signature does not verify ($broken) replaces signed copies: $(cat "$work/reissue.txt")"
    fi
    [ "$(md5sum < "$work/copies/VORKA_8\$petrov\$s3cret\$.exe")" == "$copy_sum" ] ||
        fail "a copy was replaced by a build whose signature does not verify ($broken)"
    grep -q '^error: the current build carries no valid signature .*nothing was replaced' "$work/reissue.txt" ||
        fail "$broken: the refusal names the signature: $(cat "$work/reissue.txt")"
done
"$VORKA_HOST_TOOLS/vorka-provider" reissue --launcher "$good" "$work/copies" > "$work/reissue.txt" 2>&1 ||
    fail "a whole signed build does not reissue: $(cat "$work/reissue.txt")"
cmp -s "$good" "$work/copies/VORKA_8\$petrov\$s3cret\$.exe" || fail "reissue: the copy is not the current build"

# A certificate that has expired stops the build, naming the setting.
if folder=$work build expired -DVORKA_SIGN_CERTIFICATE="$certificates/expired.chain.pem" -DVORKA_SIGN_KEY="$certificates/expired.key"; then
    fail "an expired certificate builds"
fi
grep -q 'error: VORKA_SIGN_CERTIFICATE: the certificate of .* expired on' "$work/expired.log" ||
    fail "the build names the setting and the problem: $(grep -i error "$work/expired.log" | head -3)"

grep -qF "$VORKA_SIGN_KEY_PASSWORD" "$builds/file-key.log" "$builds/token.log" "$builds/token/build/windows/CMakeCache.txt" &&
    fail "the PIN shows in a build's log or settings"

# vorka-trust.exe /add, run twice on a computer whose policy already holds entries of every kind
# an administrator may have; each value read back through the registry, byte for byte.
trust="$builds/file-key/build/windows/vorka-trust.exe"
sha1=$(openssl x509 -in "$certificates/cyrillic.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
sha256=$(openssl x509 -in "$certificates/cyrillic.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')
ours="$sha1,sha256:$sha256"
other=1111111111111111111111111111111111111111
spaced_other=$(echo "AB CD EF 01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF 01")
long_list=$(for i in $(seq 50); do printf '%039dF,' "$i"; done)
long_list=${long_list%,}
# The SHA-1 as Windows' certificate dialog shows it: a left-to-right mark, lower case, spaces.
dialog_form=$'\u200e'$(echo "${sha1,,}" | sed 's/../& /g; s/ $//')
special=$'\u200e'"$other,*x,?y,%PATH%,a^b,a&b;c=d,wow!,\"q\",$spaced_other,Бухгалтерия"
# TYPE|VALUE|the value after /add ("same": unchanged)|exit code of both runs. REG_SZ data without
# its terminating NUL is text all the same; text after the NUL, which regedit does not show, is
# left alone. The publisher's certificate chains to this test's root, which Wine does not trust:
# pinned, but not trusted (6), and the certificate, issued by a CA, is not made a root at all.
add_cases=(
    "delete||$ours|6"
    "sz|$other|$other,$ours|6"
    "sz|$special|$special,$ours|6"
    "sz|${sha1,,}|${sha1,,},$ours|6"
    "sz|$dialog_form,sha256:$sha256|$dialog_form,sha256:$sha256,$sha1|6"
    "sz|$long_list|$long_list,$ours|6"
    "sz_bytes|41,00,42,00|AB,$ours|6"
    "sz_bytes|41,00,00,00,42,00,00,00|same|3"
    "multi_sz|$other"$'\n'"$sha1|same|3"
    "expand_sz|%THUMBPRINTS%|same|3"
)
# The trace shows how /add opens the key it writes (RegFlushKey, which it calls on that handle,
# requires KEY_QUERY_VALUE (1) there, as Windows documents it; Wine does not enforce it), and
# whether it tries the certificate among the trusted roots.
relay_include=$(read_value 'HKEY_CURRENT_USER\Software\Wine\Debug' RelayInclude)
plant_value 'HKEY_CURRENT_USER\Software\Wine\Debug' RelayInclude sz "$relay_include;advapi32.RegCreateKeyExW;crypt32.CertAddEncodedCertificateToStore"
for entry in "${add_cases[@]}"; do
    kind=${entry%%|*} rest=${entry#*|}
    value=${rest%%|*} rest=${rest#*|}
    expected=${rest%%|*} expected_status=${rest#*|}
    plant_value "$policy_key" TrustedCertThumbprints "$kind" "$value"
    before=$(read_value "$policy_key" TrustedCertThumbprints || true)
    [ "$expected" != same ] || expected=$before
    for run in 1 2; do
        set +e
        WINEDEBUG=+relay wine "$trust" /add > "$work/add-$run.txt" 2> "$work/add-relay-$run.log"
        status=$?
        set -e
        [ "$status" -eq "$expected_status" ] || fail "/add on a $kind value, run $run: exit $status, not $expected_status: $(cat "$work/add-$run.txt")"
    done
    after=$(read_value "$policy_key" TrustedCertThumbprints || true)
    [ "$after" == "$expected" ] || fail "/add on a $kind value: the policy holds"$'\n'"  $after"$'\n'"  expected:"$'\n'"  $expected"
    if [ "$expected_status" -eq 6 ]; then
        access=$(sed -n 's/.*Call advapi32.RegCreateKeyExW(80000002,[^"]*"SOFTWARE[^"]*Terminal Services",\([0-9a-f]*,\)\{3\}\([0-9a-f]*\),.*/\2/p' "$work/add-relay-1.log")
        [ -n "$access" ] && (( 0x$access & 1 )) ||
            fail "/add on a $kind value writes through a key opened with access '$access', without KEY_QUERY_VALUE"
        grep -qF "Издатель «CN=$publisher_name, O=VORKA Test» закреплён в политике: добавлено отпечатков:" "$work/add-1.txt" ||
            fail "the first run names the publisher, in UTF-8: $(cat "$work/add-1.txt")"
        grep -qF 'уже закреплён в политике' "$work/add-2.txt" || fail "the second run says it already was: $(cat "$work/add-2.txt")"
        grep -qF 'Проверка сертификата издателя: корню цепочки сертификата Windows этого компьютера не доверяет: его выдал центр сертификации, корневого сертификата которого на этом компьютере нет.' \
            "$work/add-1.txt" || fail "the first run says what it did with the certificate: $(cat "$work/add-1.txt")"
        grep -q 'Call crypt32.CertAddEncodedCertificateToStore' "$work/add-relay-1.log" &&
            fail "/add of a CA-issued certificate tries it among the trusted roots"
    fi
done

# The report of the signed build on that computer: its own file, whose signature Windows'
# CryptoAPI verifies, signed by this build's publisher and pinned; and a file the token build
# wrote, signed by another publisher.
plant_value "$policy_key" TrustedCertThumbprints sz "$ours"
find "$desktop" -mindepth 1 -delete
VORKA_LAUNCHER=$built_file_key launcher_run "VORKA_8\$Иван\$пароль\$.exe"
VORKA_LAUNCHER="$builds/token/build/windows/vorka-launcher.exe" launcher_run "VORKA_8_Base\$Иван\$пароль\$.exe"
other_sha1=$(openssl x509 -in "$certificates/publisher.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
wine "$trust" > /dev/null 2>&1 || fail "the report run of the signed build"
report="$desktop/vorka-trust-report.txt"
# Wine's chain engine does not trust this test's root: the report says so, and promises no
# opening without a dialog.
untrusted="корню цепочки сертификата Windows этого компьютера не доверяет"
for line in "VORKA 8.rdp: байт в байт файл этой сборки; подпись верна, подписал «CN=$publisher_name, O=VORKA Test» (SHA-1 $sha1), издатель этой сборки; $untrusted; закреплён: да" \
            "VORKA 8 Базовая.rdp: не тот, что пишет эта сборка (другая сборка или изменён); подпись верна, подписал «CN=VORKA Test Publisher publisher, O=VORKA Test» (SHA-1 $other_sha1), НЕ издатель этой сборки; $untrusted; закреплён: нет" \
            "закреплён: да, компьютер (SHA-1 и sha256:)" "  Сертификат издателя: $untrusted." \
            "vorka-trust.exe /add этого не исправит: сертификат выдан центром сертификации, корневого сертификата которого на этом компьютере нет. Исправляет: корневой сертификат этого центра в доверенных корневых центрах сертификации (групповой политикой) или сборка, файлы подключения которой подписаны собственным сертификатом издателя."; do
    grep -qF -- "$line" "$report" 2>/dev/null || fail "the signed build's report lacks: $line"$'\n'"$(cat "$report" 2>/dev/null)"
done
grep -qE 'Открывается без диалога|Файлы этой сборки открываются без диалога|^  Без диалога' "$report" &&
    fail "the report promises no dialog for a signer Windows does not trust: $(grep -i 'без диалога' "$report")"

[ $failures -eq 0 ] || exit 1
echo "ok: signed connection files verify for every profile, from a key file and from a token"
