#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away copy of the template prefix named by
# VORKA_WINE_TEMPLATE; ctest puts this in front of every Windows test program. Stopped by TERM,
# HUP, INT or the end of its caller (a test's timeout), it stops everything Wine started.
set -euo pipefail
scripts=$(dirname "${BASH_SOURCE[0]}")
source "$scripts/supervisor.sh"
vorka_supervise_self "$scripts/.." "${BASH_SOURCE[0]}" "$@"
source "$scripts/wine-prefix.sh"

: "${VORKA_WINE_TEMPLATE:?names the template prefix}"
wine_make_run_dir
trap 'wine_stop; wine_remove_run_dir "$run_dir"' EXIT
wine_use_copy "$VORKA_WINE_TEMPLATE" "$run_dir/wine"
set +e
wine "$@"
status=$?
set -e
exit $status
