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

# held_transfer NAME READER_PC SERVER_ARGS -- CLIENT_ARGS: as transfer, with
# the reader on READER_PC held until that PC's copy holds a READ.
held_transfer() {
    local name=$1 reader=$2; shift 2
    local server=() client=()
    while [ "$1" != -- ]; do server+=("$1"); shift; done; shift
    client=("$@")
    rm -f "$T/ready" "$T/resume"
    local holds
    holds=$(grep -ac "held: queue full" "$T/pc$reader/trace.log")
    ( pcs_exec a $TCPTOOL serve "$A_PORT0" --ready "$T/ready" --timeout 300 "${server[@]}" ) \
        >"$T/$name.server" 2>&1 &
    local spid=$!
    wait_file "$T/ready" ready 30 || fail "$name: target server not ready: $(cat "$T/$name.server")"
    ( pcs_exec b $TCPTOOL connect "$B_PORT0" --timeout 300 "${client[@]}" ) >"$T/$name.client" 2>&1 &
    local cpid=$!
    local i
    for ((i = 0; i < 1800; i++)); do
        [ "$(grep -ac "held: queue full" "$T/pc$reader/trace.log")" -gt "$holds" ] && break
        kill -0 "$spid" 2>/dev/null && kill -0 "$cpid" 2>/dev/null || break
        sleep 0.1
    done
    [ "$(grep -ac "held: queue full" "$T/pc$reader/trace.log")" -gt "$holds" ] \
        || fail "$name: $reader never had to hold a READ (server: $(cat "$T/$name.server"); viewer: $(cat "$T/$name.client"))"
    touch "$T/resume"
    wait "$cpid" || fail "$name: viewer side: $(cat "$T/$name.client")"
    wait "$spid" || fail "$name: target side: $(cat "$T/$name.server")"
    say "$name: $(cat "$T/$name.client")"
}

held_transfer slow_viewer b --send "$T/data.bin" -- --expect $SIZE --out "$T/viewer.got" "${SLOW[@]}"
[ "$(digest "$T/data.bin")" = "$(digest "$T/viewer.got")" ] || fail "slow viewer: data differs"

held_transfer slow_server a --expect $SIZE --out "$T/server.got" "${SLOW[@]}" -- --send "$T/data.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/server.got")" ] || fail "slow server: data differs"

grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "PASS"
