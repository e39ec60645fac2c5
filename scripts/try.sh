#!/usr/bin/env bash
# ./vorka try FILE.exe|DIR|-... [--windows xp|10] [--show-password] [--screenshot DIR] [--trust ROOTS.pem] [--full]
#               [--timeout SECONDS]
# Runs customers' copies, one after the other, under Wine in one throw-away prefix on a virtual
# screen, with a recording stand-in for mstsc, and reports for each its exe's signer (as inspect
# checks it) and what it did: its message boxes (each read off the screen and answered with OK),
# the programs it started, the credential it stored (read back from the prefix's credential
# store), the connection file (the expected 56 lines for its profile, or how it differs; --full
# shows it all) and whether its signature verifies (against the system's trusted roots, or those in
# ROOTS.pem), and the exit code. A copy still running after SECONDS (60; a launcher ends within
# seconds once its client has) is stopped and reported, and the next one runs. The password
# shows as ******** wherever it stands unless --show-password is given. A folder stands for the
# files in it and its subfolders, "-" for the names on standard input, one a line: a copy's name
# holds its customer's password, so none of the programs this script starts is given it (only
# the copy itself carries its name under Wine, as on the customer's Windows).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Stopped by TERM, HUP, INT or the end of its caller, it stops everything it started with it
# (Wine, the virtual screen, the copy whose name holds a password).
source "$root/scripts/supervisor.sh"
vorka_supervise_self "$root" "${BASH_SOURCE[0]}" "$@"
# The build in force that ./vorka holds for this run: its programs, never the build folders'.
build=${VORKA_BUILD_IN_FORCE:-$root/build/current}

usage() {
    [ -z "${1:-}" ] || echo "vorka try: $1" >&2
    echo "usage: ./vorka try FILE.exe|DIR|-... [--windows xp|10] [--show-password] [--screenshot DIR] [--trust ROOTS.pem] [--full]" >&2
    echo "                [--timeout SECONDS]" >&2
    exit 2
}

