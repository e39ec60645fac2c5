#!/usr/bin/env bash
# Reissuing: over a folder with copies of two earlier builds (one held read-only, one in a
# subfolder), a copy of the current build, a file that is no launcher and a link to a copy
# elsewhere, every copy becomes the current build under its own name and mode, each line says
# what changed, the other file and the link are named and left alone, and no temporary file
# stays. Signed copies are not replaced by an unsigned build unless --force. inspect and reissue
# take folders and names on standard input, and start no program with a copy's name.
# Usage: provider_reissue_test.sh VORKA_PROVIDER LAUNCHER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/signing/test_certificates.sh"
provider=$(realpath "$1") launcher=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The current build, unsigned; earlier builds made from it by rewriting values of its build
# record in place (same length, so the exe stays whole).
if osslsigncode extract-signature -in "$launcher" -out signature.der >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$launcher" -out current.exe >/dev/null
else
    cp "$launcher" current.exe
fi
earlier() {  # OUT KEY=NEW_VALUE...: current.exe with those record values
    python3 - current.exe "$@" <<'PATCH'
import sys
exe = bytearray(open(sys.argv[1], "rb").read())
for change in sys.argv[3:]:
    key, value = change.split("=", 1)
    at = exe.index(b"\n" + key.encode() + b"=") + len(key) + 2
    end = exe.index(b"\n", at)
    old = exe[at:end].rstrip(b"\r")
    exe[at:at + len(old)] = value.encode().ljust(len(old), b"x")[:len(old)]
open(sys.argv[2], "wb").write(exe)
PATCH
}
host_ua() { python3 -c '
import re, sys
print(re.search(rb"\nhost\.ServerUa=([^\r\n]*)", open(sys.argv[1], "rb").read()).group(1).decode())' "$1"; }
# A signed build's record names its connection files' signer: that name goes, as in an unsigned one.
python3 - current.exe <<'UNSIGN'
import sys
exe = open(sys.argv[1], "rb").read()
open(sys.argv[1], "wb").write(exe.replace(b"\nconnection_files=signed", b"\nconnection_filez=signed"))
UNSIGN
earlier old.exe host.ServerUa=old-host version=0.9.0
earlier other.exe host.ServerKz=kz-other-host
current_host=$(host_ua current.exe) old_host=$(host_ua old.exe)

mkdir -p copies/sub
umask 077
cp old.exe 'copies/VORKA_8$ivanov$s3cret-one$.exe'
cp old.exe 'copies/VORKA_PK$petrov$s3cret-two$.exe'
chmod 400 'copies/VORKA_PK$petrov$s3cret-two$.exe'
cp other.exe 'copies/sub/VORKA_TEV$sidorov$s3cret-three$.exe'
cp current.exe 'copies/VORKA_LOD_RU$kuznetsov$s3cret-four$.exe'
echo 'not a launcher' > copies/notes.txt
chmod 640 copies/notes.txt
# A link to a copy kept elsewhere: never followed, named and left alone, and so is what it names.
mkdir -p elsewhere
cp old.exe 'elsewhere/VORKA_8$orlov$s3cret-five$.exe'
ln -s "$work/elsewhere/VORKA_8\$orlov\$s3cret-five\$.exe" copies/link.exe

"$provider" reissue --launcher "$work/current.exe" copies > report.txt 2> errors.txt || fail "reissue: $(cat errors.txt)"
for copy in 'VORKA_8$ivanov$s3cret-one$.exe' 'VORKA_PK$petrov$s3cret-two$.exe' 'sub/VORKA_TEV$sidorov$s3cret-three$.exe' \
            'VORKA_LOD_RU$kuznetsov$s3cret-four$.exe'; do
    cmp -s current.exe "copies/$copy" || fail "$copy is not the current build"
done
[ "$(stat -c %a 'copies/VORKA_PK$petrov$s3cret-two$.exe')" == 400 ] || fail "the read-only copy's mode"
[ "$(stat -c %a 'copies/VORKA_8$ivanov$s3cret-one$.exe')" == 600 ] || fail "a copy's mode"
[ "$(cat copies/notes.txt)" == 'not a launcher' ] && [ "$(stat -c %a copies/notes.txt)" == 640 ] || fail "the other file is touched"
[ -z "$(find copies -name '.vorka-copy-*')" ] || fail "a temporary file stays"
grep -qF -- "s3cret" report.txt errors.txt && fail "a password shows: $(cat report.txt)"
grep -qx "$work/copies/VORKA_8\\\$ivanov\\\$\\*\\*\\*\\*\\*\\*\\*\\*\\\$.exe: server $old_host -> $current_host; version 0.9.0 -> 1.0.0" report.txt ||
    fail "the line of a copy of the older build: $(cat report.txt)"
grep -q "/sub/VORKA_TEV.*: server kz-other-hostx* -> " report.txt || fail "the line of a copy of the other build: $(cat report.txt)"
grep -q "VORKA_LOD_RU.*: already the current build$" report.txt || fail "the current copy's line"
grep -qx "$work/copies/notes.txt: not a VORKA launcher, left alone" report.txt || fail "the other file is named"
[ -L copies/link.exe ] && cmp -s old.exe 'elsewhere/VORKA_8$orlov$s3cret-five$.exe' || fail "the link or the file it names is replaced"
grep -qx "$work/copies/link.exe: not a regular file (a symbolic link or the like), left alone" report.txt || fail "the link is named"
[ "$(tail -n1 report.txt)" == "3 copies replaced by the current build, 1 already current, 1 file not a launcher, 1 not a regular file" ] ||
    fail "the count: $(tail -n1 report.txt)"

# What a copy's record holds is shown escaped: a CR or ESC there cannot rewrite the terminal.
earlier hostile.exe version=$'\e[2J'
mkdir -p hostile
cp hostile.exe 'hostile/VORKA_8$ivanov$s3cret-one$.exe'
"$provider" reissue --launcher "$work/current.exe" hostile > report.txt 2> errors.txt || fail "reissue of a hostile copy: $(cat errors.txt)"
grep -q $'\e' report.txt && fail "a control character reaches the terminal: $(cat -v report.txt)"
grep -qF 'version \x1b[2Jx -> 1.0.0' report.txt || fail "the record's version, escaped: $(cat -v report.txt)"

# Signed copies and an unsigned build: nothing is replaced, unless --force.
make_root_and_intermediate "$work"
make_leaf "$work" publisher
mkdir -p signed
bash "$here/../scripts/sign.sh" old.exe 'signed/VORKA_8$ivanov$s3cret-one$.exe' "$work/publisher.chain.pem" "$work/publisher.key"
cp old.exe 'signed/VORKA_TEV$petrov$s3cret-two$.exe'
sums=$(md5sum signed/*)
if "$provider" reissue --launcher "$work/current.exe" signed > report.txt 2> errors.txt; then fail "an unsigned build replaces signed copies"; fi
[ "$(md5sum signed/*)" == "$sums" ] || fail "a copy is replaced although the build is unsigned"
grep -q '^error: the current build carries no valid signature of a certificate in force (unsigned connection files, exe unsigned), while 1 of the copies are signed: nothing was replaced' errors.txt ||
    fail "the refusal: $(cat errors.txt)"
"$provider" reissue --force --launcher "$work/current.exe" signed > report.txt 2> errors.txt || fail "--force: $(cat errors.txt)"
cmp -s current.exe 'signed/VORKA_8$ivanov$s3cret-one$.exe' || fail "--force replaces the signed copy"
grep -q 'VORKA_8.*: exe signer CN=VORKA Test Publisher publisher, O=VORKA Test until [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] -> unsigned; server' report.txt ||
    fail "the line says the signature goes: $(cat report.txt)"

# A renewal of the programs' certificate, in words: reissue names both signers with the days they
# end, and the build says what it means for the copies issued before.
make_leaf "$work" renewed
mkdir -p renewal
bash "$here/../scripts/sign.sh" current.exe signed-by-publisher.exe "$work/publisher.chain.pem" "$work/publisher.key"
bash "$here/../scripts/sign.sh" current.exe signed-by-renewed.exe "$work/renewed.chain.pem" "$work/renewed.key"
cp signed-by-publisher.exe 'renewal/VORKA_8$ivanov$s3cret-one$.exe'
end_day() { date -u -d "$(openssl x509 -in "$work/$1.pem" -noout -enddate | sed 's/^notAfter=//')" +%F; }
"$provider" reissue --force --launcher signed-by-renewed.exe renewal > report.txt 2> errors.txt || fail "reissue of the renewal: $(cat errors.txt)"
line="$work/renewal/VORKA_8\$ivanov\$********\$.exe: exe signer CN=VORKA Test Publisher publisher, O=VORKA Test until $(end_day publisher) -> CN=VORKA Test Publisher renewed, O=VORKA Test until $(end_day renewed)"
[ "$(head -n 1 report.txt)" == "$line" ] || fail "the renewal's line: $(head -n 1 report.txt)"
"$provider" renewal signed-by-publisher.exe signed-by-renewed.exe 2> renewal.txt || fail "renewal"
[ "$(cat renewal.txt)" == "vorka build: the programs are signed by another certificate now
  now:    CN=VORKA Test Publisher renewed, O=VORKA Test until $(end_day renewed)
  before: CN=VORKA Test Publisher publisher, O=VORKA Test until $(end_day publisher)
  copies issued before still carry the earlier signature: replace them with ./vorka reissue DIR
  their exe signatures carry no timestamp: they end with the earlier certificate on $(end_day publisher)" ] ||
    fail "what the build says of the renewal: $(cat renewal.txt)"
"$provider" renewal signed-by-renewed.exe signed-by-renewed.exe 2> renewal.txt && [ ! -s renewal.txt ] ||
    fail "the same signer is no renewal: $(cat renewal.txt)"

# From folders and from names on standard input ("-"), so that a password stands on no command
# line: neither inspect's or reissue's own nor that of a program they start (osslsigncode,
# recorded by a stand-in on PATH with its parent's command line).
mkdir -p 'listed/sub folder' listed-elsewhere
bash "$here/../scripts/sign.sh" current.exe 'listed/VORKA_8$ivanov$s3cret-one$.exe' "$work/publisher.chain.pem" "$work/publisher.key"
cp current.exe 'listed/sub folder/VORKA_TEV$petrov$s3cret-two$.exe'
cp 'listed/VORKA_8$ivanov$s3cret-one$.exe' 'listed-elsewhere/VORKA_PK$orlov$s3cret-three$.exe'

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
printf 'listed-elsewhere/VORKA_PK$orlov$s3cret-three$.exe\r\n\n' |
    PATH="$work/bin:$PATH" "$provider" inspect --current current.exe --trust root.pem listed - > inspected 2>&1 || true
for copy in 'listed/VORKA_8$ivanov$********$.exe' 'listed/sub folder/VORKA_TEV$petrov$********$.exe' \
            'listed-elsewhere/VORKA_PK$orlov$********$.exe'; do
    grep -qxF "$work/$copy" inspected || fail "inspect describes $copy: $(cat inspected)"
done
[ "$(grep -c '^/' inspected)" -eq 3 ] || fail "inspect describes each copy once: $(cat inspected)"
grep -q '^  exe              signed by .*, valid, but' inspected || fail "the signed copies are checked: $(cat inspected)"
[ "$(grep -c 'verify -in' command-lines.log)" -eq 2 ] || fail "osslsigncode checks both signed copies: $(cat command-lines.log)"
! grep -q 's3cret' command-lines.log inspected || fail "a password on a command line: $(cat command-lines.log)"

# reissue: the copies named on standard input are replaced, the others left alone.
sums=$(md5sum 'listed/sub folder/'*)
printf '%s\n' 'listed/VORKA_8$ivanov$s3cret-one$.exe' 'listed-elsewhere/VORKA_PK$orlov$s3cret-three$.exe' |
    PATH="$work/bin:$PATH" "$provider" reissue --force --launcher current.exe - > report 2>&1 ||
    fail "reissue of names on standard input: $(cat report)"
cmp -s current.exe 'listed/VORKA_8$ivanov$s3cret-one$.exe' && cmp -s current.exe 'listed-elsewhere/VORKA_PK$orlov$s3cret-three$.exe' ||
    fail "the copies named on standard input are replaced: $(cat report)"
[ "$(md5sum 'listed/sub folder/'*)" == "$sums" ] || fail "a copy not named is replaced"
grep -qx '2 copies replaced by the current build, 0 already current, 0 files not a launcher' report || fail "the count: $(cat report)"
! grep -q 's3cret' command-lines.log report || fail "a password on a command line: $(cat command-lines.log)"

[ $failures -eq 0 ] && echo "ok: reissue replaces every copy under its own name and mode, and nothing else"
