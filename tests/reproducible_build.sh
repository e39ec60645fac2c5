#!/usr/bin/env bash
# Two builds of the launcher and of vorka-trust.exe from copies of the sources in different
# folders must give the same bytes as this build, signed connection files included when the
# build signs them. Compiled anew, without objects from ccache: what this shows is that the
# compiler gives the same bytes in another folder.
# Usage: reproducible_build.sh SOURCE_DIR BUILT_LAUNCHER BUILT_TRUST [-DNAME=VALUE ...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/copy_sources.sh"
source_dir=$1 built_launcher=$2 built_trust=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

status=0
for folder in "$work/a" "$work/a much longer folder/with another name"; do
    copy_sources "$source_dir" "$folder"
    cmake -S "$folder" --preset windows "$@" >/dev/null
    cmake --build "$folder/build/windows" --target vorka-launcher vorka-trust --parallel "$(nproc)" >/dev/null
    for program in vorka-launcher vorka-trust; do
        built=$built_launcher
        [ "$program" == vorka-launcher ] || built=$built_trust
        # A signed build is compared without its Authenticode signature, which holds the signing time.
        image="$folder/build/windows/$program.exe"
        [ ! -f "$folder/build/windows/$program-unsigned.exe" ] || image="$folder/build/windows/$program-unsigned.exe"
        if cmp "$built" "$image"; then
            echo "$program: same bytes from $folder"
        else
            status=1
        fi
    done
done
exit $status
