#!/usr/bin/env bash
# The keys' passwords or the tokens' PINs reach the build's signers and no other program: ./vorka
# build and ./vorka test over stand-ins for the package tools (dpkg-query, apt-get, npm), cmake, make,
# Wine, ctest and the provider's tool, each of which keeps its own environment as the kernel
# holds it (/proc/PID/environ); the signer, started by the build's signing step as the Windows
# build starts it, gets both; no file is left with either. And a run of ./vorka test killed
# outright ends what it started.
# Usage: signing_passwords_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

root="$work/root"
mkdir -p "$root/scripts" "$root/cmake" "$work/bin" "$work/environments"
cp "$source_dir/vorka" "$root/"
cp "$source_dir/scripts/common.sh" "$source_dir/scripts/deps.sh" "$source_dir/scripts/signing_step.sh" \
    "$source_dir/scripts/test.sh" "$source_dir/scripts/supervise.cpp" "$source_dir/scripts/supervisor.sh" "$root/scripts/"
cp -r "$source_dir/scripts/build_state" "$root/scripts/"
cp "$source_dir/cmake/Settings.cmake" "$root/cmake/"
mkdir -p "$root/tests/page"
cp "$source_dir/tests/page/package-lock.json" "$root/tests/page/"
export STANDIN_ENVIRONMENTS="$work/environments" STANDIN_ROOT=$root

# standin NAME BODY: a program on PATH that keeps its environment, then runs BODY.
standin() {
    printf '#!/bin/sh\ntr "\\0" "\\n" < /proc/$$/environ > "$STANDIN_ENVIRONMENTS/%s.$$"\n%s\n' "$1" "$2" > "$work/bin/$1"
    chmod +x "$work/bin/$1"
}
# The package tools: every package is there but one, which is installed; npm installs the
# browser tests' driver.
standin dpkg 'if [ "$1" = --print-architecture ]; then echo amd64; else echo i386; fi'
standin dpkg-query 'for package in "$@"; do
    case "$package" in -*|softhsm2) ;; *) echo "$package install ok installed" ;; esac
done'
standin apt-get ':'
standin sudo 'exec "$@"'
standin npm 'mkdir -p node_modules'
standin locale 'printf "ru_RU.utf8\nja_JP.utf8\n"'
# cmake configures (a cache) and builds with make, as ninja does in a build folder; make runs Wine, as the tests' steps do, and a
# signing step as the Windows build runs it, and leaves the programs the build puts in force.
standin cmake 'case "$1" in
    --preset) dir=build/${2%-aside}; mkdir -p "$dir"; echo CMAKE_GENERATOR:INTERNAL=Ninja > "$dir/CMakeCache.txt"; touch "$dir/build.ninja" ;;
    --build) exec make "build/$3" ;;
esac'
standin ninja 'exec make "$PWD"'
standin make 'wine true
bash "$STANDIN_ROOT/scripts/signing_step.sh" "$STANDIN_ROOT/build/native" "$STANDIN_ROOT/build/refused-logins" signer
mkdir -p "$1"
case "$1" in
    */native) printf "#!/bin/sh\\nexec vorka-provider \\"\\$@\\"\\n" > "$1/vorka-provider"; chmod +x "$1/vorka-provider" ;;
    *) echo launcher > "$1/vorka-launcher.exe"; echo trust > "$1/vorka-trust.exe"
       echo connection_files=unsigned > "$1/build-record.txt" ;;
esac'
standin wine ':'
standin signer ':'
standin vorka-provider ':'
standin ctest 'wine true
while [ $# -gt 0 ] && [ "$1" != --output-junit ]; do shift; done
echo "<testsuite><testcase name=\"standin\" status=\"run\"/></testsuite>" > "$2"'
export PATH="$work/bin:$PATH"

export VORKA_SIGN_KEY_PASSWORD=s3cret-PIN-4711 VORKA_RDP_SIGN_KEY_PASSWORD=rdp-PIN-0815
(cd "$root" && ./vorka build) > "$work/build.log" 2>&1 || fail "./vorka build: $(cat "$work/build.log")"
# The build's signers: each has both; the tests' own build (unsigned) signs with neither.
compgen -G "$work/environments/signer.*" > /dev/null || fail "the build ran no signer"
for environment in "$work"/environments/signer.*; do
    grep -qx VORKA_SIGN_KEY_PASSWORD=s3cret-PIN-4711 "$environment" &&
        grep -qx VORKA_RDP_SIGN_KEY_PASSWORD=rdp-PIN-0815 "$environment" ||
        fail "the signer lacks a password: $(grep PASSWORD "$environment")"
    mv "$environment" "$work/build-${environment##*/}"
done
(cd "$root" && ./vorka test) > "$work/test.log" 2>&1 || fail "./vorka test: $(cat "$work/test.log")"

for program in dpkg-query apt-get npm cmake ninja make wine ctest vorka-provider; do
    compgen -G "$work/environments/$program.*" > /dev/null || fail "$program did not run"
done
for environment in "$work"/environments/*; do
    ! grep -qE 's3cret-PIN-4711|rdp-PIN-0815' "$environment" ||
        fail "${environment##*/} has a password in its environment: $(grep -E 's3cret-PIN-4711|rdp-PIN-0815' "$environment")"
done
! compgen -G "$root/build/signing-passwords.*" > /dev/null || fail "the build leaves its signing passwords behind"
! grep -rlE 's3cret-PIN-4711|rdp-PIN-0815' "$root" "$work/build.log" "$work/test.log" || fail "a file holds a password"

# A run of ./vorka test killed outright (kill -9) takes its tests with it: the stand-in ctest,
# which now waits, is gone soon after.
standin ctest 'echo $$ >> "$STANDIN_ROOT/../ctest.pids"; exec sleep 600'
(cd "$root" && exec ./vorka test) > "$work/killed.log" 2>&1 &
vorka=$!
for _ in $(seq 1200); do [ ! -s "$work/ctest.pids" ] || break; sleep 0.05; done
if [ ! -s "$work/ctest.pids" ]; then
    fail "./vorka test never started ctest: $(cat "$work/killed.log")"
else
    sleep 0.5  # both ctest runs, the native and the Windows one
    kill -9 "$vorka"
    for _ in $(seq 200); do
        left=$(while read -r pid; do ! kill -0 "$pid" 2>/dev/null || echo "$pid"; done < "$work/ctest.pids")
        [ -n "$left" ] || break
        sleep 0.05
    done
    [ -z "$left" ] || { fail "ctest outlives ./vorka test killed outright"; kill -9 $left; }
fi
wait "$vorka" 2>/dev/null || true
[ $failures -eq 0 ] || exit 1
echo "ok: the passwords reach the signers alone"
