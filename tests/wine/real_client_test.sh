#!/usr/bin/env bash
# A real Remote Desktop client on the connection file the launcher wrote: a launcher built for a
# server on a loopback address of this run's own runs under Wine, then FreeRDP's xfreerdp opens
# the file from the desktop and must dial that server's port with the protocol's first packet.
# Usage: real_client_test.sh SOURCE_DIR   (environment: see WineTests.cmake)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$1
source "$here/../../scripts/wine-prefix.sh"
source "$here/../../scripts/launcher-run.sh"
source "$here/../copy_sources.sh"

launcher_prepare
trap 'kill "${server_pid:-}" "${virtual_screen_pid:-}" 2>/dev/null || true; launcher_cleanup' EXIT

# The server, on the profile's port: it takes an address in 127.0.0.0/8 that nothing else
# listens on, so that two runs at once never meet, and the launcher is built for that address.
# It accepts one connection and writes the first four bytes, a TPKT header (03 00) when a
# Remote Desktop client speaks.
port=3395
python3 - "$port" "$work/server-address" "$work/first-bytes" <<'PYTHON' &
import os, random, socket, sys
port, address_file, bytes_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
for attempt in range(100):
    address = '127.%d.%d.%d' % (random.randint(0, 255), random.randint(0, 255), random.randint(2, 254))
    try:
        server = socket.create_server((address, port))
        break
    except OSError:
        server = None
if server is None:
    sys.exit(f'no free loopback address for port {port}')
open(address_file + '.partial', 'w').write(address)
os.rename(address_file + '.partial', address_file)
server.settimeout(240)  # the launcher's build and run come first
connection, _ = server.accept()
connection.settimeout(10)
open(bytes_file, 'w').write(connection.recv(4).hex())
PYTHON
server_pid=$!
await "the server on port $port" test -e "$work/server-address"
address=$(cat "$work/server-address")

copy_sources "$source_dir" "$work/src"
cmake -S "$work/src" --preset windows -DVORKA_HOST_UA="$address" -DVORKA_SIGN_CERTIFICATE= >/dev/null
cmake --build "$work/src/build/windows" --target vorka-launcher --parallel "$(nproc)" >/dev/null
VORKA_LAUNCHER="$work/src/build/windows/vorka-launcher.exe"

launcher_run 'VORKA_8$Иван$пароль$.exe'
[ "$run_status" -eq 0 ] || { echo "FAIL: the launcher ended with $run_status"; exit 1; }

virtual_screen_start
timeout 30 xfreerdp "$desktop/VORKA 8.rdp" < /dev/null > "$work/xfreerdp.log" 2>&1 || true
wait "$server_pid" || true

first=$(cat "$work/first-bytes" 2>/dev/null || true)
if [[ "$first" != 0300* ]]; then
    echo "FAIL: the client did not dial $address:$port (first bytes: ${first:-none})"
    tail -5 "$work/xfreerdp.log"
    exit 1
fi
echo "ok: xfreerdp dialled $address:$port from the launcher's file (first bytes $first)"
