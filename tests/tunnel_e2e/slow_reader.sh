#!/usr/bin/env bash
# A reader slower than the tunnel, on either side, loses nothing: the
# receiving copy stops reading from its Skype client while its socket's
# queue is full, and the sender waits.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_slow_reader"
pcs_up
pcs_connect

# The pause outlasts what the system's socket buffers can take (a few MB on
# the loopback), so the tunnel's own queues must fill and hold.
SIZE=$((6 * 1024 * 1024))
make_data "$T/data.bin" $SIZE
SLOW=(--chunk 4096 --delay 20 --rcvbuf 4096)

transfer slow_viewer --send "$T/data.bin" -- --expect $SIZE --out "$T/viewer.got" "${SLOW[@]}"
[ "$(digest "$T/data.bin")" = "$(digest "$T/viewer.got")" ] || fail "slow viewer: data differs"
grep -aq "held: queue full" "$T/pcb/trace.log" || fail "b never had to hold a READ: the reader was not slow"

transfer slow_server --expect $SIZE --out "$T/server.got" "${SLOW[@]}" -- --send "$T/data.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/server.got")" ] || fail "slow server: data differs"
grep -aq "held: queue full" "$T/pca/trace.log" || fail "a never had to hold a READ: the reader was not slow"

grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "PASS"
