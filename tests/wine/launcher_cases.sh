#!/usr/bin/env bash
# The real launcher under Wine, copied under customers' names into the Downloads folder of a
# throw-away prefix, with a recording stand-in for mstsc in the system folder; the credential it
# stores is read back from the prefix's credential store.
# Usage: launcher_cases.sh CASE   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"

caption="Удаленное подключение"
rejection='Пожалуйста не переименовывайте файл!\n\rСкачайте файл заново.'
hint_start="Для подключения используйте имя пользователя - "
error_start='Input/output error writing the connection file.\r\n'
# The launcher starts C:\windows\system32\...; a 32-bit program there runs from syswow64.
mstsc='C:\windows\syswow64\mstsc.exe'

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_eq() {  # ACTUAL EXPECTED WHAT
    [ "$1" == "$2" ] || fail "$3"$'\n'"  expected: $2"$'\n'"  actual:   $1"
}
# The length of the connection file's 56 lines for port, host and alias.
expected_length() {
    echo $((1357 + ${#1} + ${#2} + 3 * ${#3}))
}
# The length of the file; in a signed build that of its 56 lines, when the three signing lines
# follow them.
connection_file_length() {
    [ -f "$1" ] || return 0
    if [ "${VORKA_SIGNED_CONNECTION_FILES:-OFF}" != ON ]; then
        wc -c < "$1"
    elif [ "$(wc -l < "$1")" -eq 59 ] && [[ "$(tail -n 1 "$1")" == signature:s:* ]]; then
        head -n 56 "$1" | wc -c
    else
        echo "not signed"
    fi
}
desktop_listing() {
    (cd "$desktop" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
}
# The records of an accepted run: the client alone, on the connection file.
accepted_records() {  # DISPLAY_NAME
    printf '%s\t%s\n' "$mstsc" "$desktop_windows\\$1.rdp"
}
# The store's line for the entry the launcher writes: generic, user name and password as the
# UTF-16 of the text (the launcher's ANSI bytes converted through the prefix's code page),
# without a NUL, kept in a roaming profile too, nothing else.
stored_credential() {  # HOST USER PASSWORD
    printf 'generic\ttermsrv/%s\t%s\tenterprise\t%s\t\t\t0\n' "$1" "$2" \
        "$(printf '%s' "$3" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')"
}

# The order in which the run first restricted the DLL search and first started a child, from
# the relay trace: the restriction must come before any child (and a DLL it loads) can run.
dll_search_order() {
    grep -aoE 'Call (KERNEL32\.SetDllDirectoryA\([0-9a-f]+ ""\)|KERNEL32\.SetDefaultDllDirectories\(00000800\)|shell32\.ShellExecuteExA)' \
        "$work/relay.log" | sed 's/^Call //; s/(.*//' | awk '!seen[$0]++' | paste -sd ' '
}

case_accepted_run_per_endpoint() {
    local key display host port alias
    while IFS='|' read -r key display alias host port; do
        launcher_run "$key\$Иван\$пароль\$.exe"
        expect_eq "$run_status" 0 "$key: exit code"
        expect_eq "$run_boxes" "" "$key: no message box"
        expect_eq "$run_records" "$(accepted_records "$display")" "$key: only the client starts"
        expect_eq "$(launcher_credentials take)" "$(stored_credential "$host" Иван пароль)" "$key: the credential stored"
        expect_eq "$(dll_search_order)" "KERNEL32.SetDllDirectoryA KERNEL32.SetDefaultDllDirectories shell32.ShellExecuteExA" \
            "$key: the DLL search is restricted before the first child starts"
        local file="$desktop/$display.rdp"
        expect_eq "$(connection_file_length "$file")" "$(expected_length "$port" "$host" "$alias")" "$key: file length"
        grep -q $'^full address:s:'"$host"$'\r$' "$file" || fail "$key: full address"
        grep -q $'^server port:i:'"$port"$'\r$' "$file" || fail "$key: server port"
        grep -q $'^alternate shell:s:||'"$alias"$'\r$' "$file" || fail "$key: alias"
    done <<ROWS
VORKA_8|VORKA 8|VORKA8|$VORKA_HOST_UA|3395
VORKA_TEV|VORKA TEV 2016|VORKA TEV2020|$VORKA_HOST_RU|3395
VORKA_TEV_Online|VORKA TEV Онлайн|VORKA TEV2020|$VORKA_HOST_RU_ONLINE|43398
VORKA_PK|VORKA РК|VORKA_PK|$VORKA_HOST_KZ|3395
VORKA_PK_Online|VORKA РК Онлайн|VORKA_PK|$VORKA_HOST_KZ_ONLINE|3397
ROWS
    # The exact bytes, with a Cyrillic file name in the ANSI code page.
    launcher_run 'VORKA_8_Online$Иван$пароль$.exe'
    sed "s/@HOST@/$VORKA_HOST_UA/" "$here/expected/VORKA_8_Online.rdp" > "$work/expected.rdp"
    local lines=59
    [ "${VORKA_SIGNED_CONNECTION_FILES:-OFF}" == ON ] || lines=56
    [ "$(wc -l < "$desktop/VORKA 8 Онлайн.rdp")" -eq $lines ] || fail "VORKA_8_Online: $lines lines"
    head -n 56 "$desktop/VORKA 8 Онлайн.rdp" | cmp "$work/expected.rdp" - || fail "VORKA_8_Online: file content"
    expect_eq "$(desktop_listing)" "$(printf '%s\n' 'VORKA 8 Онлайн.rdp' 'VORKA 8.rdp' 'VORKA TEV 2016.rdp' \
        'VORKA TEV Онлайн.rdp' 'VORKA РК Онлайн.rdp' 'VORKA РК.rdp' | sort)" "desktop holds the files and nothing else"
}

case_names_with_spaces_and_cyrillic() {
    local user='Иван Петров' password="па роль 1%PATH%&^!;,='\`"
    launcher_run "VORKA_8\$$user\$$password\$ (1).exe"
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_records" "$(accepted_records 'VORKA 8')" "only the client starts"
    expect_eq "$(launcher_credentials)" "$(stored_credential "$VORKA_HOST_UA" "$user" "$password")" "user name and password stored whole"
}

case_rejected_names() {
    local name
    for name in 'VORKA_9$Иван$пароль$.exe' 'vorka_8$Иван$пароль$.exe' 'VORKA_8$Иван$пароль.exe' \
                'VORKA_8.exe' 'VORKA_8$$пароль$.exe' 'VORKA_8$Иван$$.exe' '$Иван$пароль$.exe'; do
        launcher_run "$name"
        expect_eq "$run_status" 0 "$name: exit code"
        expect_eq "$run_boxes" "00000040"$'\t'"$caption"$'\t'"$rejection" "$name: the rejection box"
        expect_eq "$run_records" "" "$name: nothing started"
        expect_eq "$(desktop_listing)" "" "$name: no file"
    done
}

case_hint_on_windows_xp() {
    wine_set_version winxp
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_boxes" "00000040"$'\t'"$caption"$'\t'"${hint_start}Иван и пароль пароль" "the credential hint"
    expect_eq "$run_records" "$(accepted_records 'VORKA 8')" "only the client starts"
    expect_eq "$(launcher_credentials)" "" "nothing is stored"
    # XP lacks SetDefaultDllDirectories; SetDllDirectoryA alone keeps the launcher's folder out.
    expect_eq "$(dll_search_order)" "KERNEL32.SetDllDirectoryA shell32.ShellExecuteExA" \
        "the DLL search is restricted before the client starts"
    [ -f "$desktop/VORKA 8.rdp" ] || fail "the connection file is written"
}

# The length of a file longer than the connection file the launcher writes for VORKA 8, signed or
# not: twice that of the file one run writes.
longer_than_written() {
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    longer=$(( 2 * $(stat -c %s "$desktop/VORKA 8.rdp") ))
}

case_second_run_replaces_file() {
    longer_than_written
    head -c "$longer" /dev/zero | tr '\0' 'x' > "$desktop/VORKA 8.rdp"
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$(connection_file_length "$desktop/VORKA 8.rdp")" "$(expected_length 3395 "$VORKA_HOST_UA" VORKA8)" "replaced whole"
    expect_eq "$(desktop_listing)" "VORKA 8.rdp" "no temporary file is left"
}

case_folder_in_the_way() {
    mkdir "$desktop/VORKA 8.rdp"
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 1 "exit code"
    expect_eq "$run_boxes" "00002010"$'\t'"Application Error"$'\t'"${error_start}File access denied." "the error box"
    expect_eq "$run_records" "" "the client never starts"
    expect_eq "$(launcher_credentials)" "$(stored_credential "$VORKA_HOST_UA" Иван пароль)" "the credential stays stored"
    expect_eq "$(desktop_listing)" "VORKA 8.rdp" "no temporary file is left"
}

# Puts a 64 KiB file system on the desktop folder, or skips the case where that cannot be done.
mount_small_desktop() {
    if ! mount -t tmpfs -o size=64k tmpfs "$desktop" 2>/dev/null; then
        echo "SKIP: cannot mount a small tmpfs here (needs root)"
        exit 77
    fi
    cleanup_mount() { umount "$desktop" 2>/dev/null || true; }
    trap 'release_desktop_file; cleanup_mount; launcher_cleanup' EXIT
}

case_full_disk_keeps_earlier_file() {
    mount_small_desktop
    printf 'earlier file\r\n' > "$desktop/VORKA 8.rdp"
    cp "$desktop/VORKA 8.rdp" "$work/earlier.rdp"
    head -c 1M /dev/zero > "$desktop/filler" 2>/dev/null || true
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 1 "exit code"
    expect_eq "$run_boxes" "00002010"$'\t'"Application Error"$'\t'"${error_start}I/O error 112." "the error box"
    cmp -s "$work/earlier.rdp" "$desktop/VORKA 8.rdp" || fail "the earlier file is untouched"
    expect_eq "$(desktop_listing)" "$(printf '%s\n' 'VORKA 8.rdp' filler | sort)" "no temporary file is left"
}

case_planted_tools_never_start() {
    local current="$work/current folder"
    mkdir -p "$current"
    local folder
    for folder in "$downloads" "$current"; do
        cp "$VORKA_STANDIN" "$folder/mstsc.exe"
    done
    launcher_run 'VORKA_8$Иван$пароль$.exe' "$current"
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_records" "$(accepted_records 'VORKA 8')" "only the system's client starts"
    # Wine's search for a bare name tries the system folder first: only without the system's
    # copy would a start by bare name reach the planted ones.
    rm -f "$(wine_system_folder)/mstsc.exe"
    launcher_run 'VORKA_8$Иван$пароль$.exe' "$current"
    expect_eq "$run_status" 0 "exit code without the system's client"
    expect_eq "$run_records" "" "no planted client starts when the system's is missing"
}

case_launcher_in_deep_folder() {
    # C:\users\<user>\Downloads and below: more than MAX_PATH (260) characters in all.
    local below="" user_folder=${desktop_windows%\\Desktop}
    while [ $((${#user_folder} + 10 + ${#below})) -lt 300 ]; do below+="/папка с длинным именем для проверки"; done
    local deep="$downloads$below"
    mkdir -p "$deep"
    launcher_run 'VORKA_TEV$Иван$пароль$.exe' "$deep" "$deep"
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_boxes" "" "no message box"
    expect_eq "$run_records" "$(accepted_records 'VORKA TEV 2016')" "accepted"
}

case_waits_for_the_client() {
    export VORKA_HOLD_PROGRAM=mstsc.exe VORKA_HOLD_EXIT_CODE=259
    export VORKA_HOLD_RELEASE
    VORKA_HOLD_RELEASE=$(windows_path "$work/release")
    launcher_start 'VORKA_8$Иван$пароль$.exe'
    local waited=0
    until grep -aq mstsc "$record_log" 2>/dev/null; do
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -lt 150 ] || { fail "the client never started"; break; }
    done
    sleep 1
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while the client was running"
    touch "$work/release"
    # The client ends with 259 (STILL_ACTIVE): a launcher that polls the exit code never ends.
    launcher_wait 15
    expect_eq "$run_status" 0 "exit code within 15 s after the client (which ended with 259)"
}

case_double_byte_names_reach_the_store() {
    # Run in code page 932: "ソ" is 83 5C there, its trail byte that of a backslash. The store
    # gets the UTF-16 of what the launcher read, converted through code page 932.
    launcher_run 'VORKA_8$ユーザソ$パスワードソ$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_records" "$(accepted_records 'VORKA 8')" "only the client starts"
    expect_eq "$(launcher_credentials)" "$(stored_credential "$VORKA_HOST_UA" ユーザソ パスワードソ)" \
        "user name and password stored whole"
}

case_earlier_credentials_replaced() {
    # Entries of other servers and other targets, which no launch may touch.
    plant() { wine "$VORKA_PLANT_CREDENTIAL" "$@" || fail "planting $1 ($2)"; }
    plant termsrv/other.example.org generic other 'other secret'
    plant TERMSRV/other.example.org domain 'CORP\other' 'other secret'
    plant "$VORKA_HOST_UA" generic other 'other secret'
    local others
    others=$(launcher_credentials)
    # The server's earlier entries: the generic one, and the client's own "Remember me" of
    # domain type, which it would prefer to the launcher's.
    plant "TERMSRV/$VORKA_HOST_UA" generic earlier 'earlier secret'
    plant "TERMSRV/$VORKA_HOST_UA" domain 'CORP\earlier' 'earlier secret'
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$(launcher_credentials | sort)" "$( (echo "$others"; stored_credential "$VORKA_HOST_UA" Иван пароль) | sort)" \
        "the server's earlier entries are gone, the others untouched"
    # A second launch replaces the entry, it adds none.
    launcher_run 'VORKA_8_Online$Пётр$другой пароль$.exe'
    expect_eq "$run_status" 0 "second launch: exit code"
    expect_eq "$(launcher_credentials | sort)" \
        "$( (echo "$others"; stored_credential "$VORKA_HOST_UA" Пётр 'другой пароль') | sort)" "second launch: one entry, replaced"
}

# Points the prefix user's desktop at the Windows folder FOLDER.
set_desktop_folder() {
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
        /v Desktop /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
    wineserver -w
}

case_desktop_outside_the_code_page() {
    # Kazakh letters are not in Windows-1251: the narrow call spells this folder "C:\users\?айрат".
    local folder="$WINEPREFIX/drive_c/users/Қайрат/Desktop"
    mkdir -p "$folder"
    set_desktop_folder 'C:\users\Қайрат\Desktop'
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$run_boxes" "" "no message box"
    expect_eq "$(connection_file_length "$folder/VORKA 8.rdp")" "$(expected_length 3395 "$VORKA_HOST_UA" VORKA8)" \
        "the file is written in the real folder"
    expect_eq "$(find "$folder" -mindepth 1 -printf '%f\n')" "VORKA 8.rdp" "nothing else is left there"
    local client_argument
    client_argument=$(sed -n 's/^[^\t]*mstsc\.exe\t//p' "$record_log")
    [[ "$client_argument" == *'\VORKA 8.rdp' ]] || fail "the client's argument names the file: $client_argument"
    expect_eq "$(readlink -f "$(winepath -u "$client_argument" 2>/dev/null)")" "$(readlink -f "$folder/VORKA 8.rdp")" \
        "the client's argument reaches the file"
}

# file_holder holds the desktop's file NAME open in the background, granting others SHARE, until
# release_desktop_file.
hold_desktop_file() {  # NAME SHARE
    rm -f "$work/held" "$work/release"
    wine "$VORKA_FILE_HOLDER" "$desktop_windows\\$1" "$2" "$(windows_path "$work/held")" \
        "$(windows_path "$work/release")" > "$work/holder.log" 2>&1 &
    holder=$!
    await "the file holder" test -e "$work/held" || fail "$2: the holder did not open the file: $(cat "$work/holder.log")"
}
release_desktop_file() {
    [ -n "${holder:-}" ] || return 0
    touch "$work/release"
    wait "$holder" || true
    holder=
}

# Runs the launcher while file_holder holds the earlier file open, granting others SHARE. The
# earlier file is a short text, or BYTES bytes "e".
run_while_held() {  # SHARE [BYTES]
    if [ -n "${2:-}" ]; then
        head -c "$2" /dev/zero | tr '\0' e > "$desktop/VORKA 8.rdp"
    else
        printf 'earlier file\r\n' > "$desktop/VORKA 8.rdp"
    fi
    hold_desktop_file 'VORKA 8.rdp' "$1"
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    release_desktop_file
}

case_earlier_file_held_open() {
    local share earlier longer
    # Earlier files shorter and longer than the new one: none of the longer one's tail may stay.
    longer_than_written
    for share in rw rwd; do
        for earlier in '' "$longer"; do
            run_while_held "$share" $earlier
            local what="$share, earlier file ${earlier:-shorter}"
            expect_eq "$run_status" 0 "$what: exit code"
            expect_eq "$run_records" "$(accepted_records 'VORKA 8')" "$what: the client starts"
            expect_eq "$(connection_file_length "$desktop/VORKA 8.rdp")" "$(expected_length 3395 "$VORKA_HOST_UA" VORKA8)" \
                "$what: the new content arrives, and only that"
            expect_eq "$(desktop_listing)" "VORKA 8.rdp" "$what: no temporary file is left"
        done
    done
    # A holder that maps the longer earlier file into memory: it cannot be cut, and must stay
    # whole, with no temporary file left.
    run_while_held rwm "$longer"
    expect_eq "$run_status" 1 "mapped: exit code"
    expect_eq "$run_boxes" "00002010"$'\t'"Application Error"$'\t'"${error_start}I/O error 1224." "mapped: the error box"
    expect_eq "$(head -c "$longer" /dev/zero | tr '\0' e | cmp -s - "$desktop/VORKA 8.rdp" && echo whole)" whole \
        "mapped: the earlier file is whole"
    expect_eq "$(desktop_listing)" "VORKA 8.rdp" "mapped: no temporary file is left"
    # A holder that lets nobody write: the error box as before, and the earlier file as it was.
    run_while_held r
    expect_eq "$run_status" 1 "r: exit code"
    expect_eq "$run_boxes" "00002010"$'\t'"Application Error"$'\t'"${error_start}File access denied." "r: the error box"
    expect_eq "$(cat "$desktop/VORKA 8.rdp")" $'earlier file\r' "r: the earlier file is unchanged"
    expect_eq "$(desktop_listing)" "VORKA 8.rdp" "r: no temporary file is left"
}

case_long_connection_file_path() {
    # Desktop folders whose connection file path has 257 characters (written through a
    # temporary file) and 259 (too long for a temporary name there: written in place).
    local total
    for total in 257 259; do
        local name_length=$((total - ${#desktop_windows} - 3 - ${#VORKA_8_FILE}))
        # Two folders, each within Linux's 255 bytes for a name.
        local half=$((name_length / 2))
        local deep
        deep="$(printf "%${half}s" "" | tr ' ' a)/$(printf "%$((name_length - half))s" "" | tr ' ' b)"
        mkdir -p "$desktop/$deep"
        set_desktop_folder "$desktop_windows\\${deep/\//\\}"
        launcher_run 'VORKA_8$Иван$пароль$.exe'
        expect_eq "$run_status" 0 "$total: exit code"
        expect_eq "$run_boxes" "" "$total: no message box"
        local path="$desktop_windows\\${deep/\//\\}\\$VORKA_8_FILE"
        expect_eq "${#path}" "$total" "$total: the path's length"
        expect_eq "$(connection_file_length "$desktop/$deep/$VORKA_8_FILE")" \
            "$(expected_length 3395 "$VORKA_HOST_UA" VORKA8)" "$total: the file is written"
        expect_eq "$(find "$desktop/$deep" -mindepth 1 -printf '%f\n')" "$VORKA_8_FILE" "$total: nothing else is left"
        expect_eq "$(sed -n 's/^[^\t]*mstsc\.exe\t//p' "$record_log")" "$path" "$total: the client opens it"
    done
}

case_stale_temporary_files_removed() {
    # Left by a launcher that died between writing and moving: one from yesterday, one from
    # the last minute (perhaps another launcher's, still at work), and files of someone else.
    printf 'x' > "$desktop/~vk1a2b.tmp"
    touch -d '1 day ago' "$desktop/~vk1a2b.tmp"
    printf 'x' > "$desktop/~vk3c4d.tmp"
    local others
    for others in '~other.tmp' '~vkontakte.tmp'; do
        printf 'x' > "$desktop/$others"
        touch -d '1 day ago' "$desktop/$others"
    done
    launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$(desktop_listing)" "$(printf '%s\n' 'VORKA 8.rdp' '~other.tmp' '~vk3c4d.tmp' '~vkontakte.tmp' | sort)" \
        "only the stale temporary file is removed"
}

# Fills the desktop's small file system until PAGES pages of 4 KiB are left.
fill_desktop_leaving() {  # PAGES
    local available
    available=$(df --output=avail -B 4096 "$desktop" | tail -n 1 | tr -d ' ')
    head -c $(((available - $1) * 4096)) /dev/zero > "$desktop/filler"
    expect_eq "$(df --output=avail -B 4096 "$desktop" | tail -n 1 | tr -d ' ')" "$1" "pages left on the desktop"
}

case_full_disk_while_held_keeps_earlier_file() {
    # The earlier file, held by a program that shares write access, can only be written in
    # place. The new content (9000 bytes) fits as a temporary file, but the earlier file has no
    # room to grow into: the write must fail before a byte of the earlier file changes.
    mount_small_desktop
    head -c 1380 /dev/zero | tr '\0' e > "$desktop/VORKA 8.rdp"
    cp "$desktop/VORKA 8.rdp" "$work/earlier.rdp"
    hold_desktop_file 'VORKA 8.rdp' rw
    fill_desktop_leaving 3
    local status=0
    wine "$VORKA_DESKTOP_FILES_TEST" replace "$desktop_windows" ansi 'VORKA 8.rdp' 9000 > "$work/replace.log" 2>&1 \
        || status=$?
    release_desktop_file
    expect_eq "$status" 112 "the full disk's error: $(cat "$work/replace.log")"
    cmp -s "$work/earlier.rdp" "$desktop/VORKA 8.rdp" || fail "the earlier file is whole ($(wc -c < "$desktop/VORKA 8.rdp") bytes)"
    expect_eq "$(desktop_listing)" "$(printf '%s\n' 'VORKA 8.rdp' filler | sort)" "no temporary file is left"
    expect_eq "$(cat "$record_log" 2>/dev/null)" "" "the client never starts"
}

case_two_temporary_files_in_one_folder() {
    wine "$VORKA_DESKTOP_FILES_TEST" temporary-names "$desktop_windows" ansi > "$work/names.log" 2>&1 \
        || fail "two temporary files are two files: $(cat "$work/names.log")"
    expect_eq "$(desktop_listing)" "" "both are removed again"
}

case_desktop_only_the_wide_calls_reach() {
    # Kazakh letters are not in Windows-1251; with no short name for the folder (Wine always
    # makes one up, so the test names the wide route itself) only the wide calls reach it.
    local folder="$WINEPREFIX/drive_c/users/Қайрат/Desktop" windows_folder='C:\users\Қайрат\Desktop'
    mkdir -p "$folder"
    printf 'x' > "$folder/~vk1.tmp"
    touch -d '1 day ago' "$folder/~vk1.tmp"
    wine "$VORKA_DESKTOP_FILES_TEST" temporary-names "$windows_folder" wide > "$work/names.log" 2>&1 \
        || fail "two temporary files are two files there: $(cat "$work/names.log")"
    local status=0
    wine "$VORKA_DESKTOP_FILES_TEST" replace "$windows_folder" wide 'VORKA 8 Онлайн.rdp' 1500 > "$work/replace.log" 2>&1 \
        || status=$?
    expect_eq "$status" 0 "written: $(cat "$work/replace.log")"
    expect_eq "$(cat "$folder/VORKA 8 Онлайн.rdp" 2>/dev/null)" "$(head -c 1500 /dev/zero | tr '\0' n)" "the content arrives"
    expect_eq "$(find "$folder" -mindepth 1 -printf '%f\n')" "VORKA 8 Онлайн.rdp" "the stale temporary file is removed, no other is left"
    expect_eq "$(sed -n 's/^[^\t]*mstsc\.exe\t//p' "$record_log")" "$windows_folder\\VORKA 8 Онлайн.rdp" \
        "the client receives the file's own path"
}

# The launcher with the build record's line for the Ukrainian server changed to LINE (as long).
launcher_with_record_line() {  # LINE OUT
    python3 - "$VORKA_LAUNCHER" "host.ServerUa=$VORKA_HOST_UA" "$1" "$2" <<'PYTHON'
import sys
data, line, replacement, out = open(sys.argv[1], 'rb').read(), sys.argv[2].encode(), sys.argv[3].encode(), sys.argv[4]
assert len(line) == len(replacement) and data.count(line + b'\n') == 1
open(out, 'wb').write(data.replace(line + b'\n', replacement + b'\n'))
PYTHON
}

case_servers_from_the_record() {
    # The record names the server the copy dials, as ./vorka inspect reports it from there.
    local other="x${VORKA_HOST_UA:1}"
    launcher_with_record_line "host.ServerUa=$other" "$work/other-server.exe"
    VORKA_LAUNCHER="$work/other-server.exe" launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 0 "exit code"
    expect_eq "$(launcher_credentials take)" "$(stored_credential "$other" Иван пароль)" "the credential for the record's server"
    grep -q $'^full address:s:'"$other"$'\r$' "$desktop/VORKA 8.rdp" || fail "the connection file names the record's server"
    # A record that names no Ukrainian server: nothing is stored, written or started.
    launcher_with_record_line "host.ServerXx=$VORKA_HOST_UA" "$work/damaged.exe"
    find "$desktop" -mindepth 1 -delete
    VORKA_LAUNCHER="$work/damaged.exe" launcher_run 'VORKA_8$Иван$пароль$.exe'
    expect_eq "$run_status" 1 "a damaged record: exit code"
    expect_eq "$run_boxes" "00002010"$'\t'"$caption"$'\t'"Файл повреждён. Скачайте файл заново." "a damaged record: the box"
    expect_eq "$run_records" "" "a damaged record: nothing started"
    expect_eq "$(launcher_credentials)" "" "a damaged record: nothing stored"
    expect_eq "$(desktop_listing)" "" "a damaged record: no file"
}

VORKA_8_FILE='VORKA 8.rdp'
launcher_prepare
desktop_windows="C:\\users\\$(basename "$(dirname "$desktop")")\\Desktop"
"case_$1"
[ $failures -eq 0 ] || exit 1
echo "ok: $1"
