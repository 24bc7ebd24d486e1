#!/usr/bin/env bash
# Several MB carried byte for byte through the tunnel: Client to Server,
# Server to Client, and both ways at once, each on a new TCP connection.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_transfer"
pcs_up
pcs_connect

SIZE=$((4 * 1024 * 1024))
make_data "$T/up.bin" $SIZE
make_data "$T/down.bin" $SIZE

transfer up --expect $SIZE --out "$T/up.got" -- --send "$T/up.bin"
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "Client to Server: data differs"

transfer down --send "$T/down.bin" -- --expect $SIZE --out "$T/down.got"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "Server to Client: data differs"

rm -f "$T/up.got" "$T/down.got"
transfer both --send "$T/down.bin" --expect $SIZE --out "$T/up.got" -- \
    --send "$T/up.bin" --expect $SIZE --out "$T/down.got"
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "both ways: Client to Server differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "both ways: Server to Client differs"

grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "PASS"
