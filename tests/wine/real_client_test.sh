#!/usr/bin/env bash
# A real Remote Desktop client on the connection file the launcher wrote: a launcher built for a
# server on 127.0.0.1 runs under Wine, then FreeRDP's xfreerdp opens the file from the desktop
# and must dial that server's port with the protocol's first packet.
# Usage: real_client_test.sh SOURCE_DIR   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/../copy_sources.sh"

launcher_prepare
trap 'kill "${virtual_screen_pid:-}" 2>/dev/null || true; launcher_cleanup' EXIT

copy_sources "$source_dir" "$work/src"
cmake -S "$work/src" --preset windows -DVORKA_HOST_UA=127.0.0.1 -DVORKA_SIGN_CERTIFICATE= >/dev/null
cmake --build "$work/src/build/windows" --target vorka-launcher --parallel "$(nproc)" >/dev/null
VORKA_LAUNCHER="$work/src/build/windows/vorka-launcher.exe"

launcher_run 'VORKA_8$Иван$пароль$.exe'
[ "$run_status" -eq 0 ] || { echo "FAIL: the launcher ended with $run_status"; exit 1; }

virtual_screen_start

# The server: accepts one connection on the profile's port and prints the first four bytes,
# a TPKT header (03 00) when a Remote Desktop client speaks.
python3 - "$work/first-bytes" "$work/listening" <<'PYTHON' &
import socket, sys
server = socket.create_server(('127.0.0.1', 3395))
open(sys.argv[2], 'w').close()
server.settimeout(30)
connection, _ = server.accept()
connection.settimeout(10)
open(sys.argv[1], 'w').write(connection.recv(4).hex())
PYTHON
server_pid=$!
await "the server on 127.0.0.1:3395" test -e "$work/listening"
timeout 30 xfreerdp "$desktop/VORKA 8.rdp" < /dev/null > "$work/xfreerdp.log" 2>&1 || true
wait "$server_pid" || true

first=$(cat "$work/first-bytes" 2>/dev/null || true)
if [[ "$first" != 0300* ]]; then
    echo "FAIL: the client did not dial 127.0.0.1:3395 (first bytes: ${first:-none})"
    tail -5 "$work/xfreerdp.log"
    exit 1
fi
echo "ok: xfreerdp dialled 127.0.0.1:3395 from the launcher's file (first bytes $first)"
