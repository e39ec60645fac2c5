# The supervisor every build step and every test runs under (scripts/supervise.cpp), sourced by
# the scripts that start it. vorka_supervisor ROOT prints the path of ROOT's build/supervise,
# compiled first where it is missing or older than its source: the build's first steps need it
# before CMake has built anything. Two commands at once may both compile it; each renames its own
# into place whole. Objects come from ccache where it is installed, as the build's do.
vorka_supervisor() {
    local root
    root=$(CDPATH='' cd -- "$1" > /dev/null && pwd) || return 1
    local supervisor=$root/build/supervise
    if [ ! "$supervisor" -nt "$root/scripts/supervise.cpp" ]; then
        local compile=(c++ -std=c++17 -O2 -Wall -Wextra)
        ! command -v ccache > /dev/null || compile=(env CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true ccache "${compile[@]}")
        # In a subshell of its own, whose end, by a signal too, removes what it has not renamed.
        if ! (
            made=""
            trap 'rm -f "$made"' EXIT
            trap 'exit 1' INT TERM HUP
            mkdir -p "$root/build" && made=$(mktemp "$root/build/supervise.XXXXXX") &&
                cd "$root" && "${compile[@]}" -o "$made" scripts/supervise.cpp && chmod 755 "$made" &&
                mv -f "$made" "$supervisor"
        ); then
            local cause=""
            command -v c++ > /dev/null || cause=": there is no C++ compiler (./vorka deps installs it)"
            [ -w "$root/build" ] || [ ! -e "$root/build" ] || cause=": $root/build is not writable"
            echo "vorka: scripts/supervise.cpp cannot be compiled into $supervisor$cause" >&2
            return 1
        fi
    fi
    echo "$supervisor"
}

# vorka_supervise_self ROOT SCRIPT ARGS...: a script that stops everything it started, however it
# is stopped, calls this first: it runs the bash script SCRIPT with ARGS again under ROOT's
# supervisor, unless it already runs under one (VORKA_SUPERVISED), when it returns.
vorka_supervise_self() {
    [ -z "${VORKA_SUPERVISED:-}" ] || return 0
    local supervisor
    supervisor=$(vorka_supervisor "$1") || exit 1
    shift
    VORKA_SUPERVISED=1 exec "$supervisor" -- bash "$@"
}
