#!/usr/bin/env bash
# A hostile peer against the real program. On the two-PC harness of the
# program's tests (each PC its own prefix and network namespace), A runs
# TolvaneForVNC.exe in Server mode, and a hostile peer that says it is bob
# links to A's stand-in, opens a stream of the first tunnel application and
# writes a text of about 3 MB on it. One WM_COPYDATA that large fails in
# delivery under Wine (the receiver's GetMessageA gets -1), so:
#   dropped    A's stand-in drops the text (it is far longer than any client
#              keeps) and the program never sees it;
#   delivered  the stand-in is told to take it (--max-write) and hands it on
#              in a READ reply: the program's message loop gets -1 and must
#              go on.
# Either way A's window still answers, and once the hostile peer has gone the
# real bob (B, the program in Client mode) opens the gate and the tunnel
# carries data both ways, byte for byte.
# Usage: hostile_peer.sh BUILD_DIR dropped|delivered
set -uo pipefail
# A process that has ended leaves its FIFO without a reader: writing to it
# must fail, not end this script before its cleanup.
trap "" PIPE
BUILD_DIR=${1:?build dir}
CASE=${2:?dropped or delivered}
PCS_NETNS=1
. "$(dirname "$0")/../program/program_pcs.sh"
PEER="python3 $(dirname "$0")/hostile_peer.py"
APP=TolvaneForVnc2000
SIZE=3000000

pcs_init "$BUILD_DIR/e2e/hostile_peer_$CASE"
pcs_ports
prog_ini a 0
prog_ini b 1
if [ "$CASE" = delivered ]; then
    pcs_start_standin a --max-write 4000000
else
    pcs_start_standin a
fi
# In debug mode the program's trace goes to its console, where the failed
# GetMessageA shows.
prog_start a -D583

# The hostile peer links to A's stand-in where B's stand-in would.
mkfifo "$T/peer.in"
( pcs_exec b $PEER "$A_LINK_HOST:$A_STANDIN_PORT" --user bob --app "$APP" ) \
    <"$T/peer.in" >"$T/peer.log" 2>&1 &
PCS_PIDS+=("$!")
exec {peer_fd}>"$T/peer.in"
wait_file "$T/peer.log" "^peer -> OPEN $APP 2" 60 || fail "the hostile peer did not open a stream: $(cat "$T/peer.log")"
ui_wait_text a "$ID_BCONNECT" close 60 >/dev/null || fail "A did not take the hostile stream"
say "the hostile peer's stream is open on A"

echo "write $SIZE" >&"$peer_fd"
wait_file "$T/peer.log" "^peer <- ACK $APP 2" 60 || fail "the write was not taken: $(tail -5 "$T/peer.log")"
standin_log="$T/pca/standin.log"
if [ "$CASE" = delivered ]; then
    # The READ reply goes out and the program cannot take it. (Under Wine
    # the stand-in's SendMessage does not come back from that for a while:
    # its own refusal line is not waited for.)
    wait_file "$standin_log" "-> ALTER APPLICATION $APP READ bob:2 0" 60 \
        || fail "the stand-in never handed the text on"
    seen=0
    for _ in $(seq 1 300); do
        kill -0 "$PROG_PID_a" 2>/dev/null || fail "A ended on the failed delivery"
        drv a console-text "$TITLE" 2>/dev/null | grep -q 'GetMessage failed' && { seen=1; break; }
        sleep 0.1
    done
    [ $seen = 1 ] || fail "A's message loop never saw the failed delivery: $(drv a console-text "$TITLE" | tail -5)"
    say "A's message loop saw the failed delivery"
else
    wait_file "$standin_log" "peer WRITE $APP 2 of $SIZE bytes dropped" 30 || fail "the stand-in kept the text"
    grep -aq "READ bob:2 0000" "$standin_log" && fail "the text reached the program"
fi

# The program is still there and its window answers.
kill -0 "$PROG_PID_a" 2>/dev/null || fail "A has ended"
[ "$(drv a send "$TITLE" WM_NULL)" = 0 ] || fail "A's window does not answer"
[ "$(ui_text a "$ID_MODETEXT")" = "Server [5900]" ] || fail "A's panel shows '$(ui_text a "$ID_MODETEXT")'"
say "A's window answers"

# The hostile peer goes; the real bob comes and the tunnel carries data.
echo quit >&"$peer_fd"
exec {peer_fd}>&-
ui_wait_text a "$ID_BCONNECT" open 120 >/dev/null || fail "A's gate stays open after the hostile peer left"
pcs_start_standin b
wait_file "$T/pcb/standin.log" 'link up' 60 || fail "B's stand-in did not link"
prog_start b
ui_wait_text b "$ID_USERNAME" alice 60 >/dev/null || fail "B shows no contact alice"
drv b send "$TITLE" WM_USER+202 >/dev/null
ui_wait_text b "$ID_BCONNECT" close 60 >/dev/null || fail "B's gate did not open"
ui_wait_text a "$ID_BCONNECT" close 60 >/dev/null || fail "A's gate did not open for B"
BYTES=$((64 * 1024))
make_data "$T/up.bin" $BYTES
make_data "$T/down.bin" $BYTES
transfer both --send "$T/down.bin" --expect $BYTES --out "$T/up.got" -- \
    --send "$T/up.bin" --expect $BYTES --out "$T/down.got"
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "B to A: data differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "A to B: data differs"
say "the tunnel carries data both ways"

prog_close b a
say "PASS"
