#!/usr/bin/env bash
# The Client side's stand-in dies in the middle of a transfer: the Server
# side tears its stream down and closes its target connection, the Client
# side closes the viewer's connection, and once the stand-in is back the
# Client side attaches again and the tunnel carries data again.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_standin_killed"
pcs_up
pcs_connect

SIZE=$((8 * 1024 * 1024))
make_data "$T/big.bin" $SIZE
rm -f "$T/ready"
$TCPTOOL serve "$A_PORT0" --send "$T/big.bin" --ready "$T/ready" --timeout 120 >"$T/big.server" 2>&1 &
spid=$!
wait_file "$T/ready" ready 30 || fail "target server not ready: $(cat "$T/big.server")"
$TCPTOOL connect "$B_PORT0" --expect $SIZE --timeout 120 >"$T/big.client" 2>&1 &
cpid=$!
pcs_wait b '^HOST traffic app=0 sent=[0-9]+ received=[1-9]' 60 || fail "no data arrived"

closed_a=$(pcs_count a '^HOST gate closed')
detached_b=$(pcs_count b '^HOST attach status=0')
pcs_kill_standin b
say "stand-in of b killed"
pcs_wait_new a '^HOST gate closed' "$closed_a" 60 || fail "a kept its stream"
pcs_wait_new b '^HOST attach status=0' "$detached_b" 60 || fail "b did not notice the lost stand-in"
pcs_wait b '^HOST gate closed' 60 || fail "b kept its stream"
wait "$cpid"
[ $? = 3 ] || fail "viewer: $(cat "$T/big.client")"
wait "$spid"
say "viewer: $(cat "$T/big.client")"

attached_b=$(pcs_count b '^HOST attach status=1')
connectable_b=$(pcs_count b 'connectable=1')
pcs_start_standin b
pcs_wait_new b '^HOST attach status=1' "$attached_b" 60 || fail "b did not attach again"
pcs_wait_new b '^HOST contacts n=1 selected=alice connectable=1' "$connectable_b" 60 \
    || fail "alice not connectable again"
say "b attached again"
pcs_connect
make_data "$T/data.bin" $((256 * 1024))
transfer after_restart --expect $((256 * 1024)) --out "$T/got.bin" -- --send "$T/data.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/got.bin")" ] || fail "after the restart: data differs"
say "PASS"
