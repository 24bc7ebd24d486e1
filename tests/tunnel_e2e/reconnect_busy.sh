#!/usr/bin/env bash
# A viewer that reconnects right after a busy connection gets its data.
#
# The Server side floods a viewer on the Client PC that reads slowly, or
# not at all, until the Client copy's inbound queue is full and it holds its
# READ; the viewer is then killed (its connection reset) and a new viewer
# connects to the same port 0, 50 or 500 ms later. The new viewer must get
# the first bytes of its own connection ("conn=N"), not the old one's. The
# same tcptool process resets the first connection and makes the second, so
# that 0 ms is really at once.
#
# Usage: reconnect_busy.sh BUILD_DIR [REPEAT]   (REPEAT, or the environment
# variable RECONNECT_REPEAT: trials per variant, default 3)
set -uo pipefail
BUILD_DIR=${1:?build dir}
REPEAT=${2:-${RECONNECT_REPEAT:-3}}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_reconnect_busy"
pcs_up
pcs_connect

rm -f "$T/ready"
( pcs_exec a $TCPTOOL flood "$A_PORT0" --ready "$T/ready" --timeout 3600 ) >"$T/flood.out" 2>&1 &
FLOOD=$!
PCS_PIDS+=("$FLOOD")
wait_file "$T/ready" ready 30 || fail "flood server not ready"

holds() { grep -ac "held: queue full" "$T/pcb/trace.log" 2>/dev/null || true; }
# Notices of b's stand-in with at least 20 packets waiting to be read.
backlogs() {
    grep -ao "RECEIVED alice:[0-9]*=[0-9]*" "$T/pcb/trace.log" 2>/dev/null \
        | awk -F= '$2 >= 20 * 20560' | wc -l
}

trials=0
for ((round = 1; round <= REPEAT; round++)); do
    for reader in slow stopped; do
        for delay_ms in 0 50 500; do
            trials=$((trials + 1))
            name="$reader-$delay_ms-$round"
            if [ "$reader" = slow ]; then
                reading=(--chunk 4096 --delay 20 --rcvbuf 4096)
            else
                reading=(--pause 3600000 --rcvbuf 4096)
            fi
            rm -f "$T/abort" "$T/second.got"
            before=$(holds)
            waiting=$(backlogs)
            pcs_on b $TCPTOOL connect "$B_PORT0" --timeout 120 --abort-on "$T/abort" "${reading[@]}" \
                --reconnect-ms "$delay_ms" --then-expect 65536 --out "$T/second.got" \
                >"$T/$name.out" 2>&1 &
            viewer=$!
            # The Client copy's queue is full and its READ held.
            for ((i = 0; i < 600; i++)); do
                [ "$(holds)" -gt "$before" ] && break
                kill -0 "$viewer" 2>/dev/null || break
                sleep 0.1
            done
            [ "$(holds)" -gt "$before" ] || fail "$name: b never held a READ: $(cat "$T/$name.out")"
            # ... and dozens of the old connection's packets wait to be read
            # (the stopped reader's connection may end by itself first).
            for ((i = 0; i < 100; i++)); do
                [ "$(backlogs)" -gt "$waiting" ] && break
                sleep 0.05
            done
            touch "$T/abort"
            wait "$viewer" || fail "$name: the new viewer got nothing: $(cat "$T/$name.out")"
            grep -q aborted "$T/$name.out" || fail "$name: first viewer was not reset"
            head -c 5 "$T/second.got" | grep -q '^conn=' \
                || fail "$name: new viewer got another connection's bytes first"
            say "$name: new viewer served ($(head -n 1 "$T/second.got" | tr -d '\r'))"
        done
    done
done
grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "trials=$trials misses=0"
say "PASS"
