#!/usr/bin/env bash
# ./vorka build's last good build, over a stand-in for cmake that configures and builds in a
# moment (or slowly, or failing, as the test asks): a build that fails or is stopped at any
# moment by SIGINT, SIGTERM, SIGHUP or SIGKILL leaves, by the next command at the latest, both
# build folders and dist/ as the last good build left them; a second interruption while they are
# put back loses nothing; the Wine tests' prefix is never copied and never lost; a program that
# has dist/vorka-launcher.exe open while a build replaces it keeps reading whole bytes; and the
# signing password reaches the build and no program that only reads it (./vorka's commands).
# Usage: build_snapshot_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

root="$work/root"
mkdir -p "$root/scripts" "$work/bin"
cp "$source_dir/scripts/common.sh" "$root/scripts/"
printf '#!/bin/sh\n' > "$root/scripts/deps.sh"
chmod +x "$root/scripts/deps.sh"

# The stand-in cmake: "--preset P -DNAME=VALUE..." stores the settings in build/P/CMakeCache.txt;
# "--build --preset P" takes $STANDIN_DELAY seconds, notes that it ran, whether the last good copy
# holds the Wine prefix, fails for a host that begins with "fail", and leaves the programs.
cat > "$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
case "$1" in
    --preset)
        preset=$2
        shift 2
        mkdir -p "build/$preset"
        touch "build/$preset/CMakeCache.txt"
        for setting in "$@"; do
            name=${setting#-D} name=${name%%=*}
            sed -i "/^$name:/d" "build/$preset/CMakeCache.txt"
            echo "$name:STRING=${setting#*=}" >> "build/$preset/CMakeCache.txt"
        done ;;
    --build)
        preset=$3
        touch "$STANDIN_LOG.building"
        [ ! -e build/last-good/windows/wine-template ] || echo "the last good build holds the Wine prefix" >> "$STANDIN_LOG"
        [ "${VORKA_SIGN_KEY_PASSWORD:-}" != s3cret-PIN ] || touch "$STANDIN_LOG.signers-have-the-password"
        sleep "${STANDIN_DELAY:-0}"
        host=$(sed -n 's/^VORKA_HOST_UA:STRING=//p' "build/$preset/CMakeCache.txt")
        echo "$host" > "build/$preset/object.o"
        if [[ "$host" == fail* ]]; then echo "error: the build of $host fails"; exit 1; fi
        [ "$preset" != windows ] || { printf 'launcher of %s' "$host" > build/windows/vorka-launcher.exe
                                      printf 'trust of %s' "$host" > build/windows/vorka-trust.exe; } ;;
    *) ;;  # the settings check (-P cmake/CheckSettings.cmake)
esac
STANDIN
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" STANDIN_LOG="$work/standin.log"

# vorka_build SETTINGS... as ./vorka runs it, from the root.
build() {
    (cd "$root" && bash -c 'set -euo pipefail; root=$1; shift; source "$root/scripts/common.sh"; vorka_build "$@"' \
        vorka "$root" "$@")
}
cached() { sed -n "s/^VORKA_HOST_UA:STRING=//p" "$root/build/$1/CMakeCache.txt" 2>/dev/null; }
# The state of the last good build: every folder, object and program, and the Wine prefix.
state() {
    (cd "$root" && for preset in native windows; do echo "$preset $(cached "$preset") $(cat "build/$preset/object.o")"; done
     cat dist/vorka-launcher.exe dist/vorka-trust.exe build/windows/wine-template/system.reg; echo
     ls -A build dist | grep -v '^build.lock$') 2>&1
}

build -DVORKA_HOST_UA=good.example.net > /dev/null || fail "the good build"
mkdir -p "$root/build/windows/wine-template"
echo "the prefix" > "$root/build/windows/wine-template/system.reg"
good=$(state)
[[ "$good" == *"native good.example.net good.example.net"*"launcher of good.example.net"* ]] || fail "the good build: $good"

# A failed build: nothing changes, and the prefix was neither copied nor lost.
if build -DVORKA_HOST_UA=fail.example.net > /dev/null 2>&1; then fail "the failing build builds"; fi
[ "$(state)" == "$good" ] || fail "a failed build changes"$'\n'"$(diff <(echo "$good") <(state))"
[ ! -s "$STANDIN_LOG" ] || fail "$(sort -u "$STANDIN_LOG")"

