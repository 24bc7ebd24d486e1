#!/usr/bin/env bash
# Closing the tunnel from either side ends the open TCP connection on both
# sides and closes both gates; connecting again carries data again.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_close_reconnect"
pcs_up
make_data "$T/data.bin" $((512 * 1024))

for side in b a; do
    pcs_connect
    # An idle connection through the tunnel: echo server behind a.
    rm -f "$T/ready"
    connected=$(pcs_count a '^HOST lamps L=0 C=1')
    $TCPTOOL serve "$A_PORT0" --echo --ready "$T/ready" --timeout 120 >"$T/echo.out" 2>&1 &
    spid=$!
    wait_file "$T/ready" ready 30 || fail "echo server not ready: $(cat "$T/echo.out")"
    $TCPTOOL connect "$B_PORT0" --timeout 120 >"$T/idle.out" 2>&1 &
    cpid=$!
    pcs_wait_new a '^HOST lamps L=0 C=1' "$connected" 60 || fail "a never connected to its target"

    closed_a=$(pcs_count a '^HOST gate closed')
    closed_b=$(pcs_count b '^HOST gate closed')
    pcs_cmd "$side" disconnect
    pcs_wait_new a '^HOST gate closed' "$closed_a" 60 || fail "close from $side: gate of a stays open"
    pcs_wait_new b '^HOST gate closed' "$closed_b" 60 || fail "close from $side: gate of b stays open"
    wait "$cpid" || fail "close from $side: viewer: $(cat "$T/idle.out")"
    grep -q 'eof=1' "$T/idle.out" || fail "close from $side: viewer connection not closed"
    wait "$spid" || fail "close from $side: target: $(cat "$T/echo.out")"
    grep -q 'eof=1' "$T/echo.out" || fail "close from $side: target connection not closed"
    say "closed from $side: both connections ended, both gates closed"

    pcs_connect
    transfer "after_close_$side" --expect $((512 * 1024)) --out "$T/got.bin" -- --send "$T/data.bin"
    [ "$(digest "$T/data.bin")" = "$(digest "$T/got.bin")" ] || fail "after close from $side: data differs"
    closed_b=$(pcs_count b '^HOST gate closed')
    pcs_cmd b disconnect
    pcs_wait_new b '^HOST gate closed' "$closed_b" 60 || fail "gate of b stays open"
done
say "PASS"
