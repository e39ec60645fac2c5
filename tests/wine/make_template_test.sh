#!/usr/bin/env bash
# The template prefix's maker stopped by TERM or HUP while Wine sets the prefix up leaves nothing
# behind: no half-made prefix (some 700 MB) and no Wine process in it; the next maker makes a whole
# one.
# Usage: make_template_test.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
maker=$(dirname "${BASH_SOURCE[0]}")/make-template.sh

for signal in TERM HUP; do
    template="$work/$signal/wine-template"
    bash "$maker" "$template" > /dev/null 2>&1 &
    pid=$!
    # Stopped once Wine has begun writing the prefix.
    for _ in $(seq 300); do [ ! -d "$template.partial/prefix/drive_c" ] || break; sleep 0.05; done
    [ -d "$template.partial/prefix/drive_c" ] || fail "$signal: the prefix was never begun"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -ne 0 ] || fail "$signal: the stopped maker says it made the template"
    left=$(cd "$work/$signal" && ls -A | grep -vx 'wine-template.lock' || true)
    [ -z "$left" ] || fail "$signal: left behind: $left ($(du -sh "$work/$signal" | cut -f1))"
    # Each Wine process in the prefix holds a file under it open.
    holders=$(find /proc/[0-9]*/fd -lname "$work/$signal/*" 2>/dev/null | cut -d/ -f3 | sort -u | tr '\n' ' ' || true)
    [ -z "$holders" ] || fail "$signal: processes still hold the removed prefix: $holders"
done
bash "$maker" "$work/TERM/wine-template" > /dev/null 2>&1 || fail "the next maker"
[ -f "$work/TERM/wine-template/wine-version" ] && [ ! -e "$work/TERM/wine-template.partial" ] || fail "the next maker made no whole template"

[ $failures -eq 0 ] || exit 1
echo "ok: a stopped template maker leaves nothing behind"
