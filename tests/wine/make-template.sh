#!/usr/bin/env bash
# Makes the template prefix that every Wine test copies, unless one for this Wine is there. One
# maker at a time; a maker stopped by INT, TERM or HUP stops Wine in the half-made prefix and
# removes it (one killed outright leaves it to the next maker, which removes it first).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"
template=$1
version=$(wine --version)
mkdir -p "$(dirname "$template")"
exec 9> "$template.lock"
flock 9
if [ "$(cat "$template/wine-version" 2>/dev/null)" != "$version" ]; then
    maker=""
    stop_maker() {
        [ -z "$maker" ] || kill -TERM "$maker" 2>/dev/null || true
        if [ -d "$template.partial/prefix" ]; then
            WINEPREFIX="$template.partial/prefix" TMPDIR="$template.partial/tmp" wineserver -k 2>/dev/null || true
        fi
        [ -z "$maker" ] || wait "$maker" 2>/dev/null || true
        # A template is whole once its Wine version is written: one the maker renamed into place
        # as the signal came is not.
        rm -rf "$template.partial"
        [ -f "$template/wine-version" ] || rm -rf "$template"
    }
    trap 'stop_maker; exit 130' INT
    trap 'stop_maker; exit 143' TERM
    trap 'stop_maker; exit 129' HUP
    # In the background, so that a signal is answered at once, not once wineboot has ended; under
    # the supervisor, so that every Wine process it started (the wineserver and the programs
    # wineboot starts leave their parents) has ended when it has.
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/supervisor.sh"
    supervisor=$(vorka_supervisor "$(dirname "${BASH_SOURCE[0]}")/../..")
    "$supervisor" -- \
        bash -c 'source "$1"; wine_make_template "$2"' make-template "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh" "$template" &
    maker=$!
    wait "$maker"
    maker=""
    trap - INT TERM HUP
    echo "$version" > "$template/wine-version"
fi
wine_remove_stale_runs
