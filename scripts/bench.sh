#!/usr/bin/env bash
# ./vorka bench: figures for the launcher under Wine, beside a variant that polls the client's
# exit code instead of waiting on its handle. A benchmark: it prints figures and judges nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Stopped by TERM, HUP, INT or the end of its caller, it stops everything it started with it
# (Wine and the programs it times).
source "$root/scripts/supervisor.sh"
vorka_supervise_self "$root" "${BASH_SOURCE[0]}" "$@"
# The build in force that ./vorka holds for this run: its programs, never the build folders'.
build=${VORKA_BUILD_IN_FORCE:-$root/build/current}
source "$root/scripts/wine-prefix.sh"
source "$root/scripts/launcher-run.sh"

client_seconds=10
startup_runs=${VORKA_BENCH_RUNS:-5}
ticks_per_second=$(getconf CLK_TCK)

bash "$root/tests/wine/make-template.sh" "$root/build/wine-template"
export VORKA_WINE_TEMPLATE="$root/build/wine-template" VORKA_STANDIN="$build/recording_standin.exe"
launcher_prepare
wine_install_system_program "$build/bench_client_clock.exe" mstsc.exe
clock="$work/client-started"
export VORKA_CLIENT_CLOCK VORKA_CLIENT_SECONDS
VORKA_CLIENT_CLOCK=$(windows_path "$clock")

