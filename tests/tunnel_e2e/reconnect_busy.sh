#!/usr/bin/env bash
# A viewer that reconnects right after a busy connection gets its data.
#
# The Server side floods a viewer on the Client PC that reads nothing until
# the Client copy's inbound queue is full, it holds its READ and dozens of
# packets wait for it, and then reads slowly (or goes on reading nothing);
# the viewer is then killed (its connection reset) and a new viewer
# connects to the same port 0, 50 or 500 ms later. The new viewer must get
# exactly the first 64 KB of its own connection: the line "conn=N" with the
# number of the connection the server accepted last (the one after the old
# viewer's), then that connection's own bytes, none of the old one's. Each
# trial fails unless the Client copy held a READ and dozens of the old
# connection's packets waited to be read before the reset. The same tcptool
# process resets the first connection and makes the second, so that 0 ms is
# really at once.
#
# Usage: reconnect_busy.sh BUILD_DIR [REPEAT]   (REPEAT, or the environment
# variable RECONNECT_REPEAT: trials per variant, default 3)
set -uo pipefail
BUILD_DIR=${1:?build dir}
REPEAT=${2:-${RECONNECT_REPEAT:-3}}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_reconnect_busy"
# A reader that takes nothing is dropped after 2 s of blocked sends; here it
# must stay until its reset (on a loaded machine the queue fills slowly), so
# the hosts wait a minute instead.
PCS_HOST_OPTIONS="-sendwait 600"
pcs_up
pcs_connect

rm -f "$T/ready"
( pcs_exec a $TCPTOOL flood "$A_PORT0" --ready "$T/ready" --timeout 3600 ) >"$T/flood.out" 2>&1 &
FLOOD=$!
PCS_PIDS+=("$FLOOD")
wait_file "$T/ready" ready 30 || fail "flood server not ready: $(cat "$T/flood.out")"

# The connections the flood server accepted so far.
served() { grep -ac '^tcptool: connection ' "$T/flood.out" 2>/dev/null || true; }
# expected FILE N: the first 64 KB the flood server sends on connection N.
expected() {
    python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import tcptool
sys.stdout.buffer.write(tcptool.flood_bytes(int(sys.argv[2]), 65536))' "$TUNNEL_E2E_DIR" "$2" >"$1"
}
# stream_counts: "ARRIVED TAKEN" for the current data stream at b's stand-in:
# the packets it has taken from the peer, and those b has read. (Counted at
# the stand-in: it tells b of waiting packets only when b reads again, and
# how many pile up before that depends on the machine's speed.)
stream_counts() {
    awk '/ peer <- WRITE TolvaneForVnc2000 [0-9]+ / { id = $6; arrived[id]++ }
         / -> ALTER APPLICATION TolvaneForVnc2000 READ alice:[0-9]+ [0-9a-f]/ {
             split($7, stream, ":"); taken[stream[2]]++ }
         END { print (id == "" ? "0 0" : arrived[id] + 0 " " taken[id] + 0) }' "$T/pcb/standin.log" 2>/dev/null
}
# The packets waiting for b to read them; those b has read.
waiting() { stream_counts | awk '{ print $1 - $2 }'; }
taken() { stream_counts | awk '{ print $2 }'; }

trials=0
for ((round = 1; round <= REPEAT; round++)); do
    for reader in slow stopped; do
        for delay_ms in 0 50 500; do
            trials=$((trials + 1))
            name="$reader-$delay_ms-$round"
            # The slow reader reads nothing until the backlog is there (a
            # loaded machine's tunnel may be no faster than it), then slowly.
            if [ "$reader" = slow ]; then
                reading=(--chunk 4096 --delay 20 --rcvbuf 4096 --hold-until "$T/resume")
            else
                reading=(--pause 3600000 --rcvbuf 4096)
            fi
            rm -f "$T/abort" "$T/resume" "$T/second.got"
            before=$(pcs_holds b)
            accepted=$(served)
            pcs_on b $TCPTOOL connect "$B_PORT0" --timeout 120 --abort-on "$T/abort" "${reading[@]}" \
                --reconnect-ms "$delay_ms" --then-expect 65536 --out "$T/second.got" \
                >"$T/$name.out" 2>&1 &
            viewer=$!
            # The Client copy's queue is full and its READ held.
            for ((i = 0; i < 600; i++)); do
                [ "$(pcs_holds b)" -gt "$before" ] && break
                kill -0 "$viewer" 2>/dev/null || break
                sleep 0.1
            done
            [ "$(pcs_holds b)" -gt "$before" ] || fail "$name: b never held a READ: $(cat "$T/$name.out")"
            # ... and dozens of the old connection's packets wait to be read.
            for ((i = 0; i < 600; i++)); do
                [ "$(waiting)" -ge 20 ] && break
                sleep 0.1
            done
            [ "$(waiting)" -ge 20 ] || fail "$name: only $(waiting) packets waited for b before the reset"
            if [ "$reader" = slow ]; then
                # It reads: b takes packets again, the backlog behind them.
                read_before=$(taken)
                touch "$T/resume"
                for ((i = 0; i < 600; i++)); do
                    [ "$(taken)" -gt "$read_before" ] && break
                    sleep 0.1
                done
                [ "$(taken)" -gt "$read_before" ] || fail "$name: b read nothing more once the viewer read"
            fi
            touch "$T/abort"
            wait "$viewer" || fail "$name: the new viewer got nothing: $(cat "$T/$name.out")"
            grep -q aborted "$T/$name.out" || fail "$name: first viewer was not reset"
            number=$((accepted + 2))
            [ "$(served)" = "$number" ] \
                || fail "$name: the server accepted $(($(served) - accepted)) connections for the two viewers"
            first=$(head -n 1 "$T/second.got" | tr -d '\r')
            [ "$first" = "conn=$number" ] || fail "$name: the new viewer began with '${first:0:40}', not conn=$number"
            expected "$T/expected.bin" "$number"
            cmp "$T/expected.bin" "$T/second.got" >"$T/cmp.out" 2>&1 \
                || fail "$name: the new viewer's bytes are not those of connection $number: $(cat "$T/cmp.out")"
            say "$name: new viewer served (conn=$number, 65536 bytes of its own)"
        done
    done
done
grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "trials=$trials misses=0"
say "PASS"
