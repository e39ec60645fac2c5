#!/usr/bin/env bash
# inspect and reissue take the copies from folders and their names on standard input ("-"), so
# that a password stands on no command line: neither on the tool's own nor on that of a program
# it starts (osslsigncode, recorded by a stand-in on PATH with its parent's command line).
# Usage: copy_names_on_standard_input_test.sh VORKA_PROVIDER LAUNCHER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/signing/test_certificates.sh"
provider=$(realpath "$1") launcher=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if osslsigncode extract-signature -in "$launcher" -out signature.der >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$launcher" -out unsigned.exe >/dev/null
else
    cp "$launcher" unsigned.exe
fi
make_root_and_intermediate "$work"
make_leaf "$work" publisher
mkdir -p 'copies/sub folder' elsewhere
bash "$here/../scripts/sign.sh" unsigned.exe 'copies/VORKA_8$ivanov$s3cret-one$.exe' "$work/publisher.chain.pem" "$work/publisher.key"
cp unsigned.exe 'copies/sub folder/VORKA_TEV$petrov$s3cret-two$.exe'
cp 'copies/VORKA_8$ivanov$s3cret-one$.exe' 'elsewhere/VORKA_PK$orlov$s3cret-three$.exe'

mkdir bin
real=$(command -v osslsigncode)
cat > bin/osslsigncode <<STANDIN
#!/usr/bin/env bash
{ printf '%s\n' "\$*"; tr '\0' ' ' < /proc/\$PPID/cmdline; echo; } >> "$work/command-lines.log"
exec "$real" "\$@"
STANDIN
chmod +x bin/osslsigncode

# A folder and a name on standard input (with a CR, as a list saved on Windows ends its lines).
# The signed copies were signed after their build, which inspect calls so (exit 1).
printf 'elsewhere/VORKA_PK$orlov$s3cret-three$.exe\r\n\n' |
    PATH="$work/bin:$PATH" "$provider" inspect --current unsigned.exe --trust root.pem copies - > inspected 2>&1 || true
for copy in 'copies/VORKA_8$ivanov$********$.exe' 'copies/sub folder/VORKA_TEV$petrov$********$.exe' \
            'elsewhere/VORKA_PK$orlov$********$.exe'; do
    grep -qxF "$work/$copy" inspected || fail "inspect describes $copy: $(cat inspected)"
done
[ "$(grep -c '^/' inspected)" -eq 3 ] || fail "inspect describes each copy once: $(cat inspected)"
grep -q '^  exe              signed by .*, valid, but' inspected || fail "the signed copies are checked: $(cat inspected)"
[ "$(grep -c 'verify -in' command-lines.log)" -eq 2 ] || fail "osslsigncode checks both signed copies: $(cat command-lines.log)"
! grep -q 's3cret' command-lines.log inspected || fail "a password on a command line: $(cat command-lines.log)"

# reissue: the copies named on standard input are replaced, the others left alone.
sums=$(md5sum 'copies/sub folder/'*)
printf '%s\n' 'copies/VORKA_8$ivanov$s3cret-one$.exe' 'elsewhere/VORKA_PK$orlov$s3cret-three$.exe' |
    PATH="$work/bin:$PATH" "$provider" reissue --force --launcher unsigned.exe - > report 2>&1 ||
    fail "reissue of names on standard input: $(cat report)"
cmp -s unsigned.exe 'copies/VORKA_8$ivanov$s3cret-one$.exe' && cmp -s unsigned.exe 'elsewhere/VORKA_PK$orlov$s3cret-three$.exe' ||
    fail "the copies named on standard input are replaced: $(cat report)"
[ "$(md5sum 'copies/sub folder/'*)" == "$sums" ] || fail "a copy not named is replaced"
grep -qx '2 copies replaced by the current build, 0 already current, 0 files not a launcher' report || fail "the count: $(cat report)"
! grep -q 's3cret' command-lines.log report || fail "a password on a command line: $(cat command-lines.log)"

[ $failures -eq 0 ] && echo "ok: copies from folders and standard input, no password on a command line"
