#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages. Quiet when all is there.
#   deps.sh [--build]   --build: not the browser tests' driver, which only the tests use
set -euo pipefail

native_packages=(cmake ninja-build g++ make ccache pkg-config libgtest-dev freerdp2-dev locales python3 openssl libssl-dev osslsigncode)
# Signing keys on a token: OpenSSL's PKCS#11 engine; a software token and its tools for the tests.
token_packages=(libengine-pkcs11-openssl libp11-kit-dev softhsm2 opensc)
cross_packages=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 wine64)
# A virtual screen, screenshots, and a real Remote Desktop client for the tests.
screen_packages=(xvfb x11-utils imagemagick freerdp2-x11)
# The download page's tests: a real web server and browser, and Node.js for the browser's driver
# (npm's puppeteer-core, pinned by tests/page/package-lock.json). Node.js' own package may bring
# npm with it; Debian's brings it as a package of its own.
browser_packages=(nginx chromium nodejs)
command -v npm >/dev/null || browser_packages+=(npm)
# Locales whose ANSI code pages the Wine tests use: 1251 (Russian), 932 (Japanese).
locales=(ru_RU ja_JP)

# The packages of "$@" (NAME or NAME:ARCH) that are not installed, in one query: every command
# of ./vorka runs this.
missing_packages() {
    local native package
    native=$(dpkg --print-architecture)
    declare -A installed=()
    while read -r package; do
        installed[${package%:"$native"}]=1
    done < <(dpkg-query -W -f='${binary:Package} ${Status}\n' "$@" 2>/dev/null | awk '$NF == "installed" { print $1 }')
    for package in "$@"; do
        [ -n "${installed[$package]:-}" ] || echo "$package"
    done
}

fail() {
    echo "vorka deps: $*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null; then sudo "$@"
    else fail "need root (or sudo) to run: $*"
    fi
}

command -v dpkg-query >/dev/null || fail "this script installs Debian packages; install by hand: ${native_packages[*]} ${token_packages[*]} ${cross_packages[*]} ${screen_packages[*]} ${browser_packages[*]}"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    updated_architecture=1
fi

mapfile -t missing < <(missing_packages "${native_packages[@]}" "${token_packages[@]}" "${cross_packages[@]}" "${screen_packages[@]}" "${browser_packages[@]}")
if [ ${#missing[@]} -gt 0 ] || [ -n "${updated_architecture:-}" ]; then
    echo "vorka deps: installing ${missing[*]:-(package lists for i386)}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq || fail "apt-get update failed"
    if [ ${#missing[@]} -gt 0 ]; then
        as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
            || fail "could not install: ${missing[*]}"
    fi
fi

available_locales=$(locale -a 2>/dev/null)
for name in "${locales[@]}"; do
    if ! grep -qix "$name.utf8" <<< "$available_locales"; then
        echo "vorka deps: generating locale $name.UTF-8"
        as_root localedef -i "$name" -f UTF-8 "$name.UTF-8" || fail "could not generate locale $name.UTF-8"
    fi
done

# The browser tests' driver, as the lockfile pins it, in the tests' own folder (ignored by git);
# installed again when the lockfile changes.
page_tests="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/page" && pwd)"
if [ "${1:-}" != --build ] && ! cmp -s "$page_tests/package-lock.json" "$page_tests/node_modules/.installed-lock.json"; then
    echo "vorka deps: installing the browser tests' driver (npm ci in tests/page)"
    (cd "$page_tests" && npm ci --no-audit --no-fund --loglevel=error >/dev/null &&
        cp package-lock.json node_modules/.installed-lock.json) || fail "npm ci in tests/page failed"
fi
