#!/usr/bin/env bash
# ./vorka try on several copies in one call: the report says what each does, masks the password
# in every form and every occurrence, pictures the rejection box (for the provider's eyes only)
# but not one that shows the password, leaves others' files alone, names a file that is no
# Windows program, and stops a program that does not end. Usage: try_test.sh LAUNCHER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_line() {  # REPORT LINE
    grep -qxF -- "$2" "$1" || fail "the report lacks: $2"
}

source "$here/try_programs.sh"
try_programs "$work/build" "$VORKA_HOST_TOOLS" "$(dirname "$1")"
export VORKA_BUILD_IN_FORCE="$work/build" VORKA_WINE_RUNS="$work/wine-runs"
cd "$work"
cp "$1" "VORKA_TEV\$Иван\$секрет 1\$.exe"
cp "$1" "renamed.exe"
cp "$1" "VORKA_8\$Қайрат\$pwéҚ😀\$.exe"
cp "$1" "VORKA_8\$ivanov\$ivanov\$.exe"
echo "not a program" > "notes.exe"
# A program that does not end (within a minute): the recording stand-in, held.
cp "$(dirname "$1")/recording_standin.exe" never-ends.exe
export VORKA_HOLD_PROGRAM=never-ends.exe VORKA_HOLD_RELEASE='Z:\nowhere\release' VORKA_HOLD_EXIT_CODE=0
mkdir pictures
echo "someone else's" > pictures/1-box-1.png
status=0
"$here/../../scripts/try.sh" "VORKA_TEV\$Иван\$секрет 1\$.exe" never-ends.exe renamed.exe notes.exe --screenshot pictures \
    --timeout 5 > report.txt 2> progress.txt || status=$?
[ $status -eq 1 ] || fail "a file that is no Windows program gives exit code 1, not $status"
# Its throw-away prefixes go, and the folder that held them (the system's temporary folder's
# vorka-wine-runs, unless set) with them.
[ ! -e "$VORKA_WINE_RUNS" ] || fail "try leaves $VORKA_WINE_RUNS: $(ls -A "$VORKA_WINE_RUNS")"
# The names on standard input: while it runs, no process of its session but the copy's own under
# Wine (which carries its name, as on Windows) has a password on its command line. The first
# copy's client waits until the watch has seen the copy's process, so that the watch sees it
# however slowly it samples a busy machine.
printf '%s\n' "VORKA_8\$Қайрат\$pwéҚ😀\$.exe" "VORKA_8\$ivanov\$ivanov\$.exe" |
    VORKA_HOLD_PROGRAM=mstsc.exe VORKA_HOLD_RELEASE="Z:${work//\//\\}\\copy-seen" \
    setsid "$here/../../scripts/try.sh" - --windows XP --screenshot pictures > hint.txt 2>> progress.txt &
try_pid=$!
python3 - "$try_pid" "$work/copy-seen" > command-lines.txt <<'WATCH'
import os, re, sys, time
session, copy_seen = int(sys.argv[1]), sys.argv[2]
seen = set()
while os.path.exists(f'/proc/{session}'):
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            # As bytes: the name in it is cut at 15 bytes, maybe inside a UTF-8 sequence.
            if int(open(f'/proc/{pid}/stat', 'rb').read().rsplit(b')', 1)[1].split()[3]) != session:
                continue
            line = open(f'/proc/{pid}/cmdline', 'rb').read().replace(b'\0', b' ').decode('utf-8', 'replace')
        except (OSError, IndexError, ValueError):
            continue
        if ('pwé' in line or 'ivanov' in line) and line not in seen:
            seen.add(line)
            print(line, flush=True)
            if re.search(r'Downloads.VORKA_8', line):
                open(copy_seen, 'w').close()
    time.sleep(0.02)
WATCH
wait "$try_pid" || fail "try of names on standard input: $(tail -3 progress.txt)"
grep -q 'Downloads.VORKA_8' command-lines.txt || fail "the watch saw the copy's own process: $(cat command-lines.txt)"
grep -vE '(Downloads/|Downloads\\)VORKA_8\$(Қайрат\$pwéҚ😀|ivanov\$ivanov)\$\.exe *$' command-lines.txt &&
    fail "a password on a command line of try's: $(cat command-lines.txt)"
cat report.txt hint.txt
[ "$(tail -c 1 report.txt | od -An -c | tr -d ' ')" == '\n' ] || fail "the report's last line has no line end"

expect_line report.txt 'Copy:             VORKA_TEV$Иван$********$.exe'
# The credential the copy stored, read back from the store; no program started with it.
expect_line report.txt '  C:\windows\syswow64\mstsc.exe'
[ "$(grep -m1 -A1 '^Programs started:' report.txt | tail -1)" == '  C:\windows\syswow64\mstsc.exe' ] ||
    fail "the client is the first program started"
