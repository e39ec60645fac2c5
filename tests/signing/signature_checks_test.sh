#!/usr/bin/env bash
# What inspect and reissue make of a signed build's copies, with this machine's osslsigncode and
# with Debian 12's own (2.5): the build signed again, at another time or with a timestamp, is the
# same build; a copy signed by a TLS (server-authentication) certificate verifies, and one whose
# signature value was changed does not; data in the certificate table after the signature (inside
# the entry's length too) is a doctored copy, and reissue puts no such build in place of signed
# copies; a nested signature is named; a copy whose servers were changed and that was signed again
# by the build's own certificate is invalid, with that verdict alone. Skips (77) only when the
# package archive cannot give Debian 12's 2.5.
# Usage: signature_checks_test.sh SOURCE_DIR   (environment: VORKA_HOST_TOOLS, the native build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1
source "$here/test_certificates.sh"
source "$here/../copy_sources.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
provider="$VORKA_HOST_TOOLS/vorka-provider"

(cd "$work" && apt-get download osslsigncode=2.5-4 >/dev/null 2>&1) || { echo "skipped: no osslsigncode 2.5-4 to download"; exit 77; }
dpkg -x "$work"/osslsigncode_2.5-4_*.deb "$work/2.5"

certificates="$work/certificates"
mkdir -p "$certificates"
make_root_and_intermediate "$certificates"
make_leaf "$certificates" publisher
make_leaf "$certificates" tls "" "" serverAuth
make_leaf "$certificates" other
make_leaf "$certificates" timestamps "" "" critical,timeStamping

# signed_build NAME CERTIFICATE: the launcher built from a copy of the sources in NAME, signed
# by the certificate.
signed_build() {
    copy_sources "$source_dir" "$work/$1"
    if ! { cmake -S "$work/$1" --preset windows -DVORKA_HOST_TOOLS="$VORKA_HOST_TOOLS" \
               -DVORKA_SIGN_CERTIFICATE="$certificates/$2.chain.pem" -DVORKA_SIGN_KEY="$certificates/$2.key" &&
           cmake --build "$work/$1/build/windows" --target vorka-launcher --parallel "$(nproc)"; } > "$work/$1.log" 2>&1; then
        echo "FAIL: the build signed by $2: $(tail -20 "$work/$1.log")" >&2
        exit 1
    fi
}
signed_build sources publisher
# The terminal server's own TLS certificate signs a build as well.
signed_build tls-build tls
cp "$work/tls-build/build/windows/vorka-launcher.exe" "$work/VORKA_8\$tlsbuild\$pw\$.exe"
build="$work/sources/build/windows"
current="$build/vorka-launcher.exe"
host=$(sed -n 's/^host\.ServerUa=//p' "$build/build-record.txt")

sign() {  # CERTIFICATE IN OUT [OPTION...]
    local certificate=$1 in=$2 out=$3
    shift 3
    osslsigncode sign -certs "$certificates/$certificate.chain.pem" -key "$certificates/$certificate.key" -h sha256 \
        -n "VORKA Launcher" "$@" -in "$in" -out "$out" > /dev/null 2>&1 || fail "cannot sign $(basename "$out")"
}
copy() { echo "$work/VORKA_8\$$1\$pw\$.exe"; }
# The build signed again a day earlier, by the build's own certificate.
sign publisher "$build/vorka-launcher-unsigned.exe" "$(copy again)" -time "$(date -d yesterday +%s)"
# And once more with a timestamp, from osslsigncode's own time-stamping authority.
sign publisher "$build/vorka-launcher-unsigned.exe" "$(copy stamped)" \
    -TSA-certs "$certificates/timestamps.chain.pem" -TSA-key "$certificates/timestamps.key"
