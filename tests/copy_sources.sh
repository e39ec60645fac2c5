# copy_sources SOURCE_DIR DEST: the project's tracked files, as the work tree has them, for tests
# that build the launcher again elsewhere. Sourced by those tests. Nothing untracked is taken (a
# provider's customers.csv or key file beside the sources never leaves the clone), and the copy
# is readable by its owner alone.
copy_sources() {
    local source_dir=$1 dest=$2
    mkdir -p "$dest"
    chmod 700 "$dest"
    if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
        # A tracked file deleted in the work tree is left out, as the work tree has it.
        git -C "$source_dir" ls-files -z --cached |
            (cd "$source_dir" && while IFS= read -r -d '' file; do
                 [ ! -e "$file" ] && [ ! -L "$file" ] || printf '%s\0' "$file"
             done | xargs -0 -r cp -P --parents -t "$dest")
    else
        # A source tree without git (an unpacked release) has no untracked files to tell apart.
        (cd "$source_dir" && tar --exclude=./build --exclude=./dist -cf - .) | tar -xf - -C "$dest"
    fi
}
