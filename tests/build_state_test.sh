#!/usr/bin/env bash
# ./vorka's build in force, over a stand-in for cmake that configures and builds in a moment (or
# slowly, or failing, as the test asks) and makes stand-ins of the provider's tool and the
# launcher that say which build they are of. What the commands read (issue, profiles, inspect,
# try, bench and dist/) is the last good build's after a build that fails or is stopped at any
# moment by a signal to its process group, by TERM or HUP to ./vorka alone (the build stops, and
# nothing changes later), or by a closed pipe; with the Windows build folder a link to another
# disk; with a file in build/ owned by another user; on a small file system, where a command
# with nothing to build writes nothing but its output; and a command that runs while builds put
# others in force reads one build throughout, whose folder goes only after it ended. A program
# that has dist/vorka-launcher.exe open
# while a build replaces it keeps reading whole bytes, and the signing password reaches the
# build and no program that only reads it. A build stopped by INT, TERM, HUP or kill -9 of ./vorka
# stops with all it started, says so and ends with 128 + the signal; so do try and bench; a step
# file of an earlier version stops no unrelated group; a waiting build says whom it waits for; a
# missing .readers fails at once; an unfinished configuration is configured again; a build whose
# record names another server is refused; a disk that fills mid-build is named.
# Usage: build_state_test.sh SOURCE_DIR PART   (PART: failures, signing_checks, random_signals, signals, readers;
# each starts from a good build of its own, and they run at once)
set -euo pipefail
# A step that fails outside a check ends the test: it says which.
trap 'failed_with=$?; [[ $- != *e* ]] || echo "FAIL: line $LINENO: $BASH_COMMAND (exit status $failed_with)" >&2' ERR
source_dir=$1
part=$2
in_part() { [ "$part" == "$1" ]; }
# In the system's temporary folder, not the suite's (which is root's alone): the fixture of another
# user's clone lives below. It holds the scripts and stand-ins only.
work=$(mktemp -d -p /tmp)
chmod 755 "$work"
cleanup() {
    ! mountpoint -q "$work/small" 2>/dev/null || umount "$work/small"
    ! mountpoint -q "$work/full" 2>/dev/null || umount "$work/full"
    rm -rf "$work"
}
trap cleanup EXIT
# Stopped by its supervisor (its limit, a killed suite), it still removes its folder.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# The stand-in cmake: "--preset P -DNAME=VALUE..." stores the settings in build/P/CMakeCache.txt;
# "--preset P --fresh ..." begins from no cache. Called as ninja (a link to it), in a build folder,
# it fails without the build.ninja of a finished configuration, notes that it began, takes
# $STANDIN_DELAY seconds, notes that it ended,
# fails for a host that begins with "fail", and leaves the programs: the native build a
# provider's tool that names its build's host, the Windows build the launcher, the trust helper
# and the signing summary, and $STANDIN_OBJECT_BYTES of objects.
cat > "$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
# The folder of the preset NAME: build/native, build/windows, build/aside-native, build/aside-windows.
folder() { if [[ "$1" == *-aside ]]; then echo "build/aside-${1%-aside}"; else echo "build/$1"; fi; }
[ "${0##*/}" != ninja ] || set -- --build
case "$1" in
    --preset)
        cache=$(folder "$2")/CMakeCache.txt
        shift 2
        mkdir -p "${cache%/*}"
        # As CMake, --fresh begins with no cache.
        if [ "${1:-}" == --fresh ]; then rm -f "$cache"; shift; fi
        touch "$cache"
        # As CMake, a folder another generator configured is refused, and Ninja is noted.
        if grep -q '^CMAKE_GENERATOR:' "$cache" && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
            echo "CMake Error: Error: generator : Ninja" >&2
            echo "Does not match the generator used previously: $(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")" >&2
            exit 1
        fi
        grep -q '^CMAKE_GENERATOR:' "$cache" || echo "CMAKE_GENERATOR:INTERNAL=Ninja" >> "$cache"
        for setting in "$@"; do
            case "$setting" in
                -U*) sed -i "/^${setting#-U}:/d" "$cache" ;;
                *) name=${setting#-D} name=${name%%=*}
                   sed -i "/^$name:/d" "$cache"
                   echo "$name:STRING=${setting#*=}" >> "$cache" ;;
            esac
        done
        # A configuration that does not finish (a full disk, a stopped build) leaves its cache
        # without the build files.
        [ -z "${STANDIN_CONFIGURE_FAILS:-}" ] || { echo "CMake Error: the configuration stops" >&2; exit 1; }
        touch "${cache%/*}/build.ninja" ;;
    --build)
        dir=$PWD
        [ -f "$dir/build.ninja" ] || { echo "ninja: error: loading 'build.ninja': No such file or directory"; exit 1; }
        touch "$STANDIN_LOG.building"
        # (The passwords' folder for the signing steps: tests/signing_passwords_test.sh.)
        [ "$(cat "${VORKA_SIGNING_PASSWORDS:-/nonexistent}/VORKA_SIGN_KEY_PASSWORD" 2>/dev/null)" != s3cret-PIN ] ||
            touch "$STANDIN_LOG.signers-have-the-password"
        sleep "${STANDIN_DELAY:-0}"
        touch "$STANDIN_LOG.built"
        host=$(sed -n 's/^VORKA_HOST_UA:STRING=//p' "$dir/CMakeCache.txt")
        [ -z "${STANDIN_OBJECT_BYTES:-}" ] || [ -f "$dir/objects.o" ] || head -c "$STANDIN_OBJECT_BYTES" /dev/zero > "$dir/objects.o"
        if [[ "$host" == fail* ]]; then echo "error: the build of $host fails"; exit 1; fi
        # The disk fills while it builds: what is left goes to $STANDIN_FILLER.
        if [[ "$host" == fill* ]]; then
            fallocate -l $(( $(df --output=avail -k "$dir" | tail -n1) * 1024 )) "$STANDIN_FILLER" || true
            echo "/usr/bin/ld: final link failed: the output file cannot be written"
            exit 1
        fi
        if [[ "${dir##*/}" == *native ]]; then
            sed "s/@HOST@/$host/" "$STANDIN_PROVIDER" > "$dir/vorka-provider"
            chmod +x "$dir/vorka-provider"
        else
            printf 'launcher of %s' "$host" > "$dir/vorka-launcher.exe"
            printf 'trust of %s' "$host" > "$dir/vorka-trust.exe"
            printf 'signing of %s' "$host" > "$dir/connection-file-signing.txt"
            # The build record names the server built in; another one for "stale" hosts.
            record_host=$host
            [[ "$host" != stale* ]] || record_host=earlier.example.net
            printf 'host.ServerUa=%s\nconnection_files=unsigned\n' "$record_host" > "$dir/build-record.txt"
        fi ;;
    *) ;;  # the settings check (-P cmake/CheckSettings.cmake)
