#!/usr/bin/env bash
# A reader slower than the tunnel, on either side, loses nothing: the
# receiving copy stops reading from its Skype client while its socket's
# queue is full, and the sender waits.
#
# The reader reads nothing at first, until its PC's copy has had to hold a
# READ (what the system's socket buffers take, a few MB on the loopback, is
# full, and so is the copy's queue); then it reads slowly to the end. So the
# hold comes however fast the tunnel is on a loaded machine. (A reader that
# takes nothing is dropped after 2 s of blocked sends; on a loaded machine
# the queue may take longer to fill, so the hosts wait a minute here.)
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_slow_reader"
PCS_HOST_OPTIONS="-sendwait 600"
pcs_up
pcs_connect

SIZE=$((6 * 1024 * 1024))
make_data "$T/data.bin" $SIZE
SLOW=(--chunk 4096 --delay 20 --rcvbuf 4096 --hold-until "$T/resume")

HELD_BY=b transfer slow_viewer --send "$T/data.bin" -- --expect $SIZE --out "$T/viewer.got" "${SLOW[@]}"
[ "$(digest "$T/data.bin")" = "$(digest "$T/viewer.got")" ] || fail "slow viewer: data differs"

HELD_BY=a transfer slow_server --expect $SIZE --out "$T/server.got" "${SLOW[@]}" -- --send "$T/data.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/server.got")" ] || fail "slow server: data differs"

grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "PASS"
