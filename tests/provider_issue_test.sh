#!/usr/bin/env bash
# The provider's tool writes a byte-identical copy under the customer's name, or nothing at all.
# Usage: provider_issue_test.sh VORKA_PROVIDER LAUNCHER_STAND_IN_FILE
set -euo pipefail
provider=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 4096 /dev/urandom > "$work/launcher.exe"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$provider" issue VORKA_TEV 'Иван Петров' 'па роль' --launcher "$work/launcher.exe" --out "$work/out" > "$work/report"
cmp -s "$work/launcher.exe" "$work/out/VORKA_TEV\$Иван Петров\$па роль\$.exe" || fail "the copy is the launcher, byte for byte"
grep -q 'VORKA TEV 2016' "$work/report" || fail "the report names the display name"
grep -q 'VORKA TEV2020' "$work/report" || fail "the report names the alias"
[ "$(ls "$work/out")" == "VORKA_TEV\$Иван Петров\$па роль\$.exe" ] || fail "nothing else is written"

# The names hold passwords: folders made for copies and the copies are the owner's alone.
umask 022
"$provider" issue VORKA_8 u p --launcher "$work/launcher.exe" --out "$work/new/deeper" > /dev/null
[ "$(stat -c %a "$work/new" "$work/new/deeper")" == $'700\n700' ] || fail "made folders are 0700"
[ "$(stat -c %a "$work/new/deeper/VORKA_8\$u\$p\$.exe")" == 600 ] || fail "the copy is 0600"
mkdir -m 755 "$work/shared"
"$provider" issue VORKA_8 u p --launcher "$work/launcher.exe" --out "$work/shared" > /dev/null 2> "$work/warning"
grep -q "^warning: other users of this machine can list $work/shared" "$work/warning" ||
    fail "a folder others can list is named in a warning"

# "-" reads the password from standard input.
printf 'from stdin\n' | "$provider" issue VORKA_8 u - --launcher "$work/launcher.exe" --out "$work/stdin" > /dev/null
[ -f "$work/stdin/VORKA_8\$u\$from stdin\$.exe" ] || fail "the password is read from standard input"

for refused in 'VORKA_9|u|p' 'VORKA_8||p' 'VORKA_8|u|' 'VORKA_8|a$b|p' 'VORKA_8|u|a?b' "VORKA_8|u|$(printf 'x%.0s' {1..250})"; do
    IFS='|' read -r key user password <<< "$refused"
    if "$provider" issue "$key" "$user" "$password" --launcher "$work/launcher.exe" --out "$work/refused" 2> "$work/error"; then
        fail "$refused is refused"
    fi
    grep -q '^error: ' "$work/error" || fail "$refused: a message says what is wrong"
    [ ! -e "$work/refused" ] || fail "$refused: nothing is left behind"
done
[ $failures -eq 0 ] && echo "ok"