grep -A6 '^Credentials stored:' report.txt | head -6 > credential.txt
expect_line credential.txt "  termsrv/$VORKA_HOST_RU"
expect_line credential.txt '      type         generic'
expect_line credential.txt '      user name    Иван'
expect_line credential.txt '      password     ********'
expect_line credential.txt '      persistence  enterprise (this PC, and a roaming profile)'
# Each copy's report shows what that copy stored: the renamed one, rejected, stored nothing.
renamed_credentials=$(awk '/^Copy: / { copy = $2 } copy == "renamed.exe" && seen { print; exit }
                           copy == "renamed.exe" && /^Credentials stored:/ { seen = 1 }' report.txt)
[ "$renamed_credentials" == '  none' ] || fail "the rejected copy's report shows a credential: $renamed_credentials"
expect_line report.txt "      C:\\users\\$(id -un)\\Desktop\\VORKA TEV 2016.rdp"
if [ "${VORKA_SIGNED_CONNECTION_FILES:-OFF}" == ON ]; then
    expect_line report.txt '    the expected 56 lines for VORKA_TEV, and the three that sign them'
else
    expect_line report.txt '    the expected 56 lines for VORKA_TEV'
    expect_line report.txt '  unsigned: the client shows "Unknown publisher" and leaves the redirections unticked'
fi
expect_line report.txt 'Exit code:        0'
expect_line report.txt '    Пожалуйста не переименовывайте файл!'
expect_line report.txt '    Скачайте файл заново.'
picture=$(sed -n 's/^    (picture: \(.*\))$/\1/p' report.txt)
[ "$(identify -format %m "$picture" 2>/dev/null)" == PNG ] || fail "no picture of the rejection box: $picture"
[ "$(stat -c %a "$picture")" == 600 ] || fail "the picture is readable by others: $(stat -c %a "$picture")"
[ "$(cat pictures/1-box-1.png)" == "someone else's" ] || fail "a file the run did not write was replaced"
expect_line report.txt 'Copy:             notes.exe'
expect_line report.txt '  not a Windows program'
grep -q 'vorka try: running renamed.exe, waiting for it to end' progress.txt || fail "no line while it waits"
# The program that does not end is stopped after the time given, and the next copy still runs.
expect_line report.txt 'Copy:             never-ends.exe'
expect_line report.txt 'Exit code:        none: still running after 5 s, and stopped'
# Wine started it, not the launcher, with no show state: the stand-in's record says so.
expect_line report.txt '    (not hidden: no show state)'
[ "$(grep -A1 '^Copy: *never-ends.exe' report.txt | tail -1)" == 'Windows:          10' ] || fail "the stopped program's report"
grep -q '^Copy: *renamed.exe' report.txt || fail "the copy after the stopped program did not run"

# On XP the hint shows the password, read through the code page as "pwe???" (the best fit of "é",
# and an emoji is two UTF-16 units, two "?"): masked all the same, and never pictured. A user
# name that holds the password is masked too, in the name and in the box.
expect_line hint.txt 'Copy:             VORKA_8$Қайрат$********$.exe'
expect_line hint.txt '    Для подключения используйте имя пользователя - ?айрат и пароль ********'
expect_line hint.txt '    (no picture: the box shows the password; add --show-password for one)'
expect_line hint.txt 'Copy:             VORKA_8$********$********$.exe'
expect_line hint.txt '    Для подключения используйте имя пользователя - ******** и пароль ********'
grep -q 'секрет\|pwé\|pwe\|pw?\|ivanov' report.txt hint.txt && fail "the password shows"
[ "$(find pictures -name '*.png' | wc -l)" -eq 2 ] || fail "pictures: $(ls pictures)"

# Options are checked before anything starts: a wrong one, a file that is not there.
if "$here/../../scripts/try.sh" renamed.exe --window 10 2> usage.txt; then fail "a wrong option is taken"; fi
grep -q '^vorka try: unknown option --window' usage.txt || fail "the wrong option is named: $(cat usage.txt)"
started=$SECONDS
if "$here/../../scripts/try.sh" renamed.exe --trust no-such-roots.pem 2> usage.txt; then fail "--trust with no file is taken"; fi
grep -q "^vorka try: --trust: no such file: $work/no-such-roots.pem" usage.txt && [ $((SECONDS - started)) -lt 5 ] ||
    fail "--trust with no file is refused at once: $(cat usage.txt)"
[ $failures -eq 0 ]
