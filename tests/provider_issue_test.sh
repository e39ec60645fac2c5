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
grep -qxF "$work/out/VORKA_TEV\$Иван Петров\$па роль\$.exe" report || fail "the report starts with the copy's absolute path"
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

for refused in 'VORKA_9|u|p' 'VORKA_8||p' 'VORKA_8|u|' 'VORKA_8|a$b|p' 'VORKA_8|u|a?b' 'VORKA_8|Қайрат|p' \
               "VORKA_8|u|$(printf 'x%.0s' {1..250})"; do
    IFS='|' read -r key user password <<< "$refused"
    if issue "$key" "$user" "$password" --out refused 2> error; then fail "$refused is refused"; fi
    grep -q '^error: ' error || fail "$refused: a message says what is wrong"
    [ ! -e refused ] || fail "$refused: nothing is left behind"
done
issue VORKA_8 'Қайрат' p --force --out forced > /dev/null 2> warning || fail "--force issues a copy outside Windows-1251"
grep -q '^warning: the user name holds characters that Windows-1251 cannot hold: "Қ" (U+049A)' warning ||
    fail "--force still warns: $(cat warning)"

# A name Windows takes (255 characters) but longer than this machine's 255 bytes is refused
# clearly; one of 255 bytes is written, its temporary name notwithstanding.
long_user=$(printf 'ж%.0s' {1..130})
if issue VORKA_8 "$long_user" p --out long 2> error; then fail "a name of more than 255 bytes is written"; fi
grep -q "takes .* bytes in UTF-8, and this machine's file system stores at most 255" error || fail "the byte limit is named"
fitting_password=$(printf 'p%.0s' {1..240})  # 7 + 1 + 1 + 1 + 240 + 1 + 4 = 255 bytes
issue VORKA_8 u "$fitting_password" --out long > /dev/null 2>&1 || fail "a name of 255 bytes cannot be written"
[ -f "long/VORKA_8\$u\$$fitting_password\$.exe" ] || fail "the 255-byte name is there"

# From a CSV file: every row checked first, all copies or none.
printf '\xEF\xBB\xBFprofile,user,password\r\nVORKA_8,ivanov,"a,b c"\r\nVORKA_TEV,petrov,x\r\n' > good.csv
mkdir -p csv
cp "$launcher" "csv/VORKA_TEV\$petrov\$x\$.exe"
issue --from good.csv --out csv > report 2>&1 || fail "a good CSV file is refused: $(cat report)"
grep -qxF "$work/csv/VORKA_8\$ivanov\$a,b c\$.exe" report || fail "one line per copy: $(cat report)"
grep -qxF "$work/csv/VORKA_TEV\$petrov\$x\$.exe   (replaced)" report || fail "a replaced copy says so"
grep -qx "2 copies in $work/csv" report || fail "the count"
printf 'profile,user,password\nVORKA_8,a,b\nvorka_8,c,d\nVORKA_8,e\nVORKA_8,a,b\nVORKA_8,Қ张,p\nVORKA_8,x,"q""q"\n' > bad.csv
if issue --from bad.csv --out bad 2> errors; then fail "a CSV file with bad rows writes copies"; fi
for expected in 'error: line 3: the profile key "vorka_8" is not known (did you mean VORKA_8?)' \
                'error: line 4: expected 3 fields (profile,user,password), found 2' \
                'error: line 5: the same copy as line 2' \
                'error: line 6: the user name holds characters that Windows-1251 cannot hold: "Қ" (U+049A), "张" (U+5F20)' \
                'error: line 7: the password holds """, which Windows does not allow in a file name' \
                'no copy was written'; do
    grep -qF -- "$expected" errors || fail "the CSV report lacks: $expected"$'\n'"$(cat errors)"
done
[ ! -e bad ] || fail "nothing is written for a CSV file with a bad row"

# Usage errors name the argument and show ./vorka issue's own usage.
if issue VORKA_8 u p --outt x 2> usage; then fail "an unknown option is taken"; fi
grep -q '^./vorka issue: unknown option --outt' usage && grep -q '^usage: ./vorka issue KEY USER PASSWORD' usage &&
    ! grep -q -- '--launcher' usage || fail "the usage error: $(cat usage)"

# inspect: what a copy does, from the copy alone, the password masked; a foreign file refused.
"$provider" inspect "out/VORKA_TEV\$Иван Петров\$па роль\$.exe" > inspected
grep -qxF "$work/out/VORKA_TEV\$Иван Петров\$********\$.exe" inspected || fail "inspect masks the password in the path"
grep -q "^  server           $server" inspected || fail "inspect names the server built into the copy"
grep -q 'па роль' inspected && fail "inspect shows the password"
# The servers come from the copy itself: an older copy keeps the servers it was built with.
python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(data.replace(b"=" + sys.argv[3].encode() + b"\n", b"=older." + sys.argv[3].encode()[6:] + b"\n"))' \
    "$launcher" 'VORKA_TEV$old$copy$.exe' "$server"
"$provider" inspect 'VORKA_TEV$old$copy$.exe' | grep -q "^  server           older\.${server:6}" ||
    fail "inspect reads the servers built into the copy"
cp "$launcher" 'VORKA_8$Қайрат$pw$.exe'
"$provider" inspect 'VORKA_8$Қайрат$pw$.exe' | grep -q '^  user name        ?айрат' || fail "inspect reads the name as the launcher does"
if "$provider" inspect report 2> error; then fail "a file that is no launcher is inspected"; fi
grep -q 'is not a VORKA launcher' error || fail "a foreign file is refused clearly"

[ $failures -eq 0 ] && echo "ok"
