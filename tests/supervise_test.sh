#!/usr/bin/env bash
# The supervisor (scripts/supervise.cpp): what a command starts ends with it, also what escapes its
# process group (setsid) or its parent (a daemon's double fork), whether the command ends, reaches its limit or
# is stopped by a signal; its status comes back (128 + N for a signal N); and the command itself
# ends when the supervisor is killed outright.
# Usage: supervise_test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/supervisor.sh"
supervise=$(vorka_supervisor "$(dirname "${BASH_SOURCE[0]}")/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A command that leaves three processes behind, each noting its pid, then sleeps SECONDS.
cat > "$work/leaver.sh" <<'LEAVER'
sleep 600 & echo $! > "$1/background"
setsid bash -c 'echo $$ > "$1/session"; exec sleep 600' _ "$1" &
( ( echo $BASHPID > "$1/daemon"; exec sleep 600 ) & )
until [ -s "$1/background" ] && [ -s "$1/session" ] && [ -s "$1/daemon" ]; do sleep 0.05; done
sleep "$2"
exit 3
LEAVER
left_running() {  # CASE
    local name pid
    for name in background session daemon; do
        pid=$(cat "$work/$name" 2>/dev/null || true)
        [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null || { fail "$1: the $name process still runs"; kill -9 "$pid"; }
    done
    rm -f "$work/background" "$work/session" "$work/daemon"
}

status=0
"$supervise" -- bash "$work/leaver.sh" "$work" 0 || status=$?
[ $status -eq 3 ] || fail "the command's status: $status"
left_running "the command ended"

status=0
"$supervise" --limit 2 --name leaver -- bash "$work/leaver.sh" "$work" 600 2> "$work/limit.log" || status=$?
[ $status -eq 124 ] || fail "the limit's status: $status"
grep -qx 'supervise: leaver did not end within 2 s: stopped' "$work/limit.log" || fail "the limit's message: $(cat "$work/limit.log")"
left_running "the limit"

"$supervise" -- bash "$work/leaver.sh" "$work" 600 &
supervisor=$!
until [ -s "$work/daemon" ]; do sleep 0.05; done
kill -TERM "$supervisor"
status=0
wait "$supervisor" || status=$?
[ $status -eq 143 ] || fail "TERM's status: $status"
left_running "TERM"

"$supervise" -- sleep 600 &
supervisor=$!
until command=$(pgrep -P "$supervisor" -x sleep); do sleep 0.05; done
kill -KILL "$supervisor"
wait "$supervisor" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$command" 2>/dev/null || break; sleep 0.05; done
kill -0 "$command" 2>/dev/null && { fail "the command outlives its supervisor killed outright"; kill -9 "$command"; }

[ $failures -eq 0 ] || exit 1
echo "ok: what a command starts ends with it, however it ends"