# A second interruption just after the first folder is put back (a Ctrl-C pressed twice).
cat > "$work/bin/mv" <<'STANDIN'
#!/bin/sh
/bin/mv "$@" || exit
if [ "$1" = build/last-good/native ] && [ -n "${INTERRUPT_AFTER_RESTORE:-}" ]; then kill -INT "$PPID"; fi
STANDIN
chmod +x "$work/bin/mv"
if INTERRUPT_AFTER_RESTORE=1 build -DVORKA_HOST_UA=fail.example.net > /dev/null 2>&1; then fail "the interrupted build builds"; fi
[ "$(state)" == "$good" ] || fail "interrupted while put back"$'\n'"$(diff <(echo "$good") <(state))"
rm "$work/bin/mv"

# Stopped at random moments, by each signal, to the whole command as a terminal stops it: by the
# next command at the latest, everything is as the good build left it.
for round in $(seq 24); do
    signal=$(shuf -n1 -e INT TERM HUP KILL)
    delay=$(shuf -n1 -e 0 0.05 0.1 0.2 0.3 0.5 0.7 0.9)
    rm -f "$STANDIN_LOG.building"
    STANDIN_DELAY=0.4 setsid bash -c 'cd "$1" && shift && exec "$@"' vorka "$PWD" \
        bash -c 'set -euo pipefail; root=$1; shift; cd "$root"; source scripts/common.sh; vorka_build "$@"' \
        vorka "$root" -DVORKA_HOST_UA=fail-$round.example.net > /dev/null 2>&1 &
    group=$!
    sleep "$delay"
    kill -"$signal" -- -"$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    build > /dev/null 2>&1 || fail "round $round ($signal after ${delay}s): the next build fails"
    [ "$(state)" == "$good" ] ||
        fail "round $round ($signal after ${delay}s, the build $([ -e "$STANDIN_LOG.building" ] && echo ran || echo "had not begun")):"$'\n'"$(diff <(echo "$good") <(state))"
done

# A reader that has the launcher open while a build replaces it reads the whole old program.
exec 3< "$root/dist/vorka-launcher.exe"
build -DVORKA_HOST_UA=new.example.net > /dev/null || fail "the new build"
[ "$(cat <&3)" == "launcher of good.example.net" ] || fail "the launcher changed under a reader of dist/"
exec 3<&-
[ "$(cat "$root/dist/vorka-launcher.exe")" == "launcher of new.example.net" ] || fail "the new build is not in dist/"
[ "$(cat "$root/build/windows/wine-template/system.reg")" == "the prefix" ] || fail "the new build loses the Wine prefix"

# The key's password or the token's PIN reaches the build, whose signers need it, and no program
# that only reads the build: the provider's tool, and the scripts that run Wine (try, bench).
cp "$source_dir/vorka" "$root/vorka"
for program in build/native/vorka-provider scripts/try.sh scripts/bench.sh; do
    printf '#!/bin/sh\nenv > "%s.env.%s"\n' "$STANDIN_LOG" "${program##*/}" > "$root/$program"
    chmod +x "$root/$program"
done
for command in build "issue VORKA_8 ivanov pw" "reissue dist" "inspect dist/vorka-launcher.exe" profiles try bench; do
    # shellcheck disable=SC2086  # the command and its arguments
    VORKA_SIGN_KEY_PASSWORD=s3cret-PIN "$root/vorka" $command > /dev/null 2>&1 || fail "./vorka $command"
done
[ -e "$STANDIN_LOG.signers-have-the-password" ] || fail "the build's signers get no password"
for program in vorka-provider try.sh bench.sh; do
    [ -s "$STANDIN_LOG.env.$program" ] || fail "$program did not run"
done
! grep -l s3cret-PIN "$STANDIN_LOG".env.* || fail "the password reaches a program that only reads the build"

[ $failures -eq 0 ] || exit 1
echo "ok: a build that fails or is stopped at any moment leaves the last good build whole"
