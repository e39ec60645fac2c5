#!/usr/bin/env bash
# ./vorka try FILE.exe [--windows xp|10] [--show-password] [--screenshot DIR] [--trust ROOTS.pem]
# Runs a customer's copy under Wine in a throw-away prefix, on a virtual screen, with recording
# stand-ins for cmdkey and mstsc, and reports what it did: its message boxes (each one read off
# the screen and answered with OK), the programs it started, the connection file and whether
# its signature verifies (against the system's trusted roots, or those in ROOTS.pem), the exit code.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
    echo "usage: ./vorka try FILE.exe [--windows xp|10] [--show-password] [--screenshot DIR] [--trust ROOTS.pem]" >&2
    exit 2
}

copy="" windows=10 show_password="" screenshots="" trust=""
while [ $# -gt 0 ]; do
    case "$1" in
        --windows) [ $# -ge 2 ] || usage; windows=$2; shift 2 ;;
        --show-password) show_password=1; shift ;;
        --screenshot) [ $# -ge 2 ] || usage; screenshots=$2; shift 2 ;;
        --trust) [ $# -ge 2 ] || usage; trust=$(realpath "$2"); shift 2 ;;
        -*) usage ;;
        *) [ -z "$copy" ] || usage; copy=$1; shift ;;
    esac
done
[ -n "$copy" ] || usage
[ -f "$copy" ] || { echo "vorka try: no such file: $copy" >&2; exit 1; }
case "$windows" in
    xp) wine_version=winxp ;;
    10) wine_version=win10 ;;
    *) usage ;;
esac
copy=$(cd "$(dirname "$copy")" && pwd)/$(basename "$copy")
name=$(basename "$copy")

"$root/scripts/deps.sh"
bash "$root/tests/wine/make-template.sh" "$root/build/windows/wine-template"

source "$root/scripts/wine-prefix.sh"
source "$root/scripts/launcher-run.sh"
export VORKA_WINE_TEMPLATE="$root/build/windows/wine-template"
export VORKA_STANDIN="$root/build/windows/recording_standin.exe"
export VORKA_LAUNCHER=$copy

# The password is the text between the second and the third "$" of the name. The report shows it
# as asterisks where the launcher passes it on: in the name, at the end of the credential hint
# and after /pass:.
password="" before_password="" after_password=""
if [[ "$name" =~ ^([^$]*\$[^$]*\$)([^$]*)(\$.*)$ ]]; then
    before_password=${BASH_REMATCH[1]} password=${BASH_REMATCH[2]} after_password=${BASH_REMATCH[3]}
fi
hidden() { [ -n "$password" ] && [ -z "$show_password" ]; }
masked_name() {
    if hidden; then echo "$before_password********$after_password"; else echo "$name"; fi
}
masked_text() {
    if hidden && [[ "$1" == *"$password" ]]; then echo "${1%"$password"}********"; else echo "$1"; fi
}
masked_argument() {
    if hidden && [ "$1" == "/pass:$password" ]; then echo "/pass:********"; else echo "$1"; fi
}

launcher_prepare
trap 'kill "${virtual_screen_pid:-}" 2>/dev/null || true; launcher_cleanup' EXIT
wine_set_version "$wine_version"
# Wine's own desktop window draws the windows' frames and captions, as Windows does; a bare X
# screen without a window manager would show the boxes without them.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# Wine's processes started so far know no display: let them end, so that the desktop comes up
# on the virtual screen.
wineserver -w

# A virtual screen of its own, where the message boxes open as on the customer's desktop.
virtual_screen_start

box_log="$work/boxes.log"
export VORKA_BOX_LOG VORKA_BOX_RELEASE
VORKA_BOX_LOG=$(windows_path "$box_log")
VORKA_BOX_RELEASE=$(windows_path "$work/release-")
wine "$root/build/windows/box_reader.exe" >/dev/null 2>&1 &
await "the box reader" test -e "$box_log"

launcher_start "$name"
if [ -n "$screenshots" ]; then
    mkdir -p "$screenshots"
    rm -f "$screenshots"/box-*.png
fi
boxes_seen=0
while kill -0 "$launcher_pid" 2>/dev/null; do
    count=$(wc -l < "$box_log" 2>/dev/null || echo 0)
    while [ "$boxes_seen" -lt "$count" ]; do
        boxes_seen=$((boxes_seen + 1))
        IFS=$'\t' read -r _ text x y width height < <(sed -n "${boxes_seen}p" "$box_log")
        if [ -n "$screenshots" ] && [ "$(masked_text "$text")" == "$text" ]; then
            import -window root -crop "${width}x${height}+${x}+${y}" +repage "$screenshots/box-$boxes_seen.png"
        fi
        touch "$work/release-$boxes_seen"
    done
    sleep 0.2
done
launcher_wait

indent_lines() {  # shows \n and \r of a box's text as line breaks
    local text=${1//\\n\\r/$'\n'}
    text=${text//\\r\\n/$'\n'}
    text=${text//\\n/$'\n'}
    text=${text//\\r/$'\n'}
    sed "2,\$s/^/$2/" <<< "$text"
}

echo "Copy:             $(masked_name)"
echo "Windows:          $windows"
echo "Message boxes:"
if [ -s "$box_log" ]; then
    number=0
    while IFS=$'\t' read -r caption text _; do
        number=$((number + 1))
        echo "  [$caption]"
        echo "    $(indent_lines "$(masked_text "$text")" '    ')"
        if [ -f "$screenshots/box-$number.png" ]; then
            echo "    (picture: $screenshots/box-$number.png)"
        elif [ -n "$screenshots" ]; then
            echo "    (no picture: the box shows the password; add --show-password for one)"
        fi
    done < "$box_log"
else
    echo "  none"
fi
echo "Programs started:"
if [ -n "$run_records" ]; then
    while IFS=$'\t' read -r -a fields; do
        line="  ${fields[0]}"
        for argument in "${fields[@]:1}"; do
            argument=$(masked_argument "$argument")
            [[ "$argument" == *" "* ]] && argument="\"$argument\""
            line+=" $argument"
        done
        echo "$line"
    done <<< "$run_records"
else
    echo "  none"
fi
echo "Connection files:"
found=""
while IFS= read -r -d '' file; do
    found=1
    echo "  C:\\users\\$(basename "$(dirname "$desktop")")\\Desktop\\$(basename "$file") ($(stat -c %s "$file") bytes)"
    iconv -f CP1251 -t UTF-8 "$file" | tr -d '\r' | sed 's/^/    /'
    # Its signature, as the client checks it: over the file's signed settings, then the chain.
    "$root/build/native/vorka-rdp-sign" verify "$file" ${trust:+--trust "$trust"} | sed 's/^/  /' || true
done < <(find "$desktop" -maxdepth 1 -name '*.rdp' -print0 | sort -z)
[ -n "$found" ] || echo "  none"
echo "Exit code:        $run_status"
