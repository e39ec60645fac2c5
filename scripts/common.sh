# Build and test steps of ./vorka; sourced by it, with $root set to the repository.

jobs=$(nproc 2>/dev/null || echo 2)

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

# The keys' passwords or the token's PINs are for the signers that a build runs: the programs that
# only read a build (the provider's tool, and Wine with every Windows program it starts under
# try and bench) and the tests' own configuration run without them.
without_signing_password() {
    env -u VORKA_SIGN_KEY_PASSWORD -u VORKA_RDP_SIGN_KEY_PASSWORD "$@"
}

# Builds the tests' own configuration, in their own folders (the presets test-native and
# test-windows, in build/test-native and build/test-windows: placeholder servers, unsigned), and
# runs every test, native first, then under Wine; ends with the counts of both. Neither the build
# nor the tests read or change the provider's settings, build folders, build in force, key, token
# or dist/: the key's password or the token's PIN is passed to none of them, and the tests that
# sign make their own throw-away certificates, keys and tokens. The prefix set-up is a fixture,
# not a test of the launcher, and is not counted; a test that cannot run here (ctest's
# SKIP_RETURN_CODE) counts as skipped, never as passed. "-R REGEX" runs only the tests whose
# names match.
vorka_test() {
    local filter=()
    if [ $# -gt 0 ]; then
        if [ $# -ne 2 ] || [ "$1" != -R ]; then echo "usage: ./vorka test [-R REGEX]" >&2; return 2; fi
        filter=(-R "$2")
    fi
    vorka_deps || return 1
    cd "$root"
    mkdir -p build
    # One run at a time in the tests' folders.
    exec 7> build/test.lock
    flock 7
    local preset output status=0 passed=0 failed=0 skipped=0 counts preset_passed preset_failed preset_skipped
    for preset in test-native test-windows; do
        if [ ! -f "build/$preset/CMakeCache.txt" ] &&
           ! output=$(without_signing_password cmake --preset "$preset" 2>&1 >/dev/null); then
            show_refusal "$output"
            return 1
        fi
        if ! output=$(without_signing_password cmake --build --preset "$preset" --parallel "$jobs" -- --no-print-directory 2>&1); then
            show_refusal "$output"
            return 1
        fi
    done
    for preset in test-native test-windows; do
        echo "== ${preset#test-} tests"
        output=$(mktemp)
        without_signing_password ctest --preset "$preset" --parallel "$jobs" --output-on-failure "${filter[@]}" 2>&1 |
            tee "$output" | grep -vE '^ +Start |^Test project' || true
        # Result lines: " 3/20 Test  #4: NAME ....   Passed    1.2 sec", "***Failed", "***Skipped", ...
        counts=$(awk '$2 == "Test" && $3 ~ /^#/ && $4 != "wine.prefix" {
                          if ($0 ~ / Passed /) p++; else if ($0 ~ /\*\*\*Skipped/) s++; else f++ }
                      END { print p + 0, f + 0, s + 0 }' "$output")
        read -r preset_passed preset_failed preset_skipped <<< "$counts"
        if [ $((preset_passed + preset_failed + preset_skipped)) -eq 0 ]; then
            # Chosen by -R, the tests may all be in the other preset.
            if [ ${#filter[@]} -eq 0 ]; then echo "vorka test: no ${preset#test-} tests ran" >&2; status=1; fi
        elif ! grep -qE '^100% tests passed' "$output"; then
            status=1
        fi
        rm -f "$output"
        passed=$((passed + preset_passed))
        failed=$((failed + preset_failed))
        skipped=$((skipped + preset_skipped))
    done
    echo "total: $passed passed, $failed failed, $skipped skipped"
    [ $((passed + failed + skipped)) -gt 0 ] || { echo "vorka test: no test matches ${filter[*]}" >&2; status=1; }
    return $status
}
