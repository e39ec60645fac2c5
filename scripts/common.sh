# Build and test steps of ./vorka; sourced by it, with $root set to the repository.

# Debian's python3, which ./vorka deps installs, for the programs ./vorka starts: a python3 earlier on
# PATH may be a wrapper script (a version manager's shim) that costs a few tenths of a second and
# starts the interpreter in a process of its own, out of reach of a signal to ./vorka. Our scripts
# use the standard library alone and start with -S, without the site packages' setup: a tenth
# less at each of the hundreds of starts of a build or a test run.
if [ -x /usr/bin/python3 ]; then vorka_python=/usr/bin/python3; else vorka_python=python3; fi

jobs=$(nproc 2>/dev/null || echo 2)

source "$root/scripts/supervisor.sh"

vorka_deps() {
    "$root/scripts/deps.sh"
}

# The lines of a failed step that name its cause: ./vorka build's own refusals, the signers'
# errors and warnings (vorka-rdp-sign, sign.sh with osslsigncode's line), each once (both exes
# are signed at the same time, and fail alike); all of the output when it has none (a
# compiler's error in the sources).
show_refusal() {
    local causes
    causes=$(grep -E '^(vorka build|error|warning): |^  osslsigncode: ' <<< "$1" | awk '!seen[$0]++' || true)
    if [ -n "$causes" ]; then printf '%s\n' "$causes" >&2; else cat <<< "$1" >&2; fi
}

# The keys' passwords or the tokens' PINs are for the build's signers alone: this shell keeps them,
# out of the environment of every program it starts (the package install, cmake, Ninja, the
# compilers, Wine, the tests, the provider's tool); ./vorka hands them to the build's program
# (scripts/build_state), which hands them to its signing steps alone.
export -n VORKA_SIGN_KEY_PASSWORD VORKA_RDP_SIGN_KEY_PASSWORD

# "pid N, started at T": the process that holds the lock on FILE, as the kernel lists it in
# /proc/locks; "another process" when it cannot be told.
vorka_lock_holder() {
    local inode pid started
    inode=$(stat -c %i "$1" 2>/dev/null) &&
        pid=$(awk -v inode="$inode" '$2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) { print $5; exit } }' /proc/locks) &&
        [ -n "$pid" ] && started=$(ps -o lstart= -p "$pid" 2>/dev/null) && [ -n "$started" ] ||
        { echo "another process"; return 0; }
    echo "pid $pid, started at $(date -d "$started" '+%Y-%m-%d %H:%M:%S')"
}

# Builds the tests' own configuration, in their own folders (the presets test-native and
# test-windows, in build/test-native and build/test-windows: placeholder servers, unsigned), and
# runs every test, the native ones and those under Wine at once (scripts/test.sh); ends with the
# counts of both.
# Neither the build nor the tests read or change the provider's settings, build folders, build in
# force, key, token or dist/: the key's password or the token's PIN is passed to none of them, and
# the tests that sign make their own throw-away certificates, keys and tokens. "-R REGEX" runs
# only the tests whose names match. One run at a time: the lock is held by flock itself, never
# by a program of the run (-o), so that one a killed run left running cannot hold up the next.
# flock runs under the supervisor, which ends with this shell (kill -9 included), and the run
# with it.
vorka_test() {
    if [ $# -gt 0 ] && { [ $# -ne 2 ] || [ "$1" != -R ]; }; then echo "usage: ./vorka test [-R REGEX]" >&2; return 2; fi
    vorka_deps || return 1
    cd "$root"
    mkdir -p build
    local status=0 supervisor
    supervisor=$(vorka_supervisor "$root") || return 1
    local run=(bash "$root/scripts/test.sh" "$@")
    "$supervisor" -- flock -o -n -E 75 build/test.lock "${run[@]}" || status=$?
    if [ $status -eq 75 ]; then
        echo "vorka test: waiting for the test run of $(vorka_lock_holder build/test.lock)" >&2
        status=0
        "$supervisor" -- flock -o build/test.lock "${run[@]}" || status=$?
    fi
    return $status
}
