#!/usr/bin/env bash
# The provider's tool writes byte-identical copies under the customers' names, or nothing at all;
# from a CSV file all copies or none; and tells what a copy will do.
# Usage: provider_issue_test.sh VORKA_PROVIDER LAUNCHER
set -euo pipefail
provider=$1 launcher=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
issue() { "$provider" issue --launcher "$launcher" "$@"; }

issue VORKA_TEV 'Иван Петров' 'па роль' --out out > report 2> warnings
cmp -s "$launcher" "out/VORKA_TEV\$Иван Петров\$па роль\$.exe" || fail "the copy is the launcher, byte for byte"
grep -qxF "$work/out/VORKA_TEV\$Иван Петров\$********\$.exe" report ||
    fail "the report starts with the copy's absolute path, its password masked: $(cat report)"
! grep -qF 'па роль' report warnings || fail "issue shows the password"
issue VORKA_TEV 'Иван Петров' 'па роль' --out out --show-password > report 2>&1
grep -qxF "$work/out/VORKA_TEV\$Иван Петров\$па роль\$.exe   (replaces the earlier copy)" report ||
    fail "--show-password shows the path as it is: $(cat report)"
grep -q 'display name     VORKA TEV 2016' report || fail "the report names the display name"
grep -q 'alias            VORKA TEV2020' report || fail "the report names the alias"
grep -qE 'connection file  (unsigned|signed by )' report || fail "the report says whether the connection file is signed"
# A build with the .example placeholders (as in a fresh clone) warns that its copies never connect.
if grep -q '^  server  .*\.example' report; then
    grep -q 'warning: the server .*\.example is a placeholder .* can never connect' warnings ||
        fail "a build with the .example servers warns"
fi
[ "$(ls out)" == "VORKA_TEV\$Иван Петров\$па роль\$.exe" ] || fail "nothing else is written"
server=$(sed -n 's/^  server  *\([^ ]*\).*/\1/p' report)
[ -n "$server" ] || fail "the report names the server"

# The names hold passwords: folders made for copies and the copies are the owner's alone.
umask 022
issue VORKA_8 u p --out new/deeper > /dev/null 2>&1
[ "$(stat -c %a new new/deeper)" == $'700\n700' ] || fail "made folders are 0700"
[ "$(stat -c %a "new/deeper/VORKA_8\$u\$p\$.exe")" == 600 ] || fail "the copy is 0600"
mkdir -m 755 shared
issue VORKA_8 u p --out shared > /dev/null 2> warning
grep -q "^warning: other users of this machine can list $work/shared" warning || fail "a folder others can list is named"

# "-" reads the password from standard input; a Windows line end loses its CR too.
printf 'from stdin\r\n' | issue VORKA_8 u - --out stdin > /dev/null 2>&1
[ -f "stdin/VORKA_8\$u\$from stdin\$.exe" ] || fail "the password is read from standard input without its CR"