# The path from the current folder, without starting a program that would see it.
absolute() { if [[ "$1" == /* ]]; then printf '%s' "$1"; else printf '%s' "$PWD/$1"; fi; }
# Adds the copy at PATH, or the files in the folder PATH and its subfolders.
add_copies() {
    if [ -d "$1" ]; then
        local file
        while IFS= read -r -d '' file; do copies+=("$file"); done < <(find "$1" -type f -print0 | sort -z)
    else
        copies+=("$1")
    fi
}
copies=() windows=10 show_password="" screenshots="" trust="" full="" timeout=60
while [ $# -gt 0 ]; do
    case "$1" in
        --windows) [ $# -ge 2 ] || usage "--windows needs xp or 10"; windows=${2,,}; shift 2 ;;
        --show-password) show_password=1; shift ;;
        --screenshot) [ $# -ge 2 ] || usage "--screenshot needs a folder"; screenshots=$(realpath -m "$2"); shift 2 ;;
        --trust) [ $# -ge 2 ] || usage "--trust needs a PEM file"; trust=$(realpath -m "$2"); shift 2 ;;
        --full) full=1; shift ;;
        --timeout) [ $# -ge 2 ] || usage "--timeout needs a number of seconds"; timeout=$2; shift 2 ;;
        -) while IFS= read -r name || [ -n "$name" ]; do
               name=${name%$'\r'}
               [ -z "$name" ] || add_copies "$(absolute "$name")"
           done
           shift ;;
        -*) usage "unknown option $1" ;;
        *) add_copies "$(absolute "$1")"; shift ;;
    esac
done
[ ${#copies[@]} -gt 0 ] || usage "no copy to try"
case "$windows" in
    xp) wine_version=winxp ;;
    10) wine_version=win10 ;;
    *) usage "--windows takes xp or 10, not $windows" ;;
esac
[[ "$timeout" =~ ^[1-9][0-9]*$ ]] || usage "--timeout takes a whole number of seconds, not $timeout"
# Every file named is checked before anything starts.
provider="$build/vorka-provider"
for copy in "${copies[@]}"; do
    [ -f "$copy" ] || { echo "vorka try: no such file: $("$provider" masked-path <<< "$copy")" >&2; exit 1; }
done
[ -z "$trust" ] || [ -f "$trust" ] || usage "--trust: no such file: $trust"
[ -z "$screenshots" ] || [ ! -e "$screenshots" ] || [ -d "$screenshots" ] || usage "--screenshot: not a folder: $screenshots"

"$root/scripts/deps.sh" --build
# The prefix template: try's own, or the one of the tests that run this script.
template=${VORKA_WINE_TEMPLATE:-$root/build/wine-template}
bash "$root/tests/wine/make-template.sh" "$template"

source "$root/scripts/wine-prefix.sh"
source "$root/scripts/launcher-run.sh"
export VORKA_WINE_TEMPLATE="$template"
export VORKA_STANDIN="$build/recording_standin.exe"
export VORKA_CREDENTIAL_READER="$build/credential_reader.exe"
report() { python3 "$root/scripts/try_report.py" "$@"; }

echo "vorka try: preparing a Windows $windows prefix and a virtual screen" >&2
# The version the prefix reports, and Wine's own desktop window, which draws the windows' frames
# and captions as Windows does (a bare X screen without a window manager would show the boxes
# without them); all in one start of Wine.
launcher_registry="[HKEY_CURRENT_USER\\Software\\Wine]
\"Version\"=\"$wine_version\"
[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
\"Desktop\"=\"Default\"
[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
\"Default\"=\"1024x768\""
launcher_prepare
trap 'kill "${virtual_screen_pid:-}" 2>/dev/null || true; launcher_cleanup' EXIT
# Wine's processes started so far know no display: let them end, so that the desktop comes up
# on the virtual screen.
wineserver -w
virtual_screen_start

box_log="$work/boxes.log"
export VORKA_BOX_LOG VORKA_BOX_RELEASE
VORKA_BOX_LOG=$(windows_path "$box_log")
VORKA_BOX_RELEASE=$(windows_path "$work/release-")
wine "$build/box_reader.exe" >/dev/null 2>&1 &
await "the box reader" test -e "$box_log"
[ -z "$screenshots" ] || mkdir -p "$screenshots"

# A free name for a picture: one that is there already is never overwritten.
picture_name() {
    local base="$screenshots/$1" candidate number=1
    candidate="$base.png"
    while [ -e "$candidate" ]; do
        number=$((number + 1))
        candidate="$base-$number.png"
    done
    echo "$candidate"
}

status=0 index=0 boxes_seen=0
for copy in "${copies[@]}"; do
    index=$((index + 1))
    name=${copy##*/}
    # The forms in which the password can show: as given, and as the launcher reads it.
    forms="$work/password-forms"
    : > "$forms"
    [ -n "$show_password" ] || "$provider" password-forms <<< "$name" > "$forms"
    masked_name=$(report mask "$forms" <<< "$name")
    [ ${#copies[@]} -eq 1 ] || echo
    if [ "$(head -c 2 < "$copy")" != MZ ]; then
        echo "Copy:             $masked_name"
        echo "  not a Windows program"
        status=1
        continue
    fi
    echo "vorka try: running $masked_name, waiting for it to end" >&2
    find "$desktop" -mindepth 1 -delete
    : > "$work/boxes-of-copy.log"
    VORKA_LAUNCHER=$copy launcher_start "$name"
    started=$SECONDS stopped=""
    while :; do
        count=$(wc -l < "$box_log")
        while [ "$boxes_seen" -lt "$count" ]; do
            boxes_seen=$((boxes_seen + 1))
            box=$(sed -n "${boxes_seen}p" "$box_log")
            IFS=$'\t' read -r _ text x y width height <<< "$box"
            picture=""
            if [ -n "$screenshots" ]; then
                if [ "$(report mask "$forms" <<< "$text")" != "$text" ]; then
                    picture="no picture: the box shows the password; add --show-password for one"
                else
                    picture=$(picture_name "$index-box-$boxes_seen")
                    # A picture of a customer's box is the provider's alone, as the copies are.
                    (umask 077 && import -window root -crop "${width}x${height}+${x}+${y}" +repage "$picture")
                    picture="picture: $picture"
                fi
            fi
            printf '%s\t%s\n' "$box" "$picture" >> "$work/boxes-of-copy.log"
            touch "$work/release-$boxes_seen"
        done
        kill -0 "$launcher_pid" 2>/dev/null || break
        if [ $((SECONDS - started)) -ge "$timeout" ]; then
            echo "vorka try: $masked_name has not ended after $timeout s: stopping it" >&2
            kill -KILL "$launcher_pid" 2>/dev/null || true
            stopped=$timeout
            break
        fi
        sleep 0.2
    done
    launcher_wait
    # What this copy stored, taken out of the store so that the next copy's report has its own.
    launcher_credentials take > "$work/credentials-of-copy.log"
    # Wine that cannot start the file at all ends with its own code, before any record.
    if [ -z "$stopped" ] && [ "$run_status" -eq 53 ] && [ ! -s "$record_log" ] && [ ! -s "$work/boxes-of-copy.log" ]; then
        echo "Copy:             $masked_name"
        echo "  not a Windows program (Wine cannot start it)"
        status=1
        continue
    fi

    # The connection files, each with the 56 lines this copy should write and its signature check.
    : > "$work/files.list"
    expected="$work/expected.rdp"
    "$provider" expected-file <<< "$copy" > "$expected" 2>/dev/null || : > "$expected"
    key=${name%%\$*}
    file_number=0
    while IFS= read -r -d '' file; do
        file_number=$((file_number + 1))
        check="$work/check-$file_number.txt"
        "$build/vorka-rdp-sign" verify "$file" ${trust:+--trust "$trust"} > "$check" || true
        this_expected=$expected
        [[ "$(basename "$file")" != "MSProject Online.rdp" ]] || this_expected=""
        [ -s "$this_expected" ] || this_expected=""
        printf '%s\t%s\t%s\t%s\t%s\n' "C:\\users\\$(basename "$(dirname "$desktop")")\\Desktop\\$(basename "$file")" \
            "$file" "$this_expected" "$key" "$check" >> "$work/files.list"
    done < <(find "$desktop" -maxdepth 1 -name '*.rdp' -print0 | sort -z)
    # The exe's Authenticode signer, as inspect checks it (the name on standard input, as ever);
    # the connection files' signer is in their checks.
    exe=$(printf '%s\n' "$copy" | "$provider" inspect - --current "$build/vorka-launcher.exe" ${trust:+--trust "$trust"} \
          2>/dev/null | sed -n 's/^  exe  *//p' | head -n1 || true)
    report report --windows "$windows" --exe "$exe" --exit-code "$run_status" --boxes "$work/boxes-of-copy.log" \
        --records "$record_log" --credentials "$work/credentials-of-copy.log" --desktop-files "$work/files.list" \
        --password-forms "$forms" ${full:+--full} ${show_password:+--show-password} ${stopped:+--stopped-after "$stopped"} \
        <<< "$name"
    [ -z "$stopped" ] || status=1
done
exit $status
