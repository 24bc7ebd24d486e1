#!/usr/bin/env bash
# Nothing listens at the Server side's target: the viewer's connection is
# closed at once without data, and the tunnel stays usable.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_refused_target"
pcs_up
pcs_connect

$TCPTOOL connect "$B_PORT0" --expect 1 --timeout 60 >"$T/refused.out" 2>&1
status=$?
[ $status = 3 ] || fail "viewer not closed cleanly (status $status): $(cat "$T/refused.out")"
grep -q 'received=0 eof=1' "$T/refused.out" || fail "viewer: $(cat "$T/refused.out")"
grep -aq 'CONNECT_NG detect' "$T/pcb/trace.log" || fail "b did not see the refusal"
say "refused: $(cat "$T/refused.out")"

[ "$(pcs_count b '^HOST gate closed')" = 0 ] || fail "the refusal closed the tunnel"
make_data "$T/data.bin" $((256 * 1024))
transfer after_refusal --send "$T/data.bin" -- --expect $((256 * 1024)) --out "$T/got.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/got.bin")" ] || fail "after the refusal: data differs"
say "PASS"