esac
STANDIN
# The stand-in provider's tool: says which build it is of and which launcher it was given.
cat > "$work/provider.in" <<'STANDIN'
#!/bin/sh
[ -z "${STANDIN_LOG:-}" ] || env > "$STANDIN_LOG.env.vorka-provider"
case "$1" in
    issue) launcher=$3 out=$5
           shift 5
           [ "${4:-}" != --out ] || out=$5
           cp "$launcher" "$out/$1\$$2\$$3\$.exe" && echo "issue: provider of @HOST@, $(cat "$launcher")" ;;
    inspect) echo "inspect: provider of @HOST@, $(cat "$3")" ;;
    profiles) echo "profiles: provider of @HOST@, $(cat "$3")" ;;
esac
STANDIN
# try and bench, as far as they read the build: the build in force ./vorka holds for them. With
# STANDIN_HOLD set, each notes that folder in $STANDIN_HOLD.folder and reads it only once
# $STANDIN_HOLD.release exists.
cat > "$work/reader.sh" <<'STANDIN'
#!/bin/sh
[ -z "${STANDIN_LOG:-}" ] || env > "$STANDIN_LOG.env.${0##*/}"
if [ -n "${STANDIN_HOLD:-}" ]; then
    echo "$VORKA_BUILD_IN_FORCE" > "$STANDIN_HOLD.folder"
    while [ ! -e "$STANDIN_HOLD.release" ]; do sleep 0.05; done
fi
# With STANDIN_HOLD_PROGRAMS set: two programs started, one in a session of its own, as Wine's
# server and Xvfb are, and waited for.
if [ -n "${STANDIN_HOLD_PROGRAMS:-}" ]; then
    sleep 300 &
    echo $! > "$STANDIN_LOG.held"
    setsid sleep 300 &
    echo $! >> "$STANDIN_LOG.held"
    wait
fi
echo "${0##*/}: $(sed -n 's/.*provider of \([^,]*\),.*/provider of \1/p' "$VORKA_BUILD_IN_FORCE/vorka-provider" | head -n1), $(cat "$VORKA_BUILD_IN_FORCE/vorka-launcher.exe")"
STANDIN
chmod +x "$work/bin/cmake" "$work/reader.sh"
ln -s cmake "$work/bin/ninja"
export PATH="$work/bin:$PATH" STANDIN_LOG="$work/standin.log" STANDIN_PROVIDER="$work/provider.in"
export STANDIN_PACKAGES_LOG="$work/packages.log"

# make_root DIR: a clone of the provider's scripts, with the stand-ins of try and bench.
make_root() {
    mkdir -p "$1/scripts" "$1/cmake"
    cp "$source_dir/vorka" "$1/"
    cp "$source_dir/scripts/common.sh" "$1/scripts/"
    cp -r "$source_dir/scripts/build_state" "$source_dir/scripts/supervise.cpp" "$source_dir/scripts/supervisor.sh" "$1/scripts/"
    cp "$source_dir/cmake/Settings.cmake" "$1/cmake/"
    # The package check: notes each run (where it may: another user's clone cannot), and fails when told to.
    printf '#!/bin/sh\n{ echo checked >> "$STANDIN_PACKAGES_LOG"; } 2>/dev/null\nexit "${STANDIN_PACKAGES_STATUS:-0}"\n' > "$1/scripts/deps.sh"
    cp "$work/reader.sh" "$1/scripts/try.sh"
    cp "$work/reader.sh" "$1/scripts/bench.sh"
    chmod +x "$1/scripts/deps.sh"
}
root="$work/root"
make_root "$root"

