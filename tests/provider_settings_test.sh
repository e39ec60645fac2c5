#!/usr/bin/env bash
# Build settings that cannot go wrong silently: a refused value or an unknown name stops
# ./vorka build with one line that names it, before any build stores it; a configuration that
# fails later is named in one line and put in force by nothing; and CMake itself drops an
# unknown name.
# Usage: provider_settings_test.sh SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/copy_sources.sh"
source "$here/signing/test_certificates.sh"
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

copy_sources "$source_dir" "$work/src"
cd "$work/src"
cmake --preset native -DVORKA_HOST_UA=good.example.net > /dev/null 2>&1 || fail "the first configuration"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$work/src/build/native/CMakeCache.txt"; }

allowed_hosts='give a DNS name whose last label is not a number, such as ts.example.net, or an IPv4 address as four numbers from 0 to 255 without leading zeros, such as 10.0.0.5'

# refused EXPECTED_LINE SETTINGS...: ./vorka build refuses with exactly that one line.
refused() {
    local expected=$1
    shift
    if "$work/src/vorka" build "$@" > /dev/null 2> "$work/error"; then fail "$* is taken"; fi
    [ "$(cat "$work/error")" == "$expected" ] || fail "$*: the message"$'\n'"  expected: $expected"$'\n'"  actual:   $(cat "$work/error")"
    [ "$(cached VORKA_HOST_UA)" == good.example.net ] || fail "$*: the last good server is gone"
}
refused "vorka build: VORKA_HOST_UA \"bad_host\" may hold only letters, digits, hyphens and dots: $allowed_hosts" \
    -DVORKA_HOST_UA=bad_host
refused "vorka build: VORKA_HOST_KZONLINE is not a setting of this build (did you mean VORKA_HOST_KZ_ONLINE?). The settings are $(
    echo VORKA_HOST_UA, VORKA_HOST_RU, VORKA_HOST_RU_ONLINE, VORKA_HOST_KZ, VORKA_HOST_KZ_ONLINE, VORKA_ADD_PROJECT_SHORTCUT_KZ, \
    VORKA_ADD_PROJECT_SHORTCUT_UA, VORKA_SIGN_CERTIFICATE, VORKA_SIGN_KEY, VORKA_SIGN_PKCS11_MODULE, VORKA_SIGN_TIMESTAMP_URL, \
    VORKA_RDP_SIGN_CERTIFICATE, VORKA_RDP_SIGN_KEY)." \
    -DVORKA_HOST_KZONLINE=x
# Any name that is not a setting, in any case, with or without a type, gets the nearest one.
for given in vorka_host_ua VROKA_HOST_UA VORK_HOST_UA Vorka_Host_Ua:STRING; do
    name=${given%%:*}
    if ./vorka build "-D$given=x.example.net" > /dev/null 2> "$work/error"; then fail "-D$given is taken"; fi
    grep -qx "vorka build: $name is not a setting of this build (did you mean VORKA_HOST_UA?). The settings are .*" "$work/error" ||
        fail "-D$given: $(cat "$work/error")"
done
if ./vorka build -DFOO=1 > /dev/null 2> "$work/error"; then fail "-DFOO is taken"; fi
grep -q "^vorka build: FOO is not a setting of this build (did you mean VORKA_" "$work/error" || fail "-DFOO: $(cat "$work/error")"
refused "vorka build: VORKA_HOST_TOOLS is set by the build itself, not by -DVORKA_HOST_TOOLS=..." -DVORKA_HOST_TOOLS=/tmp
refused "vorka build: CMAKE_BUILD_TYPE is fixed by the build's presets (CMakePresets.json), so that every build gives the same bytes" \
    -DCMAKE_BUILD_TYPE=Debug
# One bad setting among good ones: none of them is taken.
refused "vorka build: VORKA_HOST_RU \"x..y\" has a label that is empty or longer than 63 characters: $allowed_hosts" \
    -DVORKA_HOST_UA=other.example.net -DVORKA_HOST_RU=x..y
# refused_by_configuration EXPECTED_LINE SETTINGS...: a problem only the configuration finds, in
# one line, and nothing is put in force (the settings in force after such a failure are those of
# the last good build: build_state_test.sh, signing/failed_build_test.sh). The folder is
# configured as before again for the cases after it.
refused_by_configuration() {
    local expected=$1
    shift
    if "$work/src/vorka" build "$@" > /dev/null 2> "$work/error"; then fail "$* is taken"; fi
    [ "$(grep -v '^vorka build: nothing was changed' "$work/error")" == "$expected" ] ||
        fail "$*: the message"$'\n'"  expected: $expected"$'\n'"  actual:   $(cat "$work/error")"
    [ ! -e "$work/src/build/current" ] || fail "$*: a failed configuration is put in force"
    (cd "$work/src" && cmake --preset native -DVORKA_HOST_UA=good.example.net -UVORKA_SIGN_CERTIFICATE -UVORKA_SIGN_KEY \
        -UVORKA_RDP_SIGN_CERTIFICATE -UVORKA_RDP_SIGN_KEY > /dev/null 2>&1) ||
        fail "the configuration again"
}
refused_by_configuration 'vorka build: VORKA_SIGN_CERTIFICATE "/nonexistent.pem" names no file: give the PEM file of the certificate and its intermediates' \
    -DVORKA_HOST_UA=other.example.net -DVORKA_SIGN_CERTIFICATE=/nonexistent.pem