sign tls "$build/vorka-launcher-unsigned.exe" "$(copy tls)"
sign other "$current" "$(copy nested)" -nest
python3 - "$current" "$build/vorka-launcher-unsigned.exe" "$host" "$work" <<'PYTHON'
import struct, sys
signed, unsigned, host, work = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3].encode(), sys.argv[4]
# Eight bytes inside the certificate table after the signature, the table's size grown to hold them.
pe = struct.unpack_from('<I', signed, 0x3C)[0]
directory = pe + 24 + 96 + 8 * 4
offset, size = struct.unpack_from('<II', signed, directory)
tail = bytearray(signed + b'appended')
struct.pack_into('<I', tail, directory + 4, size + 8)
open(work + '/VORKA_8$tail$pw$.exe', 'wb').write(bytes(tail))
# Another server of the same length in the record and in the stored signature lines.
other = b'x' + host[1:]
moved = unsigned.replace(b'host.ServerUa=' + host, b'host.ServerUa=' + other)
moved = moved.replace(b'alternate full address:s:' + host, b'alternate full address:s:' + other)
assert moved.count(other) >= 2
open(work + '/moved-unsigned.exe', 'wb').write(moved)
def signature_end(exe, offset):
    """Where the signature's DER ends: the entry's length counts the padding to eight bytes too,
    which no signature covers."""
    first = exe[offset + 9]
    if first < 0x80:
        return offset + 10 + first
    count = first & 0x7F
    return offset + 10 + count + int.from_bytes(exe[offset + 10:offset + 10 + count], 'big')
# The TLS certificate's signature value, the last byte of the signature's DER, changed: the
# digest it signs still matches the file.
tls = open(work + '/VORKA_8$tlsbuild$pw$.exe', 'rb').read()
offset, size = struct.unpack_from('<II', tls, directory)
forged = bytearray(tls)
forged[signature_end(tls, offset) - 1] ^= 1
open(work + '/VORKA_8$tlsforged$pw$.exe', 'wb').write(bytes(forged))
# Eight bytes inside the entry after the signature, the entry's length and the table's size grown
# to hold them: osslsigncode reads the signature by its DER and verifies it.
inside = bytearray(tls + b'appended')
struct.pack_into('<I', inside, directory + 4, size + 8)
struct.pack_into('<I', inside, offset, struct.unpack_from('<I', tls, offset)[0] + 8)
open(work + '/VORKA_8$tlsinside$pw$.exe', 'wb').write(bytes(inside))
PYTHON
sign publisher "$work/moved-unsigned.exe" "$(copy moved)"

# block NAME OUTPUT: the lines inspect printed into $work/OUTPUT for the copy NAME.
block() { awk -v path="$work/VORKA_8\$$1\$********\$.exe" '$0 == path { on = 1; next } /^\// { on = 0 } on' "$work/$2"; }
expect() {  # NAME OUTPUT PATTERN
    block "$1" "$2" | grep -qE -- "$3" || fail "inspect $1 ($osslsigncode_version): no line matching $3"$'\n'"$(cat "$work/$2")"
}
publisher='CN=VORKA Test Publisher publisher, O=VORKA Test'
for osslsigncode_path in "" "$work/2.5/usr/bin:"; do
    osslsigncode_version=$(PATH="$osslsigncode_path$PATH" osslsigncode --version 2>&1 | head -1)
    inspect() {  # OUTPUT OPTION... COPY...
        local output=$1
        shift
        status=0
        PATH="$osslsigncode_path$PATH" "$provider" inspect "$@" > "$work/$output" 2> /dev/null || status=$?
    }
    # Without --trust the chain leads to no root trusted here: only the comparison with the
    # current build vouches for the record.
    inspect again.txt --current "$current" "$(copy again)" "$(copy stamped)"
    [ $status -eq 0 ] || fail "the build signed again ($osslsigncode_version): exit $status"
    for name in again stamped; do
        expect $name again.txt "^  exe              signed by $publisher: chain not trusted: .*; the current build\$"
        expect $name again.txt '^  connection file  signed by '
    done

    inspect tls.txt --trust "$certificates/root.pem" "$(copy tls)" "$(copy tlsbuild)" "$(copy tlsforged)" "$(copy tlsinside)"
    [ $status -eq 1 ] || fail "the TLS certificate's signature of another build's image ($osslsigncode_version): exit $status, not 1"
    expect tlsbuild tls.txt "^  exe              signed by CN=VORKA Test Publisher tls, O=VORKA Test, valid \(by a certificate not issued for code signing, such as a TLS one\)\$"
    expect tlsbuild tls.txt "^  connection file  signed by CN=VORKA Test Publisher tls, O=VORKA Test, valid until "
    expect tlsforged tls.txt "^  exe              signed by CN=VORKA Test Publisher tls, O=VORKA Test: the signature does not verify"
    expect tlsinside tls.txt "^  exe              signed by CN=VORKA Test Publisher tls, O=VORKA Test: the signature does not verify: its certificate table holds 8 bytes after the signature"
    expect tls tls.txt "^  exe              signed by CN=VORKA Test Publisher tls, O=VORKA Test \(SHA-1 [0-9A-F]{40}\), valid, but its build record names"
    inspect nested.txt --trust "$certificates/root.pem" "$(copy nested)"
    [ $status -eq 0 ] || fail "a nested signature of a whole copy ($osslsigncode_version): exit $status"
    expect nested nested.txt "^  exe              signed by $publisher, valid\$"
    expect nested nested.txt '^ +and a nested signature by CN=VORKA Test Publisher other, O=VORKA Test \(SHA-1 [0-9A-F]{40}\)$'

    inspect tail.txt --trust "$certificates/root.pem" "$(copy tail)"
    [ $status -eq 1 ] || fail "data after the signature in its table ($osslsigncode_version): exit $status, not 1"
    expect tail tail.txt '^  exe              signed by .*: the signature does not verify: its certificate table holds 8 bytes after the signature'

    inspect moved.txt --trust "$certificates/root.pem" --current "$current" "$(copy moved)"
    [ $status -eq 1 ] || fail "a copy with other servers, signed again ($osslsigncode_version): exit $status, not 1"
    expect moved moved.txt '^  connection file  the signature the copy holds does not verify'
    block moved moved.txt | grep -q 'issued before the servers changed' && fail "a copy whose signature fails gets a second verdict: $(cat "$work/moved.txt")"
