# copy_sources SOURCE_DIR DEST: the project's sources, without its build output, for tests that
# build the launcher again elsewhere. Sourced by those tests.
copy_sources() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --show-toplevel >/dev/null 2>&1; then
        git -C "$1" ls-files -z --cached --others --exclude-standard | (cd "$1" && xargs -0 cp --parents -t "$2")
    else
        (cd "$1" && tar --exclude=./build --exclude=./dist -cf - .) | tar -xf - -C "$2"
    fi
}