for refused in 'VORKA_9|u|p' 'VORKA_8||p' 'VORKA_8|u|' 'VORKA_8|a$b|p' 'VORKA_8|u|a?b' 'VORKA_8|Қайрат|p' 'VORKA_8|u|ab张😀cd' \
               "VORKA_8|u|$(printf 'x%.0s' {1..250})"; do
    IFS='|' read -r key user password <<< "$refused"
    if issue "$key" "$user" "$password" --out refused 2> error; then fail "$refused is refused"; fi
    grep -q '^error: ' error || fail "$refused: a message says what is wrong"
    [ ${#password} -lt 3 ] || ! grep -qF -- "$password" error || fail "$refused: the refusal quotes the password: $(cat error)"
    [ ! -e refused ] || fail "$refused: nothing is left behind"
done
issue VORKA_8 'Қайрат😀' p --force --out forced > /dev/null 2> warning || fail "--force issues a copy outside Windows-1251"
grep -q '^warning: the user name holds characters that Windows-1251 cannot hold: "Қ" (U+049A), "😀" (U+1F600).* reads the user name as "?айрат??"' warning ||
    fail "--force still warns, an emoji read as two \"?\": $(cat warning)"
# Every problem of a name in one refusal; the password's characters by their position.
if issue VORKA_8 'i*v?a' 'a*b?c' --out refused 2> error; then fail "a name with forbidden characters is written"; fi
grep -qF 'error: the user name holds "*", "?", which Windows does not allow in a file name' error &&
    grep -qF "error: the password's 2nd and 4th characters are not allowed in a copy's name" error ||
    fail "every forbidden character at once: $(cat error)"
if issue VORKA_8 u 'Пароль😀!' --out refused 2> error; then fail "an emoji in the password is written"; fi
grep -qF "error: the password's 7th character is outside Windows-1251" error || fail "the emoji's position: $(cat error)"

# A name Windows takes (255 characters) but longer than this machine's 255 bytes is refused
# clearly; one of 255 bytes is written, its temporary name notwithstanding.
long_user=$(printf 'ж%.0s' {1..130})
if issue VORKA_8 "$long_user" p --out long 2> error; then fail "a name of more than 255 bytes is written"; fi
grep -q "takes .* bytes in UTF-8, and this machine's file system stores at most 255" error || fail "the byte limit is named"
fitting_password=$(printf 'p%.0s' {1..240})  # 7 + 1 + 1 + 1 + 240 + 1 + 4 = 255 bytes
issue VORKA_8 u "$fitting_password" --out long > /dev/null 2>&1 || fail "a name of 255 bytes cannot be written"
[ -f "long/VORKA_8\$u\$$fitting_password\$.exe" ] || fail "the 255-byte name is there"

# From a CSV file: every row checked first, all copies or none.
printf '\xEF\xBB\xBFprofile,user,password\r\nVORKA_8,ivanov,"a,b c"\r\nVORKA_TEV,petrov,xy\r\n' > good.csv
mkdir -p csv
cp "$launcher" "csv/VORKA_TEV\$petrov\$xy\$.exe"
issue --from good.csv --out csv > report 2>&1 || fail "a good CSV file is refused: $(cat report)"
grep -qxF "$work/csv/VORKA_8\$ivanov\$********\$.exe" report || fail "one line per copy: $(cat report)"
grep -qxF "$work/csv/VORKA_TEV\$petrov\$********\$.exe   (replaced)" report || fail "a replaced copy says so"
grep -qx "2 copies in $work/csv" report || fail "the count"
# Names that only the letters' case tells apart are one file on Windows and on a share: rows of
# them, or a row and a file in the folder, are refused; a copy of the very name is replaced.
printf 'profile,user,password\nVORKA_8,dup,pw\nVORKA_8,DUP,pw\nVORKA_8,ёлка,pw\nVORKA_8,Ёлка,pw\n' > case.csv
if issue --from case.csv --out case > /dev/null 2> errors; then fail "rows that differ only in case are issued"; fi
for expected in 'error: line 3: the same file on Windows as line 2' 'error: line 5: the same file on Windows as line 4'; do
    grep -qxF -- "$expected" errors || fail "the case duplicates: $expected"$'\n'"$(cat errors)"
done
[ ! -e case ] || fail "case duplicates write copies"
mkdir -p case
cp "$launcher" "case/VORKA_8\$Dup\$pw\$.exe"
if issue VORKA_8 dup pw --out case > /dev/null 2> errors; then fail "a copy whose name a file in the folder holds in another case is written"; fi
grep -qxF "error: the same file on Windows as $work/case/VORKA_8\$Dup\$********\$.exe, which is there" errors ||
    fail "a file in the folder that Windows takes for the same name: $(cat errors)"
[ "$(ls case)" == "VORKA_8\$Dup\$pw\$.exe" ] || fail "the refused copy is written: $(ls case)"
issue VORKA_8 Dup pw --out case > /dev/null 2>&1 || fail "the copy of the very name is not replaced"
# A refused row anywhere refuses the file, the last row good; a quoted CR LF is one line end.
printf 'profile,user,password\nVORKA_8,a,b\nvorka_8,c,d\nVORKA_8,e\nVORKA_8,a,b\nVORKA_8,Қ张,p\nVORKA_8,x,"q""q"\nVORKA_8,"y\r\nz",p\nVORKA_8_Onlien,c,d\nVORKA_8,good,row\n' > bad.csv
if issue --from bad.csv --out bad > report 2> errors; then fail "a CSV file with bad rows writes copies"; fi
for expected in 'error: line 3: the profile key "vorka_8" is not known (did you mean VORKA_8?)' \
                'error: line 4: expected 3 fields (profile,user,password), found 2' \
                'error: line 5: the same copy as line 2' \
                'error: line 6: the user name holds characters that Windows-1251 cannot hold: "Қ" (U+049A), "张" (U+5F20)' \
                "error: line 7: the password's 2nd character is not allowed in a copy's name" \
                'error: line 8: the user name holds a control character (U+000D), a control character (U+000A)' \
                'error: line 10: the profile key "VORKA_8_Onlien" is not known (did you mean VORKA_8_Online?)' \
                'no copy was written'; do
    grep -qF -- "$expected" errors || fail "the CSV report lacks: $expected"$'\n'"$(cat errors)"
done
[ ! -e bad ] && [ ! -s report ] || fail "nothing is written for a CSV file with a bad row: $(ls bad 2>&1)"
# An unknown key before a good row: refused cleanly, no folder made.
printf 'profile,user,password\nVORKA_X,a,b\nVORKA_8,c,d\n' > unknown.csv
issue --from unknown.csv --out unknown > /dev/null 2> errors && status=0 || status=$?
[ $status -eq 1 ] && [ ! -e unknown ] || fail "an unknown key before a good row: exit $status, $(ls -d unknown 2>&1)"
# A copy's name taken by a folder: refused before any copy is written; a copy that cannot be
# written (here: larger than the file size limit) leaves no copy and no temporary file.
printf 'profile,user,password\nVORKA_8,a,b\nVORKA_8,c,d\n' > taken.csv
mkdir -p 'taken/VORKA_8$c$d$.exe'
issue --from taken.csv --out taken > /dev/null 2> errors && status=0 || status=$?
[ $status -eq 1 ] && [ "$(ls taken)" == 'VORKA_8$c$d$.exe' ] &&
    grep -qF "error: line 3: $work/taken/VORKA_8\$c\$********\$.exe is there and is no file" errors ||
    fail "a name taken by a folder: exit $status, $(ls taken), $(cat errors)"
mkdir -m 700 limited
(trap '' XFSZ; ulimit -f 8; issue --from taken.csv --out limited > /dev/null 2> errors) && status=0 || status=$?
[ $status -eq 1 ] && [ -z "$(ls -A limited)" ] && grep -q '^no copy was written' errors ||
    fail "a copy that cannot be written: exit $status, $(ls -A limited), $(cat errors)"
# As Excel saves for a Russian Windows: semicolons (taken), the header in its own case; a
# Windows-1251 file is named as such, with how to save it.
printf 'Profile;User;PASSWORD\r\nVORKA_8;"Иван; Петров";a,b\r\n;;\r\n;;\r\n' > semicolons.csv
issue --from semicolons.csv --out semicolons > report 2>&1 || fail "a semicolon-separated file is refused: $(cat report)"
[ -f "semicolons/VORKA_8\$Иван; Петров\$a,b\$.exe" ] || fail "the semicolon-separated row: $(ls semicolons)"
# A wrong header is quoted as found; a row of copies in its place is not (it holds a password).
while IFS='|' read -r header found; do
    printf '%s\r\nVORKA_8;u;p\r\n' "$header" > header.csv
    if issue --from header.csv --out header 2> errors; then fail "the header $header is taken"; fi
    grep -qF "the first line must be the header profile,user,password (in any case); $found" errors ||
        fail "the header $header: $(cat errors)"
    ! grep -q 'secret' errors || fail "the header $header: the password is quoted: $(cat errors)"
done <<'CASES'
профиль;пользователь;пароль|found 3 columns: "профиль", "пользователь", "пароль"
profile;user;password;email|found 4 columns: "profile", "user", "password", "email"
vorka_8;ivanov;secret|line 1 is a row of copies: put the header above it
CASES
printf 'profile,user,password\r\nVORKA_8,\xc8\xe2\xe0\xed,p\r\n' > cp1251.csv
if issue --from cp1251.csv --out cp1251 2> errors; then fail "a Windows-1251 file is taken as UTF-8"; fi
grep -q 'not UTF-8 text; it looks like Windows-1251.* Save it again as "CSV UTF-8 (Comma delimited)"' errors ||
    fail "the Windows-1251 file: $(cat errors)"
printf 'profile,user,password\r\n' | iconv -t UTF-16 > utf16.csv
if issue --from utf16.csv --out utf16 2> errors; then fail "a UTF-16 file is taken"; fi
grep -q 'UTF-16 text.* Save it again as "CSV UTF-8 (Comma delimited)"' errors || fail "the UTF-16 file: $(cat errors)"

# --trust names roots that must be there before anything is written.
if issue VORKA_8 u p --out trusted --trust no-roots.pem 2> usage; then fail "--trust with no file is taken"; fi
grep -qF "./vorka issue: --trust: cannot read $work/no-roots.pem" usage && [ ! -e trusted ] ||
    fail "--trust with no file: $(cat usage)"

# Usage errors name the argument and show ./vorka issue's own usage.
if issue VORKA_8 u p --outt x 2> usage; then fail "an unknown option is taken"; fi
grep -q '^./vorka issue: unknown option --outt' usage && grep -q '^usage: ./vorka issue KEY USER PASSWORD' usage &&
    ! grep -q -- '--launcher' usage || fail "the usage error: $(cat usage)"

# inspect: what a copy does, from the copy alone, the password masked in every form and every
# occurrence, and what of it is verified.
inspect() { "$provider" inspect --current "$launcher" "$@"; }
inspect "out/VORKA_TEV\$Иван Петров\$па роль\$.exe" > inspected || fail "inspect of a good copy fails"
grep -qxF "$work/out/VORKA_TEV\$Иван Петров\$********\$.exe" inspected || fail "inspect masks the password in the path"
grep -qx "  exe              unsigned; the current build" inspected || fail "an unsigned copy of the current build: $(cat inspected)"
grep -q "^  server           $server" inspected || fail "inspect names the server built into the copy"
grep -q 'па роль' inspected && fail "inspect shows the password"
cp "$launcher" 'VORKA_8$Қайрат$pw$.exe'
inspect 'VORKA_8$Қайрат$pw$.exe' | grep -q '^  user name        ?айрат' || fail "inspect reads the name as the launcher does"

# A table of files: each gets its own verdict, and the next is still described.
python3 - "$launcher" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], 'rb').read()
def write(name, content):
    open(name, 'wb').write(content)