# vorka ARGS...: ./vorka in ROOT (the root above unless set), from its folder.
vorka() { (cd "${ROOT:-$root}" && ./vorka "$@"); }
# What the commands read, by what they say: issue, profiles, inspect, try and bench, and dist/.
observe() {
    (cd "${ROOT:-$root}" && rm -rf copies && mkdir copies &&
     ./vorka issue VORKA_8 ivanov pw --out copies && cat copies/*.exe && echo &&
     ./vorka profiles && ./vorka inspect copies/* && ./vorka try && ./vorka bench &&
     cat dist/vorka-launcher.exe dist/vorka-trust.exe) 2>&1
}
# fail_unless_good CASE: the commands read the good build.
fail_unless_good() {
    local now
    now=$(observe)
    [ "$now" == "$good" ] || fail "$1:"$'\n'"$(diff <(echo "$good") <(echo "$now"))"
}

vorka build -DVORKA_HOST_UA=good.example.net > /dev/null || fail "the good build"
good=$(observe)
[[ "$good" == "issue: provider of good.example.net, launcher of good.example.net"*"bench.sh: provider of good.example.net, launcher of good.example.net"*"trust of good.example.net" ]] ||
    fail "the good build: $good"

if in_part failures; then
# A failed build changes nothing; the next command without settings builds the good ones.
if vorka build -DVORKA_HOST_UA=fail.example.net > /dev/null 2>&1; then fail "the failing build builds"; fi
fail_unless_good "a failed build"

# A clone whose first build fails: the next build takes the defaults, not the failed settings.
fresh="$work/fresh"
make_root "$fresh"
if ROOT=$fresh vorka build -DVORKA_HOST_UA=fail.example.net > /dev/null 2>&1; then fail "the failing first build builds"; fi
ROOT=$fresh vorka build > /dev/null 2>&1 || fail "the build after a failed first one"
[ "$(cat "$fresh/dist/vorka-launcher.exe" 2>&1)" == "launcher of " ] || fail "the build after a failed first one takes its settings"

fi

if in_part random_signals; then
# Stopped at random moments, by each signal, to the whole command as a terminal stops it.
for round in $(seq 12); do
    signal=$(shuf -n1 -e INT TERM HUP KILL)
    delay=$(shuf -n1 -e 0 0.05 0.1 0.2 0.3 0.5 0.7)
    STANDIN_DELAY=0.3 setsid bash -c 'cd "$1" && exec ./vorka build -DVORKA_HOST_UA="$2"' vorka "$root" \
        "stopped-$round.example.net" > /dev/null 2>&1 &
    group=$!
    sleep "$delay"
    kill -"$signal" -- -"$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    now=$(observe)
    if [ "$now" != "$good" ] && [[ "$now" != *"stopped-$round.example.net"* ]]; then
        fail "round $round ($signal after ${delay}s): neither the good build nor the new one"$'\n'"$now"
    fi
    vorka build -DVORKA_HOST_UA=good.example.net > /dev/null 2>&1 || fail "round $round: the good build again"
done
fail_unless_good "after the signals"

fi

if in_part signals; then
# Stopped by a signal to ./vorka's own process while it builds, kill -9 included (TERM and HUP as
# from kill or a closed terminal, INT as Ctrl-C sends it to the whole group): the build stops with
# everything it started, and nothing changes later; it says so, and ends with 128 + the signal.
for signal in TERM HUP INT KILL; do
    rm -f "$STANDIN_LOG.building" "$STANDIN_LOG.built"
    STANDIN_DELAY=1 setsid bash -c 'cd "$1" && exec ./vorka build -DVORKA_HOST_UA=stopped.example.net' vorka "$root" \
        > /dev/null 2> "$work/stopped.log" &
    vorka_pid=$!
    for _ in $(seq 600); do [ ! -e "$STANDIN_LOG.building" ] || break; sleep 0.05; done
    if [ "$signal" == INT ]; then kill -INT -- -"$vorka_pid"; else kill -"$signal" "$vorka_pid"; fi
    status=0
    wait "$vorka_pid" 2>/dev/null || status=$?
    sleep 1.5
    [ ! -e "$STANDIN_LOG.built" ] || fail "$signal to ./vorka: its build goes on"
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$signal to ./vorka: exit status $status"
    [ "$signal" == KILL ] || grep -qx "vorka build: stopped by SIG$signal: nothing was changed; the build in force stays, in dist/ too" "$work/stopped.log" ||
        fail "$signal to ./vorka: the build does not say it was stopped: $(cat "$work/stopped.log")"
    fail_unless_good "$signal to ./vorka"
done

# try and bench stopped by TERM, or by the end of ./vorka (kill -9): everything they started ends.
for signal in TERM KILL; do
    rm -f "$STANDIN_LOG.held"
    (cd "$root" && STANDIN_HOLD_PROGRAMS=1 exec ./vorka try > /dev/null 2>&1) &
    vorka_pid=$!
    for _ in $(seq 600); do [ "$(cat "$STANDIN_LOG.held" 2>/dev/null | wc -l)" == 2 ] && break; sleep 0.05; done
    kill -"$signal" "$vorka_pid"
    wait "$vorka_pid" 2>/dev/null || true
    # Two minutes at most, as the other waits here: on a machine loaded many times over, the
    # supervisor's TERM, then KILL, can take that long to go round.
    # (Its state is read once a look: a zombie may be collected between two reads.)
    ended() { local state; state=$(ps -o stat= -p "$1" || true); [[ -z "$state" || "$state" == Z* ]]; }
    for pid in $(cat "$STANDIN_LOG.held"); do
        for _ in $(seq 2400); do ended "$pid" && break; sleep 0.05; done
        ended "$pid" || { fail "$signal to ./vorka try: a program it started runs on"; kill "$pid"; }
    done
done

# A build in force that a command reads while a build puts another in force goes when that
# command ends, removed by it.
rm -f "$STANDIN_LOG.held"
(cd "$root" && STANDIN_HOLD_PROGRAMS=1 exec ./vorka try > /dev/null 2>&1) &
reader_pid=$!
for _ in $(seq 600); do [ "$(cat "$STANDIN_LOG.held" 2>/dev/null | wc -l)" == 2 ] && break; sleep 0.05; done
read_folder=$(readlink -f "$root/build/current")
vorka build -DVORKA_HOST_UA=next.example.net > /dev/null || fail "the build beside a reader"
[ -d "$read_folder" ] || fail "the build in force that a command reads was removed"
kill -TERM "$reader_pid"
wait "$reader_pid" 2>/dev/null || true
[ ! -e "$read_folder" ] || fail "the folder a command read stays after it ended: $(ls "$root/build/published")"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null

# A step file of an earlier version, naming a process group that is now another's: nothing stops it.
setsid sleep 300 &
unrelated=$!
echo "$unrelated" > "$root/build/build.step"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null 2>&1 || fail "the build beside a stale step file"
kill -0 "$unrelated" 2>/dev/null || fail "a stale build/build.step stops an unrelated process group"
kill "$unrelated" 2>/dev/null || true

# What holds build/step.lock in the group of whoever started the build (a step's supervisor
# outlives a build killed outright for a moment, in the group of the shell that started it): it
# is stopped alone, never its group, this test's own. (Run in a group of its own, so that a
# build that stops the group stops only it.)
setsid bash -c 'flock -x "$1" sleep 300 & holder=$!
    for _ in $(seq 600); do [ "$(awk "\$2 == \"FLOCK\"" /proc/locks | grep -c " $holder ")" -gt 0 ] && break; sleep 0.05; done
    (cd "$2" && ./vorka build -DVORKA_HOST_UA=good.example.net) > /dev/null 2>&1 || exit 3
    ! kill -0 "$holder" 2>/dev/null || exit 4
    echo survived' group "$root/build/step.lock" "$root" > "$work/group.log" 2>&1 || true
[ "$(tail -n1 "$work/group.log")" == survived ] || fail "a build stops the group of a holder of build/step.lock that leads none: $(cat "$work/group.log")"

fi

if in_part failures; then
# A build that waits for another says so once, naming it.
rm -f "$STANDIN_LOG.building"
touch "$root/build/windows/CMakeCache.txt"  # something for the first build to do
(cd "$root" && STANDIN_DELAY=2 exec ./vorka build > /dev/null 2>&1) &
first=$!
for _ in $(seq 600); do [ ! -e "$STANDIN_LOG.building" ] || break; sleep 0.05; done
vorka build > /dev/null 2> "$work/waiting.log" || fail "the build after another: $(cat "$work/waiting.log")"
wait "$first" || fail "the first of two builds"
[ "$(grep -c '^vorka: waiting' "$work/waiting.log")" -eq 1 ] &&
    grep -qE "^vorka: waiting for the build of pid $first, started at [0-9-]+ [0-9:]+$" "$work/waiting.log" ||
    fail "the waiting build does not say once whom it waits for: $(cat "$work/waiting.log")"

# The build in force's .readers gone: a command fails at once, naming it.
readers=$(readlink -f "$root/build/current")/.readers
mv "$readers" "$readers.away"
status=0
timeout 120 bash -c 'cd "$1" && ./vorka profiles' vorka "$root" > /dev/null 2> "$work/readers.log" || status=$?
[ "$status" -eq 1 ] && grep -qF "$readers" "$work/readers.log" ||
    fail "a command without the build in force's .readers: status $status: $(cat "$work/readers.log")"
mv "$readers.away" "$readers"

fi

if in_part signing_checks; then
# Signing settings that cannot sign are refused before anything is built (the stand-in never
# starts building), with exit status 2, each on one line that names the setting, the file and the
# cause; the build in force stays. openssl, which checks them, is given no password on its command
# line or in its environment. Settings that can sign pass the check, and the build goes on.
certificates="$work/certificates"
mkdir -p "$certificates" "$work/openssl-spy"
(
    source "$source_dir/tests/signing/test_certificates.sh"
    make_root_and_intermediate "$certificates"
    make_leaf "$certificates" good
    make_leaf "$certificates" other
    make_leaf "$certificates" expired 20250101000000Z 20250201000000Z
    make_leaf "$certificates" future 20990101000000Z 20990201000000Z
    make_leaf "$certificates" tls "" "" serverAuth
    make_leaf "$certificates" no-usage "" "" none
    make_leaf "$certificates" elliptic "" "" codeSigning ec
    openssl pkey -in "$certificates/good.key" -aes256 -passout pass:key-password-4711 -out "$certificates/encrypted.key"
) > /dev/null
cat > "$work/openssl-spy/openssl" <<'SPY'
#!/bin/sh
{ echo "$*"; env; } >> "$OPENSSL_SPY_LOG"
exec /usr/bin/openssl "$@"
SPY
chmod +x "$work/openssl-spy/openssl"
c=$certificates
publisher="CN=VORKA Test Publisher"
no_rdp_usage="has no extended key usage that the Remote Desktop client accepts for connection files (server authentication 1.3.6.1.5.5.7.3.1, code signing 1.3.6.1.5.5.7.3.3, or 1.3.6.1.4.1.311.54.1.1)"
# CASE|PASSWORD|SETTINGS (;-separated)|THE REFUSAL ("" for none: the build goes on)
while IFS='|' read -r case password settings expected; do
    IFS=';' read -r -a given <<< "$settings"
    rm -f "$STANDIN_LOG.building" "$work/openssl-spy.log"
    in_force=$(readlink "$root/build/current")
    status=0
    OPENSSL_SPY_LOG="$work/openssl-spy.log" PATH="$work/openssl-spy:$PATH" VORKA_SIGN_KEY_PASSWORD=$password \
        vorka build "${given[@]}" > /dev/null 2> "$work/signing.log" || status=$?
    if [ -n "$expected" ]; then
        [ "$status" -eq 2 ] && [ "$(head -n1 "$work/signing.log")" == "vorka build: $expected" ] &&
            [ "$(sed -n 2p "$work/signing.log")" == "vorka build: nothing was changed; the build in force stays, in dist/ too" ] &&
            [ "$(wc -l < "$work/signing.log")" -eq 2 ] ||
            fail "$case: status $status:"$'\n'"  expected: vorka build: $expected"$'\n'"  actual:   $(cat "$work/signing.log")"
        [ ! -e "$STANDIN_LOG.building" ] || fail "$case: refused only after building"
        [ "$(readlink "$root/build/current")" == "$in_force" ] || fail "$case: another build is in force"
    else
        [ -e "$STANDIN_LOG.building" ] || fail "$case: refused before building: $(cat "$work/signing.log")"
    fi
    [ -s "$work/openssl-spy.log" ] || fail "$case: openssl checked nothing"
    [ -z "$password" ] || ! grep -qF -- "$password" "$work/openssl-spy.log" || fail "$case: openssl is given the password"
done <<CASES
expired||-DVORKA_SIGN_CERTIFICATE=$c/expired.chain.pem;-DVORKA_SIGN_KEY=$c/expired.key|VORKA_SIGN_CERTIFICATE "$c/expired.chain.pem": the certificate of $publisher expired, O=VORKA Test expired on 2025-02-01 00:00 UTC
not yet valid||-DVORKA_SIGN_CERTIFICATE=$c/future.chain.pem;-DVORKA_SIGN_KEY=$c/future.key|VORKA_SIGN_CERTIFICATE "$c/future.chain.pem": the certificate of $publisher future, O=VORKA Test is not valid before 2099-01-01 00:00 UTC
a TLS certificate for the programs||-DVORKA_SIGN_CERTIFICATE=$c/tls.chain.pem;-DVORKA_SIGN_KEY=$c/tls.key|VORKA_SIGN_CERTIFICATE "$c/tls.chain.pem": the certificate of $publisher tls, O=VORKA Test has no extended key usage for code signing (1.3.6.1.5.5.7.3.3)
no usage for the connection files||-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/good.key;-DVORKA_RDP_SIGN_CERTIFICATE=$c/no-usage.chain.pem;-DVORKA_RDP_SIGN_KEY=$c/no-usage.key|VORKA_RDP_SIGN_CERTIFICATE "$c/no-usage.chain.pem": the certificate of $publisher no-usage, O=VORKA Test $no_rdp_usage
no RSA key for the connection files||-DVORKA_SIGN_CERTIFICATE=$c/elliptic.chain.pem;-DVORKA_SIGN_KEY=$c/elliptic.key|VORKA_SIGN_CERTIFICATE "$c/elliptic.chain.pem": the certificate of $publisher elliptic, O=VORKA Test holds no RSA key; the Remote Desktop client checks RSA signatures only
no certificate||-DVORKA_SIGN_CERTIFICATE=$c/good.key;-DVORKA_SIGN_KEY=$c/good.key|VORKA_SIGN_CERTIFICATE "$c/good.key" holds no PEM certificate
the key of another certificate||-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/other.key|VORKA_SIGN_KEY "$c/other.key": the key does not belong to the certificate in VORKA_SIGN_CERTIFICATE
the connection files' key of another certificate||-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/good.key;-DVORKA_RDP_SIGN_CERTIFICATE=$c/tls.chain.pem;-DVORKA_RDP_SIGN_KEY=$c/good.key|VORKA_RDP_SIGN_KEY "$c/good.key": the key does not belong to the certificate in VORKA_RDP_SIGN_CERTIFICATE
a wrong key password|wrong-password-0815|-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/encrypted.key|VORKA_SIGN_KEY_PASSWORD: the password does not open the key $c/encrypted.key
no key password||-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/encrypted.key|VORKA_SIGN_KEY_PASSWORD: the key $c/encrypted.key needs its password, and the variable is empty or not set
the right key password|key-password-4711|-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/encrypted.key|
a TLS certificate for the connection files||-DVORKA_SIGN_CERTIFICATE=$c/good.chain.pem;-DVORKA_SIGN_KEY=$c/good.key;-DVORKA_RDP_SIGN_CERTIFICATE=$c/tls.chain.pem;-DVORKA_RDP_SIGN_KEY=$c/tls.key|
CASES
fail_unless_good "after the signing settings"

fi

if in_part failures; then
# A build whose record does not name the configured server is refused, naming both; the build in force stays.
if vorka build -DVORKA_HOST_UA=stale.example.net > /dev/null 2> "$work/stale.log"; then fail "a build with another's record builds"; fi
grep -qx "vorka build: the new build's record names earlier.example.net for VORKA_HOST_UA, not the configured stale.example.net; the build in force stays" "$work/stale.log" ||
    fail "a build with another's record: $(cat "$work/stale.log")"
fail_unless_good "a build with another's record"

# A configuration that did not finish (a fresh build folder, as a full disk or a stop leaves it:
# a cache and no build files) is configured again by the next build.
other_prefix=build/aside-
[ "$(cat "$root/build/current/folders")" != build/aside ] || other_prefix=build/
rm -rf "${root:?}/${other_prefix}native" "${root:?}/${other_prefix}windows"
if STANDIN_CONFIGURE_FAILS=1 vorka build -DVORKA_HOST_UA=unfinished.example.net > /dev/null 2>&1; then fail "an unfinished configuration builds"; fi
vorka build -DVORKA_HOST_UA=unfinished.example.net > /dev/null 2> "$work/unfinished.log" ||
    fail "the build after an unfinished configuration: $(cat "$work/unfinished.log")"
[ "$(cat "$root/dist/vorka-launcher.exe")" == "launcher of unfinished.example.net" ] || fail "the build after an unfinished configuration"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null
fail_unless_good "after the unfinished configuration"

# A clone whose build folders another generator configured (an earlier version's make) is
# configured from nothing, where CMake would refuse to configure it again.
for folder in "$root/${other_prefix}native" "$root/${other_prefix}windows"; do
    sed -i 's/^CMAKE_GENERATOR:INTERNAL=.*/CMAKE_GENERATOR:INTERNAL=Unix Makefiles/' "$folder/CMakeCache.txt"
done
vorka build -DVORKA_HOST_UA=regenerated.example.net > /dev/null 2> "$work/regenerated.log" ||
    fail "the build in folders of another generator: $(cat "$work/regenerated.log")"
[ "$(cat "$root/dist/vorka-launcher.exe")" == "launcher of regenerated.example.net" ] || fail "the build in folders of another generator"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null
fail_unless_good "after the folders of another generator"

# A closed pipe: a failing build whose messages go to one (a build cut short by SIGPIPE), and a
# good one whose first line is all that is read.
if (cd "$root" && ./vorka build -DVORKA_HOST_UA=fail.example.net 2>&1 | head -n1 > /dev/null); then :; fi
fail_unless_good "a failed build into a closed pipe"
vorka build -DVORKA_HOST_UA=piped.example.net | head -n1 > /dev/null || true
[ "$(observe)" == "${good//good.example.net/piped.example.net}" ] || fail "a build into a closed pipe: $(observe)"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null

# The Windows build folder a link to another disk: a failed build changes nothing, and the link
# and the folder it names stay; a good one builds in it.
mkdir -p "$work/bigger-disk"
mv "$root/build/windows" "$work/bigger-disk/windows"
ln -s "$work/bigger-disk/windows" "$root/build/windows"
if vorka build -DVORKA_HOST_UA=fail.example.net > /dev/null 2>&1; then fail "the failing build builds"; fi
fail_unless_good "a failed build into a linked folder"
[ "$(readlink "$root/build/windows")" == "$work/bigger-disk/windows" ] && [ -f "$work/bigger-disk/windows/CMakeCache.txt" ] ||
    fail "the linked build folder is gone"

# The packages are checked again only when something could have changed them: the package
# database or the locales (seen here through a copy mounted over the database), or the check
# itself; a check that fails is made again by the next command.
checks() { wc -l < "$STANDIN_PACKAGES_LOG"; }
vorka profiles > /dev/null
before=$(checks)
observe > /dev/null
[ "$(checks)" -eq "$before" ] || fail "the packages are checked again with nothing changed"
echo '# another version' >> "$root/scripts/deps.sh"
vorka profiles > /dev/null
[ "$(checks)" -eq $((before + 1)) ] || fail "another version of the check is not run"
if cp /var/lib/dpkg/status "$work/dpkg-status" && echo >> "$work/dpkg-status" &&
        unshare -m true 2>/dev/null; then
    unshare -m bash -c 'mount --bind "$1" /var/lib/dpkg/status && cd "$2" && ./vorka profiles' changed "$work/dpkg-status" "$root" > /dev/null
    [ "$(checks)" -eq $((before + 2)) ] || fail "a changed package database is not checked again"
fi
before=$(checks)
if STANDIN_PACKAGES_STATUS=1 vorka build > /dev/null 2>&1; then fail "a build goes on after a failed package check"; fi
vorka profiles > /dev/null
vorka profiles > /dev/null
[ "$(checks)" -eq $((before + 2)) ] || fail "a failed package check counts as passed: $((before + 2)) checks expected, $(checks) made"

fi

if in_part readers; then
# Commands that run while builds put others in force read one build throughout, and succeed.
(for i in $(seq 8); do vorka build -DVORKA_HOST_UA="host$((i % 2)).example.net" > /dev/null 2>&1 || touch "$work/a-build-failed"; done) &
builds=$!
while kill -0 "$builds" 2>/dev/null; do
    for command in inspect try bench; do
        # shellcheck disable=SC2086  # the command and its argument
        line=$(vorka $command "$root/dist/vorka-launcher.exe" 2>&1) || fail "$command during builds: $line"
        [[ "$line" =~ provider\ of\ ([a-z0-9.]+),\ launcher\ of\ ([a-z0-9.]+)$ ]] && [ "${BASH_REMATCH[1]}" == "${BASH_REMATCH[2]}" ] ||
            fail "$command during builds reads two builds: $line"
    done
done
wait "$builds"
[ ! -e "$work/a-build-failed" ] || fail "a build failed while commands read"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null
fail_unless_good "after the builds among readers"

# A command that reads the build in force keeps it while builds put others in force (each removes
# the earlier builds no command reads): its folder stays whole until the command ends, and the
# next build after that removes it.
hold="$work/hold"
(cd "$root" && STANDIN_HOLD=$hold exec ./vorka try > "$work/held.txt" 2>&1) &
reader=$!
for _ in $(seq 2400); do [ ! -s "$hold.folder" ] || break; sleep 0.05; done
held=$(cat "$hold.folder" 2>/dev/null || true)
[ -n "$held" ] || fail "the held command did not start"
vorka build -DVORKA_HOST_UA=new.example.net > /dev/null || fail "a build while a command reads"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null || fail "another build while a command reads"
[ -n "$held" ] && [ -f "$held/vorka-provider" ] && [ -f "$held/vorka-launcher.exe" ] ||
    fail "the build a command reads was removed while it ran: $(ls -A "$held" 2>&1)"
touch "$hold.release"
wait "$reader" || fail "the held command: $(cat "$work/held.txt")"
[ "$(cat "$work/held.txt")" == "try.sh: provider of good.example.net, launcher of good.example.net" ] ||
    fail "the held command read: $(cat "$work/held.txt")"
vorka build -DVORKA_HOST_UA=new.example.net > /dev/null || fail "the build after the held command"
[ -n "$held" ] && [ ! -e "$held" ] || fail "the build a command read stays after it ended: $held"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null

# A reader that has the launcher open while a build replaces it reads the whole old program.
exec 3< "$root/dist/vorka-launcher.exe"
vorka build -DVORKA_HOST_UA=new.example.net > /dev/null || fail "the new build"
[ "$(cat <&3)" == "launcher of good.example.net" ] || fail "the launcher changed under a reader of dist/"
exec 3<&-
[ "$(cat "$root/dist/vorka-launcher.exe")" == "launcher of new.example.net" ] || fail "the new build is not in dist/"
vorka build -DVORKA_HOST_UA=good.example.net > /dev/null

# The key's password or the token's PIN reaches the build, whose signers need it, and no program
# that only reads the build: the provider's tool, and the scripts that run Wine (try, bench).
touch "$root/build/windows/CMakeCache.txt"  # something for the build to do below
rm -f "$STANDIN_LOG".env.*
for command in "build -DVORKA_HOST_UA=good.example.net" "issue VORKA_8 ivanov pw" "reissue dist" "inspect dist/vorka-launcher.exe" profiles try bench; do
    # shellcheck disable=SC2086  # the command and its arguments
    VORKA_SIGN_KEY_PASSWORD=s3cret-PIN vorka $command > /dev/null 2>&1 || fail "./vorka $command"
done
[ -e "$STANDIN_LOG.signers-have-the-password" ] || fail "the build's signers get no password"
for program in vorka-provider try.sh bench.sh; do
    [ -s "$STANDIN_LOG.env.$program" ] || fail "$program did not run"
done
! grep -l s3cret-PIN "$STANDIN_LOG".env.* || fail "the password reaches a program that only reads the build"

# Another user's clone (the provider's), in whose build folder a command run with sudo left a
# folder of root's: a failed build changes nothing for the provider.
other="$work/other"
make_root "$other"
chown -R nobody "$other"
as_provider() { setpriv --reuid=nobody --regid=nogroup --clear-groups env STANDIN_LOG="$other/standin.log" ROOT="$other" "$@"; }
export -f vorka observe
as_provider bash -c 'vorka build -DVORKA_HOST_UA=good.example.net' > /dev/null || fail "the provider's good build"
mkdir -p "$other/build/windows/left-by-sudo"
touch "$other/build/windows/left-by-sudo/object.o"
provider_good=$(as_provider bash -c observe)
if as_provider bash -c 'vorka build -DVORKA_HOST_UA=fail.example.net' > /dev/null 2>&1; then fail "the provider's failing build builds"; fi
[ "$(as_provider bash -c observe)" == "$provider_good" ] ||
    fail "a failed build with root's files in build/:"$'\n'"$(diff <(echo "$provider_good") <(as_provider bash -c observe))"
[[ "$provider_good" == *"provider of good.example.net, launcher of good.example.net"* ]] || fail "the provider's good build: $provider_good"
# A dist/ the provider cannot write: the build says so, naming it, and fails.
chown root "$other/dist"
chmod 700 "$other/dist"
if as_provider bash -c 'vorka build -DVORKA_HOST_UA=new.example.net' > /dev/null 2> "$work/dist.log"; then fail "a build into root's dist/ succeeds"; fi
grep -qE "^vorka build: dist/.*: .*(Operation not permitted|Permission denied)" "$work/dist.log" ||
    fail "a build into root's dist/: $(cat "$work/dist.log")"

# A small file system (30 MB), filled but for 2 MB, with 12 MB of objects in each build folder: a
# command with nothing to build writes its output and nothing else.
small="$work/small"
mkdir -p "$small"
if mount -t tmpfs -o size=30m tmpfs "$small" 2>/dev/null; then
    make_root "$small/root"
    STANDIN_OBJECT_BYTES=$((12 * 1024 * 1024)) ROOT="$small/root" vorka build -DVORKA_HOST_UA=good.example.net > /dev/null ||
        fail "the build on the small file system"
    free_kb() { df --output=avail -k "$small" | tail -n1; }
    fallocate -l $(( ($(free_kb) - 2048) * 1024 )) "$small/filler"
    before=$(free_kb)
    ROOT="$small/root" vorka issue VORKA_8 ivanov pw > /dev/null 2> "$work/small.log" || fail "issue on the small file system: $(cat "$work/small.log")"
    [ ! -s "$work/small.log" ] || fail "issue on the small file system says: $(cat "$work/small.log")"
    [ $((before - $(free_kb))) -le 64 ] || fail "issue on the small file system writes $((before - $(free_kb))) KB"
    rm -f "$small/filler"
else
    echo "skipped: a small file system (mount -t tmpfs is not allowed here)"
fi

# A file system (400 MB) that fills while a build with new settings runs: the build names the
# cause and the folder; once there is room again the next build works.
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=400m tmpfs "$full" 2>/dev/null; then
    make_root "$full/root"
    ROOT="$full/root" vorka build -DVORKA_HOST_UA=good.example.net > /dev/null || fail "the build on the 400 MB file system"
    if STANDIN_FILLER="$full/filler" ROOT="$full/root" vorka build -DVORKA_HOST_UA=fill.example.net > /dev/null 2> "$work/full.log"; then
        fail "a build on a full disk builds"
    fi
    grep -qE "^vorka build: No space left on device in $full/root/build/aside-(native|windows): " "$work/full.log" ||
        fail "a build on a full disk: $(cat "$work/full.log")"
    rm -f "$full/filler"
    ROOT="$full/root" vorka build -DVORKA_HOST_UA=roomy.example.net > /dev/null 2> "$work/full.log" ||
        fail "the build once there is room again: $(cat "$work/full.log")"
    umount "$full"
else
    echo "skipped: a full file system (mount -t tmpfs is not allowed here)"
fi
fi

[ $failures -eq 0 ] || exit 1
echo "ok: the commands read the last good build whatever stops or fails a build"