# A token's PIN in a key's URI would be stored in the settings and the cache: refused wherever it
# stands in the URI (first, among the path's attributes, in the query, in any case, percent-encoded),
# by ./vorka build and by CMake run by hand, without repeating it, and kept nowhere under build/.
for setting in VORKA_SIGN_KEY VORKA_RDP_SIGN_KEY; do
    pin_refused="vorka build: $setting carries the token's PIN (pin-value or pin-source), which would be stored in the build's settings: remove it from the URI and export the PIN in ${setting}_PASSWORD"
    for key in 'pkcs11:pin-value=s3cret-PIN;token=vorka;object=good' 'pkcs11:token=vorka;object=good;pin-value=s3cret-PIN' \
               'pkcs11:token=vorka;object=good?PIN-SOURCE=file:/s3cret-PIN' 'pkcs11:token=vorka?module-name=x&Pin-Value=s3cret-PIN' \
               'pkcs11:token=vorka;object=good;%70in-%56alue=s3cret-PIN'; do
        refused "$pin_refused" "-D$setting=$key"
        if cmake --preset native "-D$setting=$key" > /dev/null 2> "$work/error"; then fail "cmake takes $setting=$key"; fi
        grep -qxF "$pin_refused" "$work/error" || fail "cmake names the PIN in $setting: $(cat "$work/error")"
        ! grep -rq s3cret-PIN build "$work/error" || fail "the PIN in $setting=$key is kept or shown: $(grep -rl s3cret-PIN build "$work/error")"
    done
done
# The connection files' own signer: a file that is not there, or without the programs' signer
# (beside a certificate and key that can sign, which the check before compiling passes).
new_key "$work/key.pem" self-issued
openssl req -x509 -key "$work/key.pem" -days 2 -subj "/CN=VORKA Test" -addext extendedKeyUsage=codeSigning \
    -out "$work/chain.pem" 2> /dev/null
refused_by_configuration "vorka build: VORKA_RDP_SIGN_CERTIFICATE and VORKA_RDP_SIGN_KEY sign the connection files of a signed build only: give VORKA_SIGN_CERTIFICATE and VORKA_SIGN_KEY for the programs too" \
    -DVORKA_RDP_SIGN_CERTIFICATE="$work/chain.pem" -DVORKA_RDP_SIGN_KEY="$work/key.pem"
refused_by_configuration "vorka build: VORKA_RDP_SIGN_CERTIFICATE \"/nonexistent.pem\" names no file: give the PEM file of the certificate and its intermediates" \
    -DVORKA_SIGN_CERTIFICATE="$work/chain.pem" -DVORKA_SIGN_KEY="$work/key.pem" -DVORKA_RDP_SIGN_CERTIFICATE=/nonexistent.pem \
    -DVORKA_RDP_SIGN_KEY="$work/key.pem"
refused_by_configuration "vorka build: VORKA_RDP_SIGN_KEY \"$work/none.key\" is neither a file nor a pkcs11: URI: give the certificate's key" \
    -DVORKA_SIGN_CERTIFICATE="$work/chain.pem" -DVORKA_SIGN_KEY="$work/key.pem" -DVORKA_RDP_SIGN_CERTIFICATE="$work/chain.pem" \
    -DVORKA_RDP_SIGN_KEY="$work/none.key"
# A path is the caller's: taken from the folder ./vorka runs in, and named absolute.
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
refused_by_configuration "vorka build: VORKA_SIGN_CERTIFICATE \"$work/elsewhere/certificates/chain.pem\" names no file: give the PEM file of the certificate and its intermediates" \
    -DVORKA_SIGN_CERTIFICATE=certificates/../certificates/chain.pem
cd "$work/src"

# CMake run by hand: an unknown name stops the configuration once and is not kept.
for given in VORKA_HOST_KZONLINE vorka_host_kz_online; do
    if cmake --preset native "-D$given=x" > /dev/null 2> "$work/error"; then fail "cmake takes $given"; fi
    grep -q "^vorka build: $given is not a setting of this build (did you mean VORKA_HOST_KZ_ONLINE?)" "$work/error" ||
        fail "cmake names the unknown setting: $(cat "$work/error")"
    grep -q "^$given" build/native/CMakeCache.txt && fail "the unknown setting $given stays in the cache"
done
# The configuration refuses a server by the same rule as ./vorka build.
if cmake --preset native -DVORKA_HOST_UA=0x7f.0.0.1 > /dev/null 2> "$work/error"; then fail "cmake takes 0x7f.0.0.1"; fi
grep -qF 'vorka build: VORKA_HOST_UA "0x7f.0.0.1" has the last label 1, a number' "$work/error" ||
    fail "cmake names the refused server: $(cat "$work/error")"

[ $failures -eq 0 ] && echo "ok: refused settings never stay behind"
