# Build and test steps of ./vorka; sourced by it, with $root set to the repository.

jobs=$(nproc 2>/dev/null || echo 2)

vorka_deps() {
    "$root/scripts/deps.sh"
}

# Shows the one-line messages of a refused configuration (they start with "vorka build: "), or
# all of its output when it has none.
show_refusal() {
    grep '^vorka build: ' "$1" >&2 || cat "$1" >&2
}

# Configures (passing -DNAME=VALUE settings on to CMake, where they stay in the cache for later
# builds) and builds both presets, then leaves the launcher in dist/. The settings are checked
# before anything stores them, and a configuration that still fails gets the last good settings
# back, so that a refused value never stays behind. Runs in a subshell of its own: the caller's
# current folder stays.
vorka_build() (
    local setting preset log
    for setting in "$@"; do
        case "$setting" in
            -D?*=*) ;;
            *) echo "vorka build: expected -DNAME=VALUE, got: $setting" >&2; return 2 ;;
        esac
    done
    vorka_deps
    cd "$root"
    log=$(mktemp)
    trap 'rm -f "$log" "$log.cache"' EXIT
    if [ $# -gt 0 ] && ! cmake "$@" -P cmake/CheckSettings.cmake 2> "$log" >/dev/null; then
        show_refusal "$log"
        return 2
    fi
    for preset in native windows; do
        if [ $# -gt 0 ] || [ ! -f "build/$preset/CMakeCache.txt" ]; then
            rm -f "$log.cache"
            [ ! -f "build/$preset/CMakeCache.txt" ] || cp "build/$preset/CMakeCache.txt" "$log.cache"
            if ! cmake --preset "$preset" "$@" 2> "$log" >/dev/null; then
                show_refusal "$log"
                [ ! -f "$log.cache" ] || cp "$log.cache" "build/$preset/CMakeCache.txt"
                return 1
            fi
        fi
        cmake --build --preset "$preset" --parallel "$jobs" -- --no-print-directory >/dev/null 2>&1 || {
            cmake --build --preset "$preset" -- --no-print-directory  # again, to show the errors
            return 1
        }
    done
    # dist/ also receives the customers' copies, whose names hold their passwords.
    mkdir -p dist && chmod 700 dist
    cp build/windows/vorka-launcher.exe dist/vorka-launcher.exe
    echo "vorka build: dist/vorka-launcher.exe ($(stat -c %s dist/vorka-launcher.exe) bytes)"
    # The customer's helper: /add pins this build's publisher, no argument writes the support report.
    cp build/windows/vorka-trust.exe dist/vorka-trust.exe
    rm -f dist/vorka-trust-publisher.cmd  # the tool it replaces, left by an earlier build
    echo "vorka build: dist/vorka-trust.exe (for the customers' administrators and the support desk)"
)

# Runs every test, native first, then under Wine; ends with the counts of both. The prefix
# set-up is a fixture, not a test of the launcher, and is not counted; a test that cannot run
# here (ctest's SKIP_RETURN_CODE) counts as skipped, never as passed.
vorka_test() {
    cd "$root"
    local preset output status=0 passed=0 failed=0 skipped=0 counts preset_passed preset_failed preset_skipped
    for preset in native windows; do
        echo "== $preset tests"
        output=$(mktemp)
        ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$output" | grep -vE '^ +Start |^Test project' || true
        if ! grep -qE '^100% tests passed' "$output"; then status=1; fi
        # Result lines: " 3/20 Test  #4: NAME ....   Passed    1.2 sec", "***Failed", "***Skipped", ...
        counts=$(awk '$2 == "Test" && $3 ~ /^#/ && $4 != "wine.prefix" {
                          if ($0 ~ / Passed /) p++; else if ($0 ~ /\*\*\*Skipped/) s++; else f++ }
                      END { print p + 0, f + 0, s + 0 }' "$output")
        rm -f "$output"
        read -r preset_passed preset_failed preset_skipped <<< "$counts"
        if [ $((preset_passed + preset_failed + preset_skipped)) -eq 0 ]; then
            echo "vorka test: no $preset tests ran" >&2
            status=1
        fi
        passed=$((passed + preset_passed))
        failed=$((failed + preset_failed))
        skipped=$((skipped + preset_skipped))
    done
    echo "total: $passed passed, $failed failed, $skipped skipped"
    return $status
}
