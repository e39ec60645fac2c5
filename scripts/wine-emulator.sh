#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away copy of the template prefix named by
# VORKA_WINE_TEMPLATE; ctest puts this in front of every Windows test program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"

: "${VORKA_WINE_TEMPLATE:?names the template prefix}"
run_dir=$(wine_run_dir)
trap 'wine_stop; rm -rf "$run_dir"' EXIT
wine_use_copy "$VORKA_WINE_TEMPLATE" "$run_dir/wine"
set +e
wine "$@"
status=$?
set -e
exit $status
