#!/usr/bin/env bash
# A hostile peer writes a text of about 3 MB on a stream to the Server side.
# One WM_COPYDATA that large fails in delivery under Wine (the receiver's
# GetMessageA gets -1), so:
#   dropped    the Server side's stand-in drops the text (it is far longer
#              than any client keeps) and the Server copy never sees it;
#   delivered  the stand-in is told to take it (--max-write), the delivery to
#              the Server copy fails, and its message loop logs that and
#              goes on.
# Either way the copy keeps running and answers.
# Usage: hostile_peer.sh BUILD_DIR dropped|delivered
set -uo pipefail
# A host that has ended leaves its command FIFO without a reader: writing
# to it must fail, not end this script before its cleanup.
trap "" PIPE
BUILD_DIR=${1:?build dir}
CASE=${2:?dropped or delivered}
. "$(dirname "$0")/../tunnel_e2e/tunnel_pcs.sh"
PEER="python3 $(dirname "$0")/hostile_peer.py"
APP=TolvaneForVnc2000
SIZE=3000000

pcs_init "$BUILD_DIR/e2e/hostile_peer_$CASE"
pcs_ports
if [ "$CASE" = delivered ]; then
    pcs_start_standin a --max-write 4000000
else
    pcs_start_standin a
fi
pcs_start_host a
pcs_wait a '^HOST attach status=1' 60 || fail "host a not attached"

mkfifo "$T/peer.in"
$PEER "127.0.0.1:$A_STANDIN_PORT" --user bob --app "$APP" <"$T/peer.in" >"$T/peer.log" 2>&1 &
PCS_PIDS+=("$!")
exec {peer_fd}>"$T/peer.in"
wait_file "$T/peer.log" "^peer -> OPEN $APP 2" 60 || fail "the hostile peer did not open a stream: $(cat "$T/peer.log")"
pcs_wait a '^HOST gate open' 60 || fail "a did not take the stream"

echo "write $SIZE" >&"$peer_fd"
wait_file "$T/peer.log" "^peer <- ACK $APP 2" 60 || fail "the write was not taken: $(tail -5 "$T/peer.log")"
standin_log="$T/pca/standin.log"
if [ "$CASE" = delivered ]; then
    # The READ reply goes out and the program cannot take it. (Under Wine
    # the stand-in's SendMessage does not come back from that for a long
    # while: its own refusal line is not waited for.)
    wait_file "$standin_log" "-> ALTER APPLICATION $APP READ bob:2 0" 60 \
        || fail "the stand-in never handed the text on"
    pcs_wait a '^HOST message loop: GetMessageA failed' 30 || fail "a did not see the failed delivery"
else
    wait_file "$standin_log" "peer WRITE $APP 2 of $SIZE bytes dropped" 30 || fail "the stand-in kept the text"
    grep -aq "READ bob:2 0000" "$standin_log" && fail "the text reached the program"
fi

# The copy is still there and answers.
before=$(pcs_count a '^HOST status ')
pcs_cmd a status
pcs_wait_new a '^HOST status ' "$before" 30 || fail "a no longer answers"
kill -0 "$PCS_HOST_a" 2>/dev/null || fail "a has ended"
grep -aq '^HOST exit' "$T/pca/host.log" && fail "a left its message loop"
echo quit >&"$peer_fd"
say "PASS"
