#!/usr/bin/env bash
# The copy of the sources that tests build elsewhere: the tracked files as the work tree has them
# (changes and deletions included), nothing untracked or ignored (a provider's customers.csv, a
# key file, dist/), readable by its owner alone.
# Usage: copy_sources_test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/copy_sources.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

clone="$work/clone"
mkdir -p "$clone/scripts" "$clone/docs"
git -C "$clone" init -q
printf 'dist/\n' > "$clone/.gitignore"
echo committed > "$clone/vorka"
echo committed > "$clone/scripts/common.sh"
echo committed > "$clone/docs/gone.md"
echo 'a b' > "$clone/docs/name with spaces.md"
git -C "$clone" add -A
git -C "$clone" -c user.name=t -c user.email=t@example.invalid commit -qm sources
echo changed > "$clone/scripts/common.sh"
rm "$clone/docs/gone.md"
echo added > "$clone/scripts/new.sh"
git -C "$clone" add scripts/new.sh
printf 'VORKA_8,ivanov,s3cret\n' > "$clone/customers.csv"
echo 'PRIVATE KEY' > "$clone/scripts/signing.key"
mkdir -p "$clone/dist"
echo copy > "$clone/dist/VORKA_8\$ivanov\$s3cret\$.exe"

copy_sources "$clone" "$work/copy" || fail "the copy is not made"
[ "$(cd "$work/copy" && find . -type f | sort)" == "$(printf '%s\n' './.gitignore' './docs/name with spaces.md' './scripts/common.sh' './scripts/new.sh' './vorka')" ] ||
    fail "the copy holds: $(cd "$work/copy" && find . -type f | sort | tr '\n' ' ')"
[ "$(cat "$work/copy/scripts/common.sh")" == changed ] || fail "the work tree's change is not in the copy"
[ "$(stat -c %a "$work/copy")" == 700 ] || fail "the copy is readable by others: mode $(stat -c %a "$work/copy")"

[ $failures -eq 0 ] && echo "ok: the tracked files alone, as the work tree has them, for the owner alone"
