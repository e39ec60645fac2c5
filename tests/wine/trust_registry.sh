# Registry helpers for the tests of vorka-trust.exe, sourced after wine-prefix.sh and
# launcher-run.sh: values planted and read back through regedit, which round-trips REG_SZ text
# holding %, ^, &, !, ", \, U+200E and Cyrillic exactly.
trust_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
policy_key='HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Microsoft\Windows NT\Terminal Services'

# plant_value KEY NAME TYPE VALUE   (TYPE as registry_file.py takes it)
plant_value() {
    python3 "$trust_here/registry_file.py" write "$work/plant.reg" "$@"
    wine regedit /S "$(windows_path "$work/plant.reg")" >/dev/null 2>&1
}

# read_value KEY NAME: prints a REG_SZ value as it is, another type as TYPE:HEX; fails when absent.
read_value() {
    rm -f "$work/export.reg"
    wine regedit /E "$(windows_path "$work/export.reg")" "$1" >/dev/null 2>&1 || return 1
    python3 "$trust_here/registry_file.py" read "$work/export.reg" "$2"
}
