#!/usr/bin/env bash
# vorka-trust.exe of this build under Wine.
#   output: where its message goes: a file or pipe (UTF-8), the console it was started from
#           (its own handles, or the parent's console it attaches to), else a message box; and
#           /add of an unsigned build, which changes nothing.
#   report: the support report on a prefix with planted policies and credentials, holding none
#           of the credentials' passwords.
# Usage: trust_tool_test.sh CASE   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/trust_registry.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The relay trace shows which way the message went.
launcher_registry='[HKEY_CURRENT_USER\Software\Wine\Debug]
"RelayInclude"="user32.MessageBoxW;kernel32.AttachConsole;kernel32.WriteConsoleW"'
launcher_prepare
cp "$VORKA_TRUST" "$work/vorka-trust.exe"
cd "$work"
no_publisher='Эта сборка не подписана: нет издателя, которому можно доверять. Ничего не изменено.'

case_output() {
    local status
    plant_value "$policy_key" TrustedCertThumbprints sz $'\u200e%PATH%,"x"'
    set +e
    wine vorka-trust.exe /add > out.txt 2> /dev/null
    status=$?
    set -e
    [ "$status" -eq 4 ] || fail "/add of an unsigned build ends with $status, not 4"
    [ "$(cat out.txt)" == "$no_publisher"$'\r' ] || fail "to a file, UTF-8: $(cat -A out.txt)"
    [ "$(read_value "$policy_key" TrustedCertThumbprints)" == $'\u200e%PATH%,"x"' ] || fail "the policy changed"
    # A wrong argument is named, before the usage; the text ends with a line end as every line does.
    local argument
    for argument in /bogus "/add /bogus"; do
        set +e
        # shellcheck disable=SC2086  # the words are the arguments
        wine vorka-trust.exe $argument > usage.txt 2> /dev/null
        status=$?
        set -e
        [ "$status" -eq 5 ] || fail "vorka-trust.exe $argument ends with $status, not 5"
        [ "$(tail -c 2 usage.txt | od -An -tx1 | tr -d ' ')" == 0d0a ] || fail "vorka-trust.exe $argument: no line end: $(cat -A usage.txt)"
    done
    [ "$(head -n 1 usage.txt)" == 'Лишний аргумент «/bogus» после /add.'$'\r' ] || fail "the extra argument is not named: $(cat -A usage.txt)"
    wine vorka-trust.exe /bogus > usage.txt 2> /dev/null || true
    [ "$(head -n 1 usage.txt)" == 'Неизвестный аргумент «/bogus».'$'\r' ] || fail "the unknown argument is not named: $(cat -A usage.txt)"
    grep -q '^Использование:' usage.txt || fail "no usage after the unknown argument: $(cat usage.txt)"
    wine vorka-trust.exe /add 2> /dev/null | cat > piped.txt || true
    [ "$(cat piped.txt)" == "$no_publisher"$'\r' ] || fail "to a pipe, UTF-8: $(cat -A piped.txt)"

    # A console: its own handles (cmd's), then the parent's console it attaches to (start gives
    # it no handles). The pseudo-terminal shows UTF-8 whatever the Windows side wrote.
    if ! command -v script >/dev/null; then
        echo "no script(1) for a pseudo-terminal" >&2
        exit 77
    fi
    local way
    for way in "cmd /c vorka-trust.exe /add" "cmd /c start /wait vorka-trust.exe /add"; do
        script -qec "WINEDEBUG=+relay wine $way 2> relay.log" /dev/null > console.txt || true
        grep -q 'Call KERNEL32.WriteConsoleW' relay.log || fail "$way: no WriteConsoleW"
        grep -q 'Call user32.MessageBoxW' relay.log && fail "$way: a message box besides the console"
        # The console wraps lines at its width and draws with escape sequences.
        sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' console.txt | tr -d '\r\n' | grep -qF "$no_publisher" ||
            fail "$way: the console shows: $(cat -A console.txt)"
    done
    grep -q 'Call KERNEL32.AttachConsole(ffffffff) ret' relay.log || fail "start /wait: no attachment to the parent's console"

    # Started as Explorer starts it: no console, no handles. The box opens (without a display
    # Wine returns at once); nothing is written anywhere else.
    WINEDEBUG=+relay wine "$VORKA_START_WITHOUT_HANDLES" vorka-trust.exe /add > /dev/null 2> relay.log || true
    grep -q 'Call user32.MessageBoxW(00000000,.*L"\\042d\\0442\\0430 ' relay.log || fail "no message box: $(grep -E 'Call (user32|KERNEL32)' relay.log | head)"
    grep -q 'Call KERNEL32.WriteConsoleW' relay.log && fail "a console write without a console"
    # Output sent to NUL ("> NUL" in a script; /dev/null here): silence, neither box nor console.
    WINEDEBUG=+relay wine vorka-trust.exe /add < /dev/null > /dev/null 2> relay.log || true
    grep -qE 'Call (user32.MessageBoxW|KERNEL32.WriteConsoleW|KERNEL32.AttachConsole)' relay.log && fail "output to NUL still shows"
    return 0
}