now_us() { date +%s%6N; }
# Processor time (user + system) of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# The wineserver of the bench's own prefix: it works in a folder named after the prefix's device
# and inode, so another Wine on the machine is not counted.
wineserver_ticks() {
    local pid total=0 own
    own=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    for pid in $(pgrep -x 'wineserver|wineserver64' || true); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$own" ]] && total=$((total + $(cpu_ticks "$pid")))
    done
    echo "$total"
}
seconds() { LC_ALL=C awk -v t="$1" -v d="$2" 'BEGIN { printf "%.2f", t / d }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Starts EXE as a customer's copy; sets pid and start (microseconds).
start_copy() {
    rm -f "$clock"
    cp "$1" "$downloads/VORKA_8\$bench\$bench\$.exe"
    start=$(now_us)
    (cd "$downloads" && exec wine "VORKA_8\$bench\$bench\$.exe" >/dev/null 2>&1) &
    pid=$!
}
await_client() {
    until [ -s "$clock" ]; do sleep 0.01; done
}

# Microseconds from the start of EXE to the start of the client, the median of several runs.
startup_us() {
    local run
    VORKA_CLIENT_SECONDS=0
    for run in $(seq "$startup_runs"); do
        start_copy "$1"
        await_client
        echo $(($(tr -d "\r" < "$clock") - start))
        wait "$pid" || true
        wineserver -w
    done | median
}

# While the client runs: the launcher's processor time, the wineserver's, and the launcher's
# peak resident memory in KiB.
while_client_runs() {
    VORKA_CLIENT_SECONDS=$client_seconds
    start_copy "$1"
    await_client
    local launcher0 server0 launcher1 server1 peak
    launcher0=$(cpu_ticks "$pid") server0=$(wineserver_ticks)
    sleep $((client_seconds - 1))
    launcher1=$(cpu_ticks "$pid") server1=$(wineserver_ticks)
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
    wait "$pid" || true
    wineserver -w
    echo "$((launcher1 - launcher0)) $((server1 - server0)) $peak"
}

# A signed launcher is measured as its unsigned image, like the programs it is compared with.
launcher="$build/vorka-launcher.exe"
[ ! -f "$build/vorka-launcher-unsigned.exe" ] || launcher="$build/vorka-launcher-unsigned.exe"
polling="$build/vorka-launcher-polling.exe"
window=$((client_seconds - 1))

echo "Measuring under $(wine --version) (${window} s of a ${client_seconds} s client session, $startup_runs starts each)"
row() { printf '  %-54s %s\n' "$1" "$2"; }
read -r cpu server peak < <(while_client_runs "$launcher")
row "launcher: processor time, ${window} s of client" "$(seconds "$cpu" "$ticks_per_second") s"
row "launcher: processor time of the wineserver" "$(seconds "$server" "$ticks_per_second") s"
row "launcher: peak memory (resident)" "$(seconds "$peak" 1024) MiB"
read -r polling_cpu polling_server polling_peak < <(while_client_runs "$polling")
row "polling variant: processor time, ${window} s of client" "$(seconds "$polling_cpu" "$ticks_per_second") s"
row "polling variant: processor time of the wineserver" "$(seconds "$polling_server" "$ticks_per_second") s"
row "polling variant: peak memory (resident)" "$(seconds "$polling_peak" 1024) MiB"
startup=$(startup_us "$launcher")
row "launcher: start to start of the client" "$(seconds "$startup" 1000000) s"
polling_startup=$(startup_us "$polling")
row "polling variant: start to start of the client" "$(seconds "$polling_startup" 1000000) s"
baseline=$(startup_us "$build/bench_start_client.exe")
row "baseline (starts the client only)" "$(seconds "$baseline" 1000000) s"
limit=$(startup_us "$build/bench_register_then_start_client.exe")
row "limit (the credential stored, then the client)" "$(seconds "$limit" 1000000) s"

printf '\n%-58s %16s %16s\n' "" "launcher" "polling variant"
printf '%-58s %14s s %14s s\n' "processor time of the launcher, ${window} s of client" \
    "$(seconds "$cpu" "$ticks_per_second")" "$(seconds "$polling_cpu" "$ticks_per_second")"
printf '%-58s %14s s %14s s\n' "processor time of its wineserver, same ${window} s" \
    "$(seconds "$server" "$ticks_per_second")" "$(seconds "$polling_server" "$ticks_per_second")"
printf '%-58s %14s s %14s s\n' "start of the launcher to start of the client" \
    "$(seconds "$startup" 1000000)" "$(seconds "$polling_startup" 1000000)"
printf '%-58s %16s %16s\n' "  the same, over the limit (the same work, nothing else)" \
    "$(seconds "$startup" "$limit")x" "$(seconds "$polling_startup" "$limit")x"
printf '%-58s %16s %16s\n' "  the same, over a program that only starts the client" \
    "$(seconds "$startup" "$baseline")x" "$(seconds "$polling_startup" "$baseline")x"
printf '%-58s %12s MiB %12s MiB\n' "peak memory of the launcher (resident)" \
    "$(seconds "$peak" 1024)" "$(seconds "$polling_peak" 1024)"
printf '%-58s %16s %16s\n' "size of the exe, unsigned (bytes)" "$(stat -c %s "$launcher")" "$(stat -c %s "$polling")"
[ "$launcher" == "$build/vorka-launcher.exe" ] ||
    printf '%-58s %16s\n' "size of the exe, signed (bytes)" "$(stat -c %s "$build/vorka-launcher.exe")"

# The provider's side: a renewal reaching a thousand customers' copies of an earlier build (the
# current one with another version in its build record).
copies="$work/reissue"
mkdir -p "$copies"
python3 - "$build/vorka-launcher.exe" "$work/earlier.exe" <<'EARLIER'
import sys
exe = open(sys.argv[1], "rb").read()
at = exe.index(b"\nversion=") + len(b"\nversion=")
open(sys.argv[2], "wb").write(exe[:at] + b"0" + exe[at + 1:])
EARLIER
for i in $(seq 1000); do cp "$work/earlier.exe" "$copies/VORKA_8\$user$i\$password$i\$.exe"; done
start=$(now_us)
"$build/vorka-provider" reissue --force --launcher "$build/vorka-launcher.exe" "$copies" > /dev/null
printf '%-58s %14s s\n' "./vorka reissue over 1000 copies of an earlier build" "$(seconds $(($(now_us) - start)) 1000000)"

# The trust helper's /add over a policy of 80,000 entries, its decisions run natively.
printf '%-58s %14s s\n' "vorka-trust.exe /add over a policy of 80,000 entries" "$("$build/vorka-trust-list-bench")"

# A command with nothing to build writes its output and nothing else: what ./vorka issue of one
# copy writes to files (its process tree's write_bytes, less what was removed before it reached
# the disk: the build's passing files), beside the copy's own size.
issued="$work/issued"
read -r written cancelled < <(bash -c '"$@" > /dev/null 2>&1 || exit 1
    awk "/^write_bytes:/ { w = \$2 } /^cancelled_write_bytes:/ { c = \$2 } END { print w, c }" /proc/$$/io' measure \
    "$root/vorka" issue VORKA_8 bench password --out "$issued")
printf '%-58s %16s\n' "bytes ./vorka issue with nothing to build leaves written" "$((written - cancelled))"
printf '%-58s %16s\n' "  the copy it issues (bytes)" "$(stat -c %s "$issued"/*.exe)"
printf '%-58s %16s\n' "  written and removed again (bytes)" "$cancelled"
