#!/usr/bin/env bash
# The test run of ./vorka test, started by it under build/test.lock: builds the tests' own
# configuration (the presets test-native and test-windows, applied again at every run) and runs
# every test, the native ones and those under Wine at once, each under the supervisor
# (scripts/supervise.cpp); ends with the counts of both, read from ctest's JUnit reports
# (build/test-*/test-report.xml, each test's time in it). Usage: test.sh [-R REGEX]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
cd "$root"

# The tests' temporary files, their copies of the sources and Wine prefixes among them, stay in the
# clone, readable by its owner alone, and go when the run ends, however it ends: a run killed
# outright leaves them to the next, which starts by removing them (it holds the lock).
tests_tmp=$root/build/test-tmp
rm -rf "$tests_tmp"
mkdir -m 700 "$tests_tmp"
export TMPDIR=$tests_tmp
trap 'rm -rf "$tests_tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The tests' python3 is Debian's, the one ./vorka deps installs, whatever comes first on PATH:
# they start it hundreds of times, and a version manager's shim for it costs a fifth of a second
# of processor time at every start.
if [ "$vorka_python" != python3 ]; then
    mkdir "$tests_tmp/bin"
    ln -s "$vorka_python" "$tests_tmp/bin/python3"
    export PATH=$tests_tmp/bin:$PATH
fi
# The tests' throw-away certificates take their private keys from here, each made once a run
# (tests/signing/test_certificates.sh).
export VORKA_TEST_KEYS=$tests_tmp/keys
# Objects are shared through ccache between the tests' builds and the copies the tests build, in the
# cache of the user who runs the suite, whatever HOME a test gives the programs it starts.
if command -v ccache > /dev/null && [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR=$(ccache --get-config cache_dir) && export CCACHE_DIR
fi

for preset in test-native test-windows; do
    # A folder configured by another generator than the presets' is configured from nothing.
    fresh=()
    cache=$root/build/$preset/CMakeCache.txt
    if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then fresh=(--fresh); fi
    if ! output=$(cmake --preset "$preset" "${fresh[@]}" 2>&1 >/dev/null); then
        show_refusal "$output"
        exit 1
    fi
    if ! output=$(cmake --build --preset "$preset" --parallel "$jobs" 2>&1); then
        show_refusal "$output"
        exit 1
    fi
done

# Both presets' tests at once: the native ones wait more than they compute (the build state's
# test above all), so beside the Wine tests they cost no time of their own. The Wine tests' lines
# show as they come, the native ones' once all have ended.
run_tests() {  # PRESET ARGUMENTS...
    local preset=$1
    shift
    rm -f "$root/build/$preset/test-report.xml"
    ctest --preset "$preset" --parallel "$jobs" --output-on-failure --output-junit "$root/build/$preset/test-report.xml" "$@" 2>&1 |
        { grep -vE '^ +Start |^Test project' || true; }
}
run_tests test-native "$@" > "$tests_tmp/native.log" &
native=$!
status=0 passed=0 failed=0 skipped=0
echo "== windows tests (the native tests run beside them)"
run_tests test-windows "$@" || status=1
wait "$native" || status=1
echo "== native tests"
cat "$tests_tmp/native.log"
for preset in test-native test-windows; do
    report=$root/build/$preset/test-report.xml
    # The prefix set-up is a fixture, not a test of the launcher; a test that cannot run here
    # (SKIP_RETURN_CODE) counts as skipped, never as passed.
    read -r preset_passed preset_failed preset_skipped < <(python3 - "$report" <<'PYTHON'
import os, sys, xml.etree.ElementTree as tree
counts = {'run': 0, 'fail': 0, 'notrun': 0}
if os.path.exists(sys.argv[1]):
    for case in tree.parse(sys.argv[1]).getroot().iter('testcase'):
        if case.get('name') != 'wine.prefix':
            status = case.get('status')
            counts[status if status in counts else 'fail'] += 1
print(counts['run'], counts['fail'], counts['notrun'])
PYTHON
    )
    if [ $((preset_passed + preset_failed + preset_skipped)) -eq 0 ] && [ $# -eq 0 ]; then
        # Chosen by -R, the tests may all be in the other preset; without it, none is a fault.
        echo "vorka test: no ${preset#test-} tests ran" >&2
        status=1
    fi
    passed=$((passed + preset_passed))
    failed=$((failed + preset_failed))
    skipped=$((skipped + preset_skipped))
done
echo "total: $passed passed, $failed failed, $skipped skipped"
[ $((passed + failed + skipped)) -gt 0 ] || { echo "vorka test: no test matches $*" >&2; status=1; }
exit $status