pe = struct.unpack_from('<I', data, 0x3C)[0]
certificate_table = pe + 24 + 96 + 8 * 4
for cut in (64, 1000, len(data) // 2, len(data) - 100):
    write(f'truncated-{cut}.exe', data[:cut])
write('huge-header-offset.exe', data[:0x3C] + struct.pack('<I', 0xFFFFFFF0) + data[0x40:])
wrapping = bytearray(data)
struct.pack_into('<II', wrapping, certificate_table, len(data) - 16, 0xFFFFFF00)
write('wrapping-certificate-table.exe', bytes(wrapping))
record = data.find(b'version=')
write('VORKA_8$u$p$.exe', data[:record + 8] + b'\r\x1b[2K' + data[record + 8 + 5:])  # in place of 1.0.0
other = data.replace(b'version=1', b'version=9')
write('VORKA_8$other$build$.exe', other)
# A record that names no Ukrainian server, which the launcher refuses to start with.
write('VORKA_8$damaged$record$.exe', data.replace(b'\nhost.ServerUa=', b'\nhost.ServerXx='))
PYTHON
server_length=${#server}
python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(data.replace(b"=" + sys.argv[3].encode() + b"\n", b"=older." + sys.argv[3].encode()[6:] + b"\n"))' \
    "$launcher" 'VORKA_TEV$old$copy$.exe' "$server"
mkdir 'VORKA_8$folder$pw$.exe'
cp "$launcher" 'VORKA_8$ivanov$ivanov$.exe'
cp "$launcher" 'VORKA_8$emoji$pw😀$.exe'
status=0
inspect truncated-*.exe huge-header-offset.exe wrapping-certificate-table.exe 'VORKA_8$u$p$.exe' 'VORKA_8$other$build$.exe' \
    'VORKA_8$damaged$record$.exe' 'VORKA_TEV$old$copy$.exe' 'VORKA_8$folder$pw$.exe' report 'VORKA_8$ivanov$ivanov$.exe' 'VORKA_8$emoji$pw😀$.exe' \
    > table 2> table-errors || status=$?
[ $status -eq 1 ] || fail "inspect of broken files exits with 1, not $status"
[ ! -s table-errors ] || fail "inspect writes errors: $(cat table-errors)"
# block FILE: the lines inspect printed for FILE, up to the next file's.
block() { awk -v path="$work/$1" '$0 == path { on = 1; next } /^\// { on = 0 } on' table; }
expect() {  # FILE PATTERN
    block "$1" | grep -qE -- "$2" || fail "inspect $1: no line matching $2"$'\n'"$(block "$1")"
}
launcher_size=$(stat -c %s "$launcher")
for cut in 64 1000 $((launcher_size / 2)) $((launcher_size - 100)); do
    expect "truncated-$cut.exe" "^  not a valid VORKA launcher: truncated"
done
expect huge-header-offset.exe '^  not a valid VORKA launcher: truncated or damaged: its PE header would be at byte 4294967280'
expect wrapping-certificate-table.exe '^  not a valid VORKA launcher: damaged: its certificate table'
expect 'VORKA_8$u$********$.exe' '^  exe              unsigned, and not the current build: what its record says is unverified$'
expect 'VORKA_8$u$********$.exe' '^  build            \\r\\x1b\[2K; '
expect 'VORKA_8$other$********$.exe' '^  exe              unsigned, and not the current build'
expect 'VORKA_8$damaged$********$.exe' '^  server           \(none\)$'
expect 'VORKA_8$damaged$********$.exe' '^  damaged: its build record does not name every server in a form the launcher reads, which then shows "Файл повреждён. Скачайте файл заново." and does nothing else$'
expect 'VORKA_TEV$old$********$.exe' "^  server           older\.${server:6} .*  \(the current build has $server: issued before the servers changed: reissue\)"
expect 'VORKA_8$folder$********$.exe' '^  a folder with no file in it$'
expect report '^  not a valid VORKA launcher: no Windows program$'
expect 'VORKA_8$********$********$.exe' '^  user name        \*\*\*\*\*\*\*\*$'
expect 'VORKA_8$emoji$********$.exe' '^  user name        emoji$'
grep -q $'\r\|\x1b' table && fail "inspect prints control characters"
grep -q 'pw😀\|pw??\|ivanov' table && fail "inspect shows the password: $(grep 'pw😀\|pw??\|ivanov' table)"
[ "$(grep -c '^/' table)" -eq 14 ] || fail "every file gets its block: $(grep '^/' table)"
# A folder as the build leaves dist/: the launcher under its own name, the customer's helper and
# good copies are described as what they are, and nothing is wrong with them (exit 0).
mkdir -p dist-like
cp "$launcher" dist-like/vorka-launcher.exe
cp "$(dirname "$launcher")/vorka-trust.exe" dist-like/vorka-trust.exe
cp "$launcher" 'dist-like/VORKA_8$ivanov$pw$.exe'
"$provider" inspect --current dist-like/vorka-launcher.exe dist-like > inspected 2>&1 || fail "inspect of a folder as dist/ holds it exits with $?: $(cat inspected)"
for line in "  the build's launcher, under no customer's name: ./vorka issue makes the customers' copies of it" \
            "  the customer's helper vorka-trust.exe of build 1.0.0 (/add, /remove, the support report), no customer's copy"; do
    grep -qxF -- "$line" inspected || fail "inspect of dist/: $line"$'\n'"$(cat inspected)"
done
[ "$(grep -c '^  exe              unsigned; the current build$' inspected)" -eq 3 ] || fail "each checked against the current build: $(cat inspected)"
# The helper is no copy: reissue leaves it alone.
"$provider" reissue --launcher "$launcher" dist-like/vorka-trust.exe > report 2>&1
cmp -s "$(dirname "$launcher")/vorka-trust.exe" dist-like/vorka-trust.exe && grep -q ': the customer.s helper vorka-trust.exe, no customer.s copy, left alone$' report ||
    fail "reissue replaces the helper: $(cat report)"

if "$provider" inspect 2> usage; then fail "inspect without a file"; fi
grep -q '^./vorka inspect: name one or more copies' usage && ! grep -q 'vorka-provider' usage || fail "inspect's usage: $(cat usage)"

[ $failures -eq 0 ] && echo "ok"
