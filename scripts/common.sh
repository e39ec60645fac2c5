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

# Settings that name files: taken from the folder ./vorka was run in, stored absolute.
vorka_absolute_settings() {
    local caller=$1 setting name value
    shift
    for setting in "$@"; do
        name=${setting%%=*} value=${setting#*=}
        case "${name%%:*}" in
            -DVORKA_SIGN_CERTIFICATE|-DVORKA_SIGN_KEY|-DVORKA_SIGN_PKCS11_MODULE|-DVORKA_RDP_SIGN_CERTIFICATE|-DVORKA_RDP_SIGN_KEY)
                if [ -n "$value" ] && [[ "$value" != /* && "$value" != pkcs11:* ]]; then
                    value=$(cd "$caller" && realpath -m --no-symlinks -- "$value")
                fi
                setting="$name=$value" ;;
        esac
        printf '%s\0' "$setting"
    done
}

# The keys' passwords or the tokens' PINs are for the build's signers alone: this shell keeps them,
# out of the environment of every program it starts (the package install, cmake, make, the
# compilers, Wine, the tests, the provider's tool); a build hands them to its signing steps alone
# (vorka_signing_passwords_folder).
export -n VORKA_SIGN_KEY_PASSWORD VORKA_RDP_SIGN_KEY_PASSWORD

# Makes the private folder (mode 0700) under build/ through which a build hands the keys'
# passwords or the tokens' PINs to its signing steps, a file each (0600), and prints its path:
# scripts/signing_step.sh puts them into the environment of the signer it starts, and nothing
# else reads them. A folder left by a build killed outright goes first. The caller removes the
# folder when the build ends.
vorka_signing_passwords_folder() {
    local folder name
    rm -rf build/signing-passwords.*
    folder=$(mktemp -d "$PWD/build/signing-passwords.XXXXXX") || return 1
    for name in VORKA_SIGN_KEY_PASSWORD VORKA_RDP_SIGN_KEY_PASSWORD; do
        [ -z "${!name:-}" ] || (umask 077 && printf '%s' "${!name}" > "$folder/$name") || return 1
    done
    printf '%s' "$folder"
}

# The build in force is what every command reads: build/current, a link to one folder under
# build/published that holds the few programs and files the commands use, copied from the build
# folders once a build has succeeded, the settings it was built with (its file "settings", a
# NAME=VALUE line each) and which pair of build folders made it (its file "folders": build, for
# build/native and build/windows, or build/aside, for build/aside/native and build/aside/windows).
# A build with the settings in force is made in the pair that made the build in force; one with
# new settings in the other pair, so that the pair in force stays as it is, with nothing to
# rebuild (nothing to sign), when the new settings fail. A build puts a new one in force by
# swapping the link (a rename), so a build that fails or is stopped at any moment changes nothing
# any command reads; its objects stay in its build folders, right for their sources. The build
# folders themselves are never copied or moved: they may be links to another disk, and a CMake
# build folder holds absolute paths.
vorka_published_programs=(native/vorka-provider native/vorka-rdp-sign native/vorka-trust-list-bench
    windows/vorka-launcher.exe windows/vorka-trust.exe windows/vorka-launcher-unsigned.exe
    windows/vorka-launcher-polling.exe windows/recording_standin.exe windows/credential_reader.exe
    windows/box_reader.exe windows/bench_start_client.exe windows/bench_register_then_start_client.exe
    windows/bench_client_clock.exe windows/connection-file-signing.txt windows/build-record.txt)
# Without these there is no build to put in force; the others are there as the build makes them
# (the unsigned image and the signing summary only in a signed build).
vorka_required_programs=(native/vorka-provider windows/vorka-launcher.exe windows/vorka-trust.exe)
# The programs of the build in force that dist/ holds for the provider.
vorka_dist_programs=(vorka-launcher.exe vorka-trust.exe)

# The provider's settings (cmake/Settings.cmake), which stay in force until changed.
vorka_known_settings() {
    sed -n '/^set(VORKA_HOST_SETTINGS/p; /^set(VORKA_KNOWN_SETTINGS/,/)$/p' "$root/cmake/Settings.cmake" |
        grep -oE 'VORKA_[A-Z0-9_]+' | grep -vxE 'VORKA_(HOST|KNOWN)_SETTINGS'
}

# The provider's settings that the Windows build folder of the pair FOLDERS (build, build/aside) is
# configured with, a NAME=VALUE line each.
vorka_settings_of_build() {
    local name cache=$1/windows/CMakeCache.txt
    [ -f "$cache" ] || return 0
    for name in $(vorka_known_settings); do
        sed -n "s/^\($name\):[A-Z]*=/\1=/p" "$cache"
    done
}

# The setting NAME as a build will take it, from SETTINGS... (-DNAME=VALUE, the last one counts).
vorka_setting() {
    local name=$1 setting value=""
    shift
    for setting in "$@"; do
        [[ "$setting" != "-D$name="* && "$setting" != "-D$name:"*=* ]] || value=${setting#*=}
    done
    printf '%s' "$value"
}

# Prints, NUL-separated, the settings the next build is made with: those in force (from the build
# in force, or from the build folder of a clone built before it had one) with each -DNAME=VALUE
# given put over them.
vorka_wanted_settings() {
    local setting name
    declare -A wanted=()
    local order=()
    while IFS= read -r setting; do
        name=${setting%%=*}
        [ -n "${wanted[$name]+set}" ] || order+=("$name")
        wanted[$name]=${setting#*=}
    done < <(if [ -f build/current/settings ]; then cat build/current/settings
             # A clone built before there was a build in force: an interrupted build of it left
             # its last good build in build/last-good.
             elif [ -f build/last-good/windows/CMakeCache.txt ]; then vorka_settings_of_build build/last-good
             else vorka_settings_of_build build; fi)
    for setting in "$@"; do
        name=${setting#-D} name=${name%%=*} name=${name%%:*}
        [ -n "${wanted[$name]+set}" ] || order+=("$name")
        wanted[$name]=${setting#*=}
    done
    for name in "${order[@]}"; do printf -- '-D%s=%s\0' "$name" "${wanted[$name]}"; done
}

# The provider's settings that SETTINGS... (-DNAME=VALUE) leave out, as -UNAME: a build with none
# in force takes their defaults, not what a failed build left in a build folder's cache.
vorka_defaulted_settings() {
    local name setting given
    for name in $(vorka_known_settings); do
        given=""
        for setting in "$@"; do [[ "$setting" != "-D$name="* ]] || given=1; done
        [ -n "$given" ] || printf -- '-U%s\0' "$name"
    done
}

# True when the build folder FOLDER holds a configuration with each of SETTINGS... as given
# (-DNAME=VALUE), and none of those given as -UNAME.
vorka_configured_with() {
    local cache=$1/CMakeCache.txt setting name
    shift
    [ -f "$cache" ] || return 1
    for setting in "$@"; do
        case "$setting" in
            -U*) ! grep -q "^${setting#-U}:" "$cache" || return 1 ;;
            *) name=${setting#-D} name=${name%%=*} name=${name%%:*}
               [ "$(sed -n "s/^$name:[A-Z]*=//p" "$cache")" == "${setting#*=}" ] || return 1 ;;
        esac
    done
}

# Runs a step of the build ([--errors-only] COMMAND...) in a process group of its own with its
# output (its errors only) in the file $step_output, so that a signal to the build stops the step
# and all it started (make, the compilers, the signers) at once.
vorka_step() {
    if [ "$1" == --errors-only ]; then
        shift
        setsid "$@" 2> "$step_output" > /dev/null 9>&- &
    else
        setsid "$@" > "$step_output" 2>&1 9>&- &
    fi
    step_pid=$!
    echo "$step_pid" > build/build.step
    local status=0
    wait "$step_pid" || status=$?
    step_pid=""
    rm -f build/build.step
    return $status
}

# Puts the build in the pair of build folders $folders in force: the programs and files the
# commands read, its settings and the pair's name go into a new folder under build/published, made whole under another name, and the
# link build/current is swapped to it. Nothing is put in force when it is what is in force
# already. A folder of an earlier build goes once no command reads it (each holds a shared lock
# on its file .readers while it runs).
vorka_put_in_force() {
    local file folder name current="" changed=""
    [ ! -e build/current ] || current=$(readlink -f build/current)
    for file in "${vorka_required_programs[@]}"; do
        [ -f "$folders/$file" ] || { echo "vorka build: the build made no $folders/$file" >&2; return 1; }
    done
    vorka_settings_of_build "$folders" > build/settings.new || return 1
    [ -n "$current" ] && cmp -s build/settings.new "$current/settings" &&
        [ "$(cat "$current/folders" 2>/dev/null)" == "$folders" ] || changed=1
    for file in "${vorka_published_programs[@]}"; do
        name=${file#*/}
        if [ -f "$folders/$file" ]; then
            [ -n "$current" ] && cmp -s "$folders/$file" "$current/$name" || changed=1
        elif [ -n "$current" ] && [ -e "$current/$name" ]; then
            changed=1
        fi
    done
    if [ -z "$changed" ]; then rm -f build/settings.new; return 0; fi
    mkdir -p build/published
    folder=published/$(date -u +%Y%m%dT%H%M%S)-$$
    rm -rf "build/$folder.partial"
    if ! mkdir "build/$folder.partial" || ! mv build/settings.new "build/$folder.partial/settings" ||
       ! echo "$folders" > "build/$folder.partial/folders" || ! : > "build/$folder.partial/.readers"; then
        rm -rf "build/$folder.partial" build/settings.new
        echo "vorka build: the build could not be put in force: build/ takes no new folder; the build in force stays" >&2
        return 1
    fi
    for file in "${vorka_published_programs[@]}"; do
        [ ! -f "$folders/$file" ] || cp -p "$folders/$file" "build/$folder.partial/" 2> build/publish.error || {
            echo "vorka build: the build could not be put in force: $(head -n1 build/publish.error); the build in force stays" >&2
            rm -rf "build/$folder.partial" build/publish.error
            return 1
        }
    done
    rm -f build/publish.error
    mv "build/$folder.partial" "build/$folder" && ln -sfn "$folder" build/current.new && mv -T build/current.new build/current || {
        echo "vorka build: the build could not be put in force: build/current was not replaced; the build in force stays" >&2
        rm -rf "build/$folder" build/current.new
        return 1
    }
    published=1
    vorka_remove_unread_builds
}

# Removes the folders under build/published that are not in force and that no command reads, and
# any left half made by a build that died.
vorka_remove_unread_builds() {
    local folder current lock
    current=$(readlink -f build/current 2>/dev/null || true)
    for folder in build/published/*; do
        [ -d "$folder" ] && [ "$(readlink -f "$folder")" != "$current" ] || continue
        if [[ "$folder" == *.partial ]]; then rm -rf "$folder" 2>/dev/null || true; continue; fi
        { exec {lock}< "$folder/.readers"; } 2>/dev/null || { rm -rf "$folder" 2>/dev/null || true; continue; }
        if flock -n -x "$lock"; then rm -rf "$folder" 2>/dev/null || true; fi
        exec {lock}<&-
    done
}

# Makes dist/ hold the build in force's programs, and says so for each it replaces: each is
# copied beside its old one under a temporary name and renamed over it, so that a reader of dist/ never sees half a program. Run
# by every build, also one that failed or had nothing to do, so that a build stopped after it put
# itself in force but before dist/ had it is finished by the next command.
vorka_fill_dist() {
    local program
    [ -e build/current ] || return 0
    # dist/ also receives the customers' copies, whose names hold their passwords.
    if ! mkdir -p dist 2> build/dist.error || ! chmod 700 dist 2> build/dist.error; then
        echo "vorka build: dist/ cannot be made, or made readable by you alone: $(head -n1 build/dist.error)" >&2
        rm -f build/dist.error
        return 1
    fi
    for program in "${vorka_dist_programs[@]}"; do
        cmp -s "build/current/$program" "dist/$program" && continue
        if ! cp "build/current/$program" "dist/.$program.partial" 2> build/dist.error ||
           ! mv -f "dist/.$program.partial" "dist/$program" 2>> build/dist.error; then
            echo "vorka build: dist/$program is not the build in force's, and cannot be made so: $(head -n1 build/dist.error)" >&2
            rm -f "dist/.$program.partial" build/dist.error
            return 1
        fi
        rm -f build/dist.error
        case "$program" in
            vorka-launcher.exe) echo "vorka build: dist/vorka-launcher.exe ($(stat -c %s dist/vorka-launcher.exe) bytes)" ;;
            # The customer's helper: /add pins this build's publisher, no argument writes the support report.
            vorka-trust.exe) echo "vorka build: dist/vorka-trust.exe (for the customers' administrators and the support desk)" ;;
        esac
    done
    rm -f dist/vorka-trust-publisher.cmd  # the tool it replaces, left by an earlier build
}

# Configures and builds both presets with the settings in force and the -DNAME=VALUE settings
# given over them, and puts the result in force (build/current, then dist/). The settings are
# checked before anything stores them. A build folder is configured again whenever its cache
# differs from those settings, so that a build after one that failed with new settings is made
# with the settings in force, not the failed ones, and has nothing to sign when nothing changed.
# Any step that fails (the configuration, the signing of the connection files or of the exe,
# the timestamp), and a build stopped by a signal, changes nothing any command reads. A PIN the
# token refused is remembered (as a slow digest) for that token, by the login guard every signer
# logs in through, and no signer tries it again on any key of that token until the PIN given
# changes, whatever runs between (commands that build nothing, builds without the PIN): a token
# locks after a few refused PINs. Runs in a process of its own (by
# vorka_run_build), whose current folder and traps it changes.
vorka_build() {
    local setting preset status=0 output published=""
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
    # One build at a time.
    mkdir -p build || return 1
    exec 9> build/build.lock || { echo "vorka build: build/build.lock cannot be written: is build/ yours?" >&2; return 1; }
    flock 9
    # A step that a build killed outright (kill -9) left running is stopped first.
    local left
    left=$(cat build/build.step 2>/dev/null || true)
    if [[ "$left" =~ ^[0-9]+$ ]] && kill -TERM -- -"$left" 2>/dev/null; then
        while kill -0 -- -"$left" 2>/dev/null; do sleep 0.1; done
    fi
    mapfile -d '' settings < <(vorka_wanted_settings "$@")
    set -- "${settings[@]}"
    local defaulted=()
    mapfile -d '' defaulted < <(vorka_defaulted_settings "$@")
    # The pair of build folders: the one in force for its settings, the other for new ones.
    local folders=build in_force=build suffix=""
    [ ! -f build/current/folders ] || in_force=$(cat build/current/folders)
    folders=$in_force
    if [ -f build/current/settings ] && ! diff -q build/current/settings <(printf '%s\n' "$@" | sed -n 's/^-D\(VORKA_\)/\1/p') > /dev/null; then
        if [ "$in_force" == build ]; then folders=build/aside; else folders=build; fi
    fi
    [ "$folders" == build ] || suffix=-aside
    mkdir -p "$folders" || return 1
    # A signal stops the step that runs and everything it started; nothing is put in force.
    step_output=$(mktemp build/build-output.XXXXXX) || return 1
    step_pid=""
    local signing_passwords=""
    trap 'status=$?; [ -z "$step_pid" ] || kill -TERM -- -"$step_pid" 2>/dev/null; rm -rf "$step_output" "$signing_passwords"; exit $status' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    signing_passwords=$(vorka_signing_passwords_folder) || return 1
    for preset in native windows; do
        if ! vorka_configured_with "$folders/$preset" "${defaulted[@]}" "$@"; then
            vorka_step --errors-only cmake --preset "$preset$suffix" "${defaulted[@]}" "$@" || { status=1; break; }
        fi
        VORKA_SIGNING_PASSWORDS=$signing_passwords vorka_step cmake --build --preset "$preset$suffix" --parallel "$jobs" -- --no-print-directory ||
            { status=1; break; }
    done
    if [ $status -ne 0 ]; then
        output=$(cat "$step_output")
        show_refusal "$output"
        [ ! -e build/current ] || echo "vorka build: nothing was changed; the build in force stays, in dist/ too" >&2
        vorka_fill_dist >/dev/null || true
        return 1
    fi
    vorka_put_in_force && vorka_fill_dist || return 1
    # The connection files' signers of this clone's signed builds, kept through failed builds and a
    # removed build/.
    if [ -f "$folders/windows/connection-file-signer.txt" ]; then
        build/current/vorka-provider remember-signer "$folders/windows/connection-file-signer.txt" connection-file-signers.txt ||
            return 1
    fi
    if [ -n "$published" ] && [ -d build/last-good ]; then
        echo "vorka build: build/last-good, a copy of an earlier build that this version no longer uses, may be removed" >&2
    fi
}

# Runs vorka_build SETTINGS... in a process of its own, so that INT, TERM or HUP to the caller
# stops it, and all it started, before the caller ends.
vorka_run_build() {
    local build_pid="" status=0
    # (A process started in the background ignores INT, as every such command does: TERM stops it.)
    trap '[ -z "$build_pid" ] || { kill -TERM "$build_pid" 2>/dev/null; wait "$build_pid"; }; exit 130' INT
    trap '[ -z "$build_pid" ] || { kill -TERM "$build_pid" 2>/dev/null; wait "$build_pid"; }; exit 143' TERM
    trap '[ -z "$build_pid" ] || { kill -TERM "$build_pid" 2>/dev/null; wait "$build_pid"; }; exit 129' HUP
    vorka_build "$@" &
    build_pid=$!
    wait "$build_pid" || status=$?
    trap - INT TERM HUP
    return $status
}

# Sets build_in_force to the folder of the build in force and holds a shared lock on it until the
# caller ends, so that no build removes it meanwhile; fails when no build is in force.
vorka_read_build_in_force() {
    local folder
    while [ -e "$root/build/current" ]; do
        folder=$(readlink -f "$root/build/current")
        if { exec 8< "$folder/.readers"; } 2>/dev/null; then
            flock -s 8
            # Removed between the link's reading and the lock: the next one is in force.
            if [ -e "$folder/.readers" ]; then build_in_force=$folder; return 0; fi
            exec 8<&-
        fi
    done
    return 1
}

# "pid N, started at T": the process that holds the lock on FILE, as the kernel lists it in
# /proc/locks; "another process" when it cannot be told.
vorka_lock_holder() {
    local inode pid started
    inode=$(stat -c %i "$1" 2>/dev/null) &&
        pid=$(awk -v inode="$inode" '$2 != "->" && $2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) { print $5; exit } }' /proc/locks) &&
        [ -n "$pid" ] && started=$(ps -o lstart= -p "$pid" 2>/dev/null) && [ -n "$started" ] ||
        { echo "another process"; return 0; }
    echo "pid $pid, started at $(date -d "$started" '+%Y-%m-%d %H:%M:%S')"
}

# Builds the tests' own configuration, in their own folders (the presets test-native and
# test-windows, in build/test-native and build/test-windows: placeholder servers, unsigned), and
# runs every test, native first, then under Wine (scripts/test.sh); ends with the counts of both.
# Neither the build nor the tests read or change the provider's settings, build folders, build in
# force, key, token or dist/: the key's password or the token's PIN is passed to none of them, and
# the tests that sign make their own throw-away certificates, keys and tokens. "-R REGEX" runs
# only the tests whose names match. One run at a time: the lock is held by flock itself, never
# by a program of the run (-o), so that one a killed run left running cannot hold up the next.
vorka_test() {
    if [ $# -gt 0 ] && { [ $# -ne 2 ] || [ "$1" != -R ]; }; then echo "usage: ./vorka test [-R REGEX]" >&2; return 2; fi
    vorka_deps || return 1
    cd "$root"
    mkdir -p build
    local status=0 run=(python3 "$root/scripts/supervise.py" -- bash "$root/scripts/test.sh" "$@")
    flock -o -n -E 75 build/test.lock "${run[@]}" || status=$?
    if [ $status -eq 75 ]; then
        echo "vorka test: waiting for the test run of $(vorka_lock_holder build/test.lock)" >&2
        status=0
        flock -o build/test.lock "${run[@]}" || status=$?
    fi
    return $status
}
