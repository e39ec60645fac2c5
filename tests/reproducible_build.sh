#!/usr/bin/env bash
# Two builds of the launcher from copies of the sources in different folders must give the
# same bytes as this build. Usage: reproducible_build.sh SOURCE_DIR BUILT_EXE [-DNAME=VALUE ...]
set -euo pipefail
source_dir=$1 built=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_sources() {
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
            (cd "$source_dir" && xargs -0 cp --parents -t "$1")
    else
        (cd "$source_dir" && tar --exclude=./build --exclude=./dist -cf - .) | tar -xf - -C "$1"
    fi
}

status=0
for folder in "$work/a" "$work/a much longer folder/with another name"; do
    copy_sources "$folder"
    cmake -S "$folder" --preset windows "$@" >/dev/null
    cmake --build "$folder/build/windows" --target vorka-launcher --parallel "$(nproc)" >/dev/null
    if cmp "$built" "$folder/build/windows/vorka-launcher.exe"; then
        echo "same bytes from $folder"
    else
        status=1
    fi
done
exit $status
