#!/usr/bin/env bash
# Makes the template prefix that every Wine test copies, unless one for this Wine is there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"
template=$1
version=$(wine --version)
if [ "$(cat "$template/wine-version" 2>/dev/null)" != "$version" ]; then
    wine_make_template "$template"
    echo "$version" > "$template/wine-version"
fi
wine_remove_stale_runs
