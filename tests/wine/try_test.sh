#!/usr/bin/env bash
# ./vorka try on two copies: the report says what each does, masks the password, and pictures
# the rejection box. Usage: try_test.sh LAUNCHER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect_line() {  # REPORT LINE
    grep -qxF -- "$2" "$1" || { echo "FAIL: the report lacks: $2" >&2; failures=$((failures + 1)); }
}

cp "$1" "$work/VORKA_TEV\$Иван\$секрет 1\$.exe"
"$here/../../scripts/try.sh" "$work/VORKA_TEV\$Иван\$секрет 1\$.exe" > "$work/accepted.txt"
cat "$work/accepted.txt"
expect_line "$work/accepted.txt" 'Copy:             VORKA_TEV$Иван$********$.exe'
expect_line "$work/accepted.txt" "  C:\\windows\\syswow64\\cmdkey.exe /generic:termsrv/$VORKA_HOST_RU /user:Иван /pass:********"
expect_line "$work/accepted.txt" "  C:\\windows\\syswow64\\mstsc.exe \"C:\\users\\$(id -un)\\Desktop\\VORKA TEV 2016.rdp\""
expect_line "$work/accepted.txt" '    alternate shell:s:||VORKA TEV2020'
expect_line "$work/accepted.txt" 'Exit code:        0'
if [ "${VORKA_SIGNED_CONNECTION_FILES:-OFF}" == ON ]; then
    grep -q '^  signature: valid over ' "$work/accepted.txt" || { echo "FAIL: the signature is checked" >&2; failures=$((failures + 1)); }
else
    expect_line "$work/accepted.txt" '  unsigned: the client shows "Unknown publisher" and leaves the redirections unticked'
fi
if grep -q 'секрет' "$work/accepted.txt"; then echo "FAIL: the password shows" >&2; failures=$((failures + 1)); fi

cp "$1" "$work/renamed.exe"
"$here/../../scripts/try.sh" "$work/renamed.exe" --screenshot "$work/pictures" > "$work/rejected.txt"
cat "$work/rejected.txt"
expect_line "$work/rejected.txt" '    Пожалуйста не переименовывайте файл!'
expect_line "$work/rejected.txt" '    Скачайте файл заново.'
expect_line "$work/rejected.txt" "    (picture: $work/pictures/box-1.png)"
[ "$(identify -format %m "$work/pictures/box-1.png" 2>/dev/null)" == PNG ] || { echo "FAIL: no picture" >&2; failures=$((failures + 1)); }
[ $failures -eq 0 ]
