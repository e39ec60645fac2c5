# Wine prefixes for running the launcher: sourced by the tests and the provider's tools.
# A prefix is made once as a template and copied for each run, so runs start from the same state
# and never see each other's files, credentials or wineserver.

# Throw-away prefixes live under one folder. Each run holds the lock on its folder's file .held
# through a descriptor that everything it starts inherits (Wine's server too), so that one left
# behind by a killed run (a test that timed out) is told by the kernel, never by a pid, and
# removed by the next.
wine_runs_root=${VORKA_WINE_RUNS:-${TMPDIR:-/tmp}/vorka-wine-runs}

# Makes a folder for one run, sets run_dir to it, and holds its lock while this shell runs. (The
# folder of runs may go meanwhile, removed by the last run that ended: then it is made again.)
wine_make_run_dir() {
    local tries
    wine_remove_stale_runs
    for tries in 1 2 3; do
        mkdir -p "$wine_runs_root" && run_dir=$(mktemp -d "$wine_runs_root/run-XXXXXX" 2>/dev/null) && break
    done
    [ -d "${run_dir:-}" ] || { echo "cannot make a folder for a Wine run in $wine_runs_root" >&2; return 1; }
    exec {wine_run_lock}> "$run_dir/.held"
    flock -x "$wine_run_lock"
}

# Removes the folder DIR of a run, and the folder of runs once no run is left in it.
wine_remove_run_dir() {
    rm -rf "$1"
    rmdir "$wine_runs_root" 2>/dev/null || true
}

# Removes the run folders whose lock nobody holds, with whatever still runs in their prefix. A
# folder without the lock's file is one being made.
wine_remove_stale_runs() {
    local dir lock
    for dir in "$wine_runs_root"/run-*; do
        [ -f "$dir/.held" ] || continue
        { exec {lock}< "$dir/.held"; } 2>/dev/null || continue
        if flock -n -x "$lock"; then
            [ ! -d "$dir/wine/prefix" ] || TMPDIR="$dir/wine/tmp" WINEPREFIX="$dir/wine/prefix" wineserver -k 2>/dev/null || true
            rm -rf "$dir"
        fi
        exec {lock}<&-
    done
}

# Installs a program into the system folder under NAME, never writing through a shared link.
wine_install_system_program() {
    cp --remove-destination "$1" "$(wine_system_folder)/$2"
}

# Russian locale unless told otherwise: Wine then uses the ANSI code page 1251, as a
# Russian-language Windows does.
export LANG=${VORKA_WINE_LANG:-ru_RU.UTF-8}
export LC_ALL=$LANG
# No Mono or Gecko installers; Wine's own chatter off unless the caller asks for it. (Wine's menu
# builder stays: with it disabled, the trust helper's runs under load ended without output.)
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}

# Makes a template prefix in DIR (DIR/prefix, with its own HOME in DIR/home).
wine_make_template() {
    local dir=$1
    rm -rf "$dir.partial"
    mkdir -p "$dir.partial/home"
    (
        export WINEPREFIX="$dir.partial/prefix" HOME="$dir.partial/home" TMPDIR="$dir.partial/tmp"
        mkdir -p "$TMPDIR"
        unset DISPLAY
        wineboot -i >/dev/null 2>&1
        wineserver -w
        # The user folders link to $HOME; real folders show only what a program wrote there.
        local link
        find "$WINEPREFIX/drive_c/users" -type l -print0 | while IFS= read -r -d '' link; do
            rm -f "$link"
            mkdir -p "$link"
        done
    ) || return 1
    rm -rf "$dir.partial/tmp" "$dir"
    mv "$dir.partial" "$dir"
}

# The template's system DLL folders (over a gigabyte), which nothing writes to.
wine_system_dll_folders=(system32 syswow64 winsxs)

# Copies the template TEMPLATE to DIR and points the environment at the copy. The system DLL
# folders are shared as hard links; every other file is a copy of its own, all made by a few
# processes (the suite makes dozens of copies).
wine_use_copy() {
    local template=$1 dir=$2 folder excluded=()
    rm -rf "$dir"
    mkdir -p "$dir"
    for folder in "${wine_system_dll_folders[@]}"; do excluded+=("--exclude=./prefix/drive_c/windows/$folder"); done
    tar -C "$template" "${excluded[@]}" -cf - . | tar -C "$dir" -xf -
    for folder in "${wine_system_dll_folders[@]}"; do
        [ ! -d "$template/prefix/drive_c/windows/$folder" ] || cp -al "$template/prefix/drive_c/windows/$folder" "$dir/prefix/drive_c/windows/"
    done
    # The wineserver keeps its socket folder under TMPDIR: inside the copy, it goes with it.
    mkdir -p "$dir/tmp"
    export WINEPREFIX="$dir/prefix" HOME="$dir/home" TMPDIR="$dir/tmp"
    unset DISPLAY
}

# The Unix path of the prefix user's folder NAME (Desktop, Downloads).
wine_user_folder() {
    local user_dir
    user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
    echo "$user_dir/$1"
}

# The Unix path of the folder a 32-bit program sees as C:\windows\system32.
wine_system_folder() {
    if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
        echo "$WINEPREFIX/drive_c/windows/syswow64"
    else
        echo "$WINEPREFIX/drive_c/windows/system32"
    fi
}

# The Windows version the prefix reports: winxp, win7, win10, ...
wine_set_version() {
    wine reg add 'HKCU\Software\Wine' /v Version /d "$1" /f >/dev/null 2>&1
    wineserver -w
}

# Stops the prefix's wineserver and everything still running in it.
wine_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

# Retries a command for 30 s at most: await WHAT COMMAND...; WHAT names it when it never succeeds.
await() {
    local what=$1 tries=0
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 300 ] || { echo "$what did not come up" >&2; return 1; }
        sleep 0.1
    done
}

# Starts a virtual X screen of its own, points DISPLAY at it and sets virtual_screen_pid.
virtual_screen_start() {
    local display_fd display_number
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    virtual_screen_pid=$!
    read -r -u "$display_fd" display_number
    exec {display_fd}>&-
    export DISPLAY=:$display_number
    # Xvfb names its display before it takes connections.
    await "the virtual screen" xdpyinfo
}
