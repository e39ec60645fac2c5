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
    causes=$(grep -E '^(vorka build|error|warning|sign\.sh): |^  osslsigncode: ' <<< "$1" | awk '!seen[$0]++' || true)
    if [ -n "$causes" ]; then printf '%s\n' "$causes" >&2; else cat <<< "$1" >&2; fi
}

# Settings that name files: taken from the folder ./vorka was run in, stored absolute.
vorka_absolute_settings() {
    local caller=$1 setting name value
    shift
    for setting in "$@"; do
        name=${setting%%=*} value=${setting#*=}
        case "${name%%:*}" in
            -DVORKA_SIGN_CERTIFICATE|-DVORKA_SIGN_KEY|-DVORKA_SIGN_PKCS11_MODULE)
                if [ -n "$value" ] && [[ "$value" != /* && "$value" != pkcs11:* ]]; then
                    value=$(cd "$caller" && realpath -m --no-symlinks -- "$value")
                fi
                setting="$name=$value" ;;
        esac
        printf '%s\0' "$setting"
    done
}

# The setting NAME as the build will take it: from the -DNAME=VALUE given, else from the cache.
vorka_setting() {
    local name=$1 setting value=""
    shift
    [ ! -f build/windows/CMakeCache.txt ] || value=$(sed -n "s/^$name:[A-Z]*=//p" build/windows/CMakeCache.txt)
    for setting in "$@"; do
        [[ "$setting" != "-D$name="* && "$setting" != "-D$name:"*=* ]] || value=${setting#*=}
    done
    printf '%s' "$value"
}

# Notes the login to the token that the build's settings and VORKA_SIGN_KEY_PASSWORD make as
# refused (cmake/refused_logins.py): no signer tries it again. Nothing for a key not on a token.
vorka_note_refused_login() {
    python3 "$root/cmake/refused_logins.py" add "$root/build/last-refused-pin" \
        "$(vorka_setting VORKA_SIGN_KEY "$@")" "$(vorka_setting VORKA_SIGN_PKCS11_MODULE "$@")"
}

# Copies the Windows build's program NAME into dist/ under a temporary name and renames it into
# place: a command reading dist/ meanwhile (inspect, or an issue that went on with the last good
# build) and a copy cut short never see half a program.
vorka_publish() {
    cp "build/windows/$1" "dist/.$1.partial" && mv -f "dist/.$1.partial" "dist/$1"
}

# Configures (passing -DNAME=VALUE settings on to CMake, where they stay in the cache for later
# builds) and builds both presets, then leaves the launcher in dist/. The settings are checked
# before anything stores them. Any step that fails after that (the configuration, the signing of
# the connection files or of the exe, the timestamp) puts both build folders back as the last
# good build left them, so the settings, dist/ and what issue, profiles and inspect read stay as
# they were, and the next command has nothing to rebuild: it never touches the key or the token
# for it. A PIN the token refused is remembered (as a slow digest) with the key it was for, and no
# signer tries it again until one of them changes, whatever runs between (commands that build
# nothing, builds without the PIN): a token locks after a few refused PINs. Runs in a
# subshell of its own: the caller's current folder stays.
vorka_build() (
    local setting preset output
    for setting in "$@"; do
        case "$setting" in
            -D?*=*) ;;
            *) echo "vorka build: expected -DNAME=VALUE, got: $setting" >&2; return 2 ;;
        esac
    done
    local settings=()
    [ $# -eq 0 ] || mapfile -d '' settings < <(vorka_absolute_settings "$PWD" "$@")
    set -- "${settings[@]}"
    vorka_deps || return 1
    cd "$root"
    if [ $# -gt 0 ] && ! output=$(cmake "$@" -P cmake/CheckSettings.cmake 2>&1 >/dev/null); then
        show_refusal "$output"
        return 2
    fi
    # One build at a time: two commands run at once would both take the folders for the last good build.
    mkdir -p build
    exec 9> build/build.lock
    flock 9
    # The last good build: both build folders as they were, without the Wine tests' prefix (a
    # fixture of over a gigabyte, no part of the build, that stays where it is). It is copied
    # under another name and renamed when whole, so build/last-good is always a whole one; a
    # folder that did not exist is noted as absent. A build that died before it could put it back
    # (a closed terminal, kill -9) left it, and it goes back before anything else.
    local last_good=build/last-good
    # Puts the last good build back. Each folder's copy goes once it is in place, so that a
    # second interruption in the middle, or the next build after a death, finishes the job
    # rather than removing a folder already put back.
    restore_last_good() {
        local folder
        [ -d "$last_good" ] || return 0
        for folder in native windows; do
            if [ -d "$last_good/$folder" ]; then
                if [ -d "build/$folder/wine-template" ] && [ ! -e "$last_good/$folder/wine-template" ]; then
                    mv "build/$folder/wine-template" "$last_good/$folder/"
                fi
                rm -rf "build/$folder"
                mv "$last_good/$folder" build/
            elif [ -e "$last_good/$folder.absent" ]; then
                rm -rf "build/$folder"
                rm -f "$last_good/$folder.absent"
            fi
        done
        rmdir "$last_good"
    }
    restore_last_good
    rm -rf "$last_good.partial"
    mkdir "$last_good.partial"
    for preset in native windows; do
        if [ -d "build/$preset" ]; then
            mkdir "$last_good.partial/$preset"
            find "build/$preset" -mindepth 1 -maxdepth 1 ! -name wine-template \
                -exec cp -a -t "$last_good.partial/$preset" {} + || return 1
            touch -r "build/$preset" "$last_good.partial/$preset"
        else
            touch "$last_good.partial/$preset.absent"
        fi
    done
    mv "$last_good.partial" "$last_good"
    # An interrupted build is a failed one.
    trap 'restore_last_good; exit 130' INT TERM HUP
    for preset in native windows; do
        if [ $# -gt 0 ] || [ ! -f "build/$preset/CMakeCache.txt" ]; then
            output=$(cmake --preset "$preset" "$@" 2>&1 >/dev/null) || break
        fi
        output=$(cmake --build --preset "$preset" --parallel "$jobs" -- --no-print-directory 2>&1) || break
        preset=done
    done
    if [ "$preset" != done ]; then
        show_refusal "$output"
        if grep -q 'refused the PIN' <<< "$output"; then vorka_note_refused_login "$@"; fi
        restore_last_good
        [ ! -f dist/vorka-launcher.exe ] || echo "vorka build: nothing was changed; the last good build stays in dist/" >&2
        return 1
    fi
    # Renamed before it goes: a build/last-good cut short would be put back as a whole one.
    mv "$last_good" "$last_good.partial"
    trap - INT TERM HUP
    rm -rf "$last_good.partial"
    # dist/ also receives the customers' copies, whose names hold their passwords.
    mkdir -p dist && chmod 700 dist
    vorka_publish vorka-launcher.exe || return 1
    echo "vorka build: dist/vorka-launcher.exe ($(stat -c %s dist/vorka-launcher.exe) bytes)"
    # The customer's helper: /add pins this build's publisher, no argument writes the support report.
    vorka_publish vorka-trust.exe || return 1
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
        ctest --preset "$preset" --parallel "$jobs" --output-on-failure 2>&1 | tee "$output" | grep -vE '^ +Start |^Test project' || true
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
