#!/usr/bin/env bash
# Two builds of the launcher from copies of the sources in different folders must give the
# same bytes as this build, signed connection files included when the build signs them.
# Usage: reproducible_build.sh SOURCE_DIR BUILT_EXE [-DNAME=VALUE ...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/copy_sources.sh"
source_dir=$1 built=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for folder in "$work/a" "$work/a much longer folder/with another name"; do
    copy_sources "$source_dir" "$folder"
    cmake -S "$folder" --preset windows "$@" >/dev/null
    cmake --build "$folder/build/windows" --target vorka-launcher --parallel "$(nproc)" >/dev/null
    # A signed build is compared without its Authenticode signature, which holds the signing time.
    image="$folder/build/windows/vorka-launcher.exe"
    [ ! -f "$folder/build/windows/vorka-launcher-unsigned.exe" ] || image="$folder/build/windows/vorka-launcher-unsigned.exe"
    if cmp "$built" "$image"; then
        echo "same bytes from $folder"
    else
        status=1
    fi
done
exit $status
