# Runs the launcher in a throw-away prefix and collects what it did. Sourced by the tests and
# by ./vorka try, after wine-prefix.sh.
# After launcher_run: run_status (exit code), run_boxes (one line per message box: style,
# caption, text), run_records (one line per started program: its path and arguments).
# launcher_credentials then lists the user's credential store.

scripts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Makes the throw-away prefix. Lines of a registry file (REGEDIT4) in launcher_registry go into
# its registry with the trace settings, in one start of Wine.
launcher_prepare() {
    wine_make_run_dir
    work=$run_dir
    trap launcher_cleanup EXIT
    wine_use_copy "$VORKA_WINE_TEMPLATE" "$work/wine"
    # The trace shows the message boxes, and when the launcher restricts the DLL search and
    # starts its children.
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n'
        printf '"RelayInclude"="user32.MessageBoxExA;kernel32.SetDllDirectoryA;kernel32.SetDefaultDllDirectories;shell32.ShellExecuteExA"\n'
        printf '%s\n' "${launcher_registry:-}"
    } > "$work/settings.reg"
    wine regedit /S "$(windows_path "$work/settings.reg")" >/dev/null 2>&1
    wine_install_system_program "$VORKA_STANDIN" mstsc.exe
    desktop=$(wine_user_folder Desktop)
    downloads=$(wine_user_folder Downloads)
    record_log="$work/record.log"
    export VORKA_RECORD_LOG
    VORKA_RECORD_LOG=$(windows_path "$record_log")
}

launcher_cleanup() {
    wine_stop
    wine_remove_run_dir "$work"
}

# The path under Wine's drive Z:, which maps the Unix root.
windows_path() {
    local path=${1//\//\\}
    echo "Z:$path"
}

# Starts a copy named NAME in FOLDER (default: Downloads), from the current folder CURRENT
# (default: FOLDER), in the background.
launcher_start() {
    local name=$1 current=${2:-${3:-$downloads}} folder=${3:-$downloads}
    # By redirection: a copy's name holds its password, and cp would carry it on its command line.
    cat < "$VORKA_LAUNCHER" > "$folder/$name"
    rm -f "$record_log"
    (cd "$current" && WINEDEBUG=+relay exec wine "$folder/$name" 2>"$work/relay.log") &
    launcher_pid=$!
    launcher_copy="$folder/$name"
}

# Waits until the launcher has ended, or SECONDS at most when given: a launcher still running
# then is stopped, with run_status 124.
launcher_wait() {
    local limit=${1:-} waited=0
    if [ -n "$limit" ]; then
        while kill -0 "$launcher_pid" 2>/dev/null && [ $waited -lt $((limit * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        kill -0 "$launcher_pid" 2>/dev/null && wine_stop
    fi
    set +e
    wait "$launcher_pid"
    run_status=$?
    [ -z "$limit" ] || [ $waited -lt $((limit * 10)) ] || run_status=124
    set -e
    # Removed by a program that reads its path on standard input, as rm would carry it on its
    # command line.
    python3 -c 'import os, sys; os.remove(sys.stdin.buffer.readline().rstrip(b"\n"))' <<< "$launcher_copy"
    run_boxes=$(python3 "$scripts_dir/message_boxes.py" < "$work/relay.log")
    run_records=$(cat "$record_log" 2>/dev/null || true)
}

# Prints the entries of the prefix user's credential store, one line each (credential_reader's
# record: type, target, user name, persistence, secret in hexadecimal, comment, alias, number of
# attributes). With "take" the entries are removed once read.
launcher_credentials() {
    local log="$work/credentials.log"
    rm -f "$log"
    local status=0
    wine "$VORKA_CREDENTIAL_READER" "$(windows_path "$log")" ${1:+"$1"} > "$work/credential-reader.out" 2>&1 || status=$?
    [ $status -eq 0 ] || {
        echo "the credential store could not be read: the reader ended with $status: $(tail -n 3 "$work/credential-reader.out")" >&2
        return 1
    }
    cat "$log"
}

launcher_run() {
    launcher_start "$@"
    launcher_wait
}