done

# reissue leaves the copies of the build signed again alone, and replaces the doctored one.
mkdir -p "$work/copies"
cp "$(copy again)" "$work/copies/VORKA_8\$ivanov\$s3cret\$.exe"
cp "$(copy stamped)" "$work/copies/VORKA_8\$petrov\$s3cret\$.exe"
cp "$(copy tail)" "$work/copies/VORKA_8\$sidorov\$s3cret\$.exe"
"$provider" reissue --launcher "$current" "$work/copies" > "$work/reissue.txt" 2>&1 || fail "reissue: $(cat "$work/reissue.txt")"
[ "$(grep -c ': already the current build$' "$work/reissue.txt")" -eq 2 ] ||
    fail "reissue replaces the build signed again: $(cat "$work/reissue.txt")"
cmp -s "$(copy again)" "$work/copies/VORKA_8\$ivanov\$s3cret\$.exe" && cmp -s "$(copy stamped)" "$work/copies/VORKA_8\$petrov\$s3cret\$.exe" ||
    fail "reissue changed a copy of the current build"
cmp -s "$current" "$work/copies/VORKA_8\$sidorov\$s3cret\$.exe" || fail "reissue leaves a copy with data after its signature"

# A current build whose signature osslsigncode takes for whole, its digest unchanged, but which
# holds data after the signature in its table: reissue replaces no signed copy by it.
mkdir -p "$work/to-replace"
cp "$(copy moved)" "$work/to-replace/VORKA_8\$ivanov\$s3cret\$.exe"
sums=$(md5sum "$work/to-replace/"*)
if "$provider" reissue --launcher "$(copy tail)" "$work/to-replace" > "$work/reissue.txt" 2>&1; then
    fail "reissue by a build with data after its signature: $(cat "$work/reissue.txt")"
fi
[ "$(md5sum "$work/to-replace/"*)" == "$sums" ] || fail "reissue replaced a signed copy by a build with data after its signature"
grep -q '^error: the current build carries no valid signature of a certificate in force (.*; exe: the signature does not verify: its certificate table holds 8 bytes after the signature), while 1 of the copies are signed: nothing was replaced' \
    "$work/reissue.txt" || fail "reissue's refusal names why: $(cat "$work/reissue.txt")"

[ $failures -eq 0 ] || exit 1
echo "ok: signatures of a signed build's copies, with osslsigncode $(osslsigncode --version 2>&1 | head -1 | cut -d, -f1) and 2.5"
