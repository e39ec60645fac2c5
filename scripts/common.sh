# Build and test steps of ./vorka; sourced by it, with $root set to the repository.

jobs=$(nproc 2>/dev/null || echo 2)

vorka_deps() {
    "$root/scripts/deps.sh"
}

# Configures (passing -DNAME=VALUE settings on to CMake, where they stay in the cache for later
# builds) and builds both presets, then leaves the launcher in dist/.
vorka_build() {
    local setting
    for setting in "$@"; do
        case "$setting" in
            -D?*=*) ;;
            *) echo "vorka build: expected -DNAME=VALUE, got: $setting" >&2; return 2 ;;
        esac
    done
    vorka_deps
    cd "$root"
    local preset
    for preset in native windows; do
        if [ $# -gt 0 ] || [ ! -f "build/$preset/CMakeCache.txt" ]; then
            cmake --preset "$preset" "$@" >/dev/null || return 1
        fi
        cmake --build --preset "$preset" --parallel "$jobs" -- --no-print-directory >/dev/null || {
            cmake --build --preset "$preset" -- --no-print-directory  # again, to show the errors
            return 1
        }
    done
    mkdir -p dist
    cp build/windows/vorka-launcher.exe dist/vorka-launcher.exe
    echo "vorka build: dist/vorka-launcher.exe ($(stat -c %s dist/vorka-launcher.exe) bytes)"
}

# Runs every test, native first, then under Wine; ends with the counts of both.
vorka_test() {
    cd "$root"
    local preset output status=0 passed=0 failed=0
    for preset in native windows; do
        echo "== $preset tests"
        output=$(mktemp)
        ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$output" | grep -vE '^ +Start |^Test project' || true
        if ! grep -qE '^100% tests passed' "$output"; then status=1; fi
        local total failures
        total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$output")
        failures=$(sed -nE 's/.*, ([0-9]+) tests failed out of .*/\1/p' "$output")
        rm -f "$output"
        [ -n "$total" ] || { echo "vorka test: no $preset tests ran" >&2; status=1; continue; }
        passed=$((passed + total - failures))
        failed=$((failed + failures))
    done
    echo "total: $passed passed, $failed failed"
    return $status
}