case_report() {
    local password='s3cr3t-Пароль-4711' report
    # A connection file of this build, written by its launcher (with a stand-in for the client),
    # first: the launcher replaces the server's entries that are planted next.
    VORKA_LAUNCHER=$VORKA_LAUNCHER_EXE launcher_run "VORKA_8_Online\$ivanov\$pw\$.exe"
    wine "$VORKA_PLANT_CREDENTIAL" "TERMSRV/$VORKA_HOST_UA" domain 'CORP\ivanov' "$password" || fail "planting the domain credential"
    wine "$VORKA_PLANT_CREDENTIAL" "termsrv/$VORKA_HOST_UA" generic ivanov "$password" || fail "planting the generic credential"
    wine "$VORKA_PLANT_CREDENTIAL" "TERMSRV/other.example.org" domain 'CORP\other' "$password" || fail "planting another server's"
    plant_value "$policy_key" AllowUnsignedFiles dword 0
    plant_value "$policy_key" DisableSHA1CertThumbprints dword 1
    plant_value "$policy_key" TrustedCertThumbprints sz '1111;2222,3333'
    # A line end inside a value of this PC stays on its line, escaped: "ABCD,sha256:EF", CR LF, "-> FORGED".
    plant_value 'HKEY_CURRENT_USER\SOFTWARE\Policies\Microsoft\Windows NT\Terminal Services' TrustedCertThumbprints sz_bytes \
        "$(python3 -c 'print(",".join("%02x" % b for b in "ABCD,sha256:EF\r\n-> FORGED\0".encode("utf-16-le")))')"
    wine "$VORKA_PLANT_CREDENTIAL" $'TERMSRV/forged\r\n  FORGED CREDENTIAL' generic x "$password" || fail "planting a target with CR LF"
    plant_value "$policy_key\\Client" RedirectionWarningDialogVersion dword 1
    plant_value 'HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Microsoft\Windows\DeviceGuard' LsaCfgFlags dword 1
    # The machine's keys are read in their 64-bit view, the one the 64-bit client reads: Wine, like
    # Windows, shares SOFTWARE\Policies between the views, but not this key. (Wine's regedit, which
    # plant_value runs, is the 32-bit one.)
    wine reg add 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' /v EditionID /d Edition64 /f /reg:64 >/dev/null 2>&1
    # A client whose version the report reads: a program with a version resource, in the folder
    # of the 64-bit programs, where the 32-bit tool looks through Sysnative.
    cp "$VORKA_TRUST" "$WINEPREFIX/drive_c/windows/system32/mstsc.exe"

    # A file of 300 MB under the name of one of ours (sparse: nothing is written to the disk).
    truncate -s 300M "$desktop/VORKA 8.rdp"

    wine vorka-trust.exe > out.txt 2>/dev/null || fail "the report run failed: $(cat out.txt)"
    report="$desktop/vorka-trust-report.txt"
    [ -f "$report" ] || { fail "no report on the desktop: $(ls "$desktop")"; return; }
    grep -q 'vorka-trust-report.txt' out.txt || fail "the message names the report: $(cat out.txt)"
    [ "$(head -c 3 "$report" | od -An -tx1 | tr -d ' ')" == efbbbf ] || fail "the report starts with a UTF-8 byte-order mark"
    local line
    while IFS= read -r line; do
        grep -qF -- "$line" "$report" || fail "the report lacks: $line"
    done <<LINES
TERMSRV/$VORKA_HOST_UA: доменный пароль (domain password), пользователь «CORP\\ivanov», на этом компьютере
ПРИЧИНА «СПРАШИВАЕТ ПАРОЛЬ КАЖДЫЙ РАЗ»
cmdkey /delete:TERMSRV/$VORKA_HOST_UA
termsrv/$VORKA_HOST_UA: общие (generic), пользователь «ivanov», на этом компьютере
TERMSRV/other.example.org: доменный пароль (domain password), пользователь «CORP\\other»
(AllowUnsignedFiles): компьютер: 0; пользователь: не задана
(TrustedCertThumbprints): компьютер: "1111;2222,3333"; пользователь: "ABCD,sha256:EF\\r\\n-> FORGED"
DisableSHA1CertThumbprints: компьютер: 1; пользователь: не задана
1: клиент не читает отпечатки SHA-1 из списка
Запись «1111;2222» (компьютер) разделена знаком «;»
TERMSRV/forged\\r\\n  FORGED CREDENTIAL: общие (generic)
RedirectionWarningDialogVersion (...\\Terminal Services\\Client): компьютер: 1; пользователь: не задана
Настроен: да (политика LsaCfgFlags: 1; LSA LsaCfgFlags: не задана)
mstsc.exe: 1.0.0.0; mstscax.dll: не найдена
Кодовая страница ANSI: 1251, OEM: 866
издание Edition64
VORKA 8 Онлайн.rdp: байт в байт файл этой сборки
Файл заблокирован политикой: неподписанные файлы запрещены.
VORKA 8.rdp: 314572800 байт, много больше любого файла подключения; не прочитан
LINES
    [ "$(grep -c 'cmdkey /delete:' "$report")" -eq 1 ] || fail "only the domain entry of this build's server is flagged"
    grep -q 'FORGED' <(grep -v '\\r\\n' "$report") && fail "a value from the PC wrote a line of its own: $(grep -n FORGED "$report")"
    # No secret anywhere in the report, in any form it could take.
    local form
    for form in "$password" "s3cr3t" "Пароль"; do
        grep -qF -- "$form" "$report" && fail "the report holds the password ($form)"
        python3 -c 'import sys; sys.exit(sys.argv[1].encode("utf-16-le") in open(sys.argv[2], "rb").read())' "$form" "$report" ||
            fail "the report holds the password in UTF-16 ($form)"
    done
    # The credentials really are stored, with their passwords, where the report could have read them.
    wine_stop
    grep -q 'Credential Manager' "$WINEPREFIX/user.reg" || fail "Wine stored no credential"
    return 0
}

case_$1
[ $failures -eq 0 ] || exit 1
echo "ok: vorka-trust.exe $1"
