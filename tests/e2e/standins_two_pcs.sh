#!/usr/bin/env bash
# Two PCs, each with its own stand-in and a probe that attaches through the
# program's link classes: they see each other online and connectable, open
# a stream and carry texts in order both ways, then close it.
# Usage: standins_two_pcs.sh BUILD_DIR
set -uo pipefail
. "$(dirname "$0")/pcs.sh"

pcs_init "$1" standins_two_pcs
PROBE="$BUILD_DIR/tests/e2e/a2aprobe.exe"
APP=TolvaneTest
fail() { echo "FAIL: $*"; for f in "$PCS_DIR"/*/*.log; do echo "---- $f"; tail -40 "$f"; done; exit 1; }

pc_make alice || fail "prefix alice"
pc_make bob || fail "prefix bob"

start_standin bob --user bob --contacts alice,carol --listen 0 || fail "bob's stand-in"
port=$(standin_port bob) || fail "bob's port"
start_standin alice --user alice --contacts bob --connect "127.0.0.1:$port" || fail "alice's stand-in"
wait_for_line "$(pc_log alice standin)" "link up" 30 || fail "link"

cat >"$PCS_DIR/alice.script" <<SCRIPT
attach
online bob
expect USERS bob
send CREATE APPLICATION $APP
expect-exact CREATE APPLICATION $APP
poll GET APPLICATION $APP CONNECTABLE | APPLICATION $APP CONNECTABLE bob
send ALTER APPLICATION $APP CONNECT bob
stream $APP bob
write $APP 40 a 300
write $APP 3 big 40000
read $APP 40 b 200
expect-exact APPLICATION $APP STREAMS
# A second stream, which the loss of bob's stand-in takes away.
send ALTER APPLICATION $APP CONNECT bob
stream $APP bob
expect-exact APPLICATION $APP STREAMS
offline bob
expect-exact APPLICATION $APP CONNECTABLE
SCRIPT

cat >"$PCS_DIR/bob.script" <<SCRIPT
attach
online alice
offline carol
send CREATE APPLICATION $APP
expect-exact CREATE APPLICATION $APP
poll GET APPLICATION $APP CONNECTABLE | APPLICATION $APP CONNECTABLE alice
stream $APP alice
write $APP 40 b 200
read $APP 40 a 300
read $APP 3 big 40000
send ALTER APPLICATION $APP DISCONNECT \$STREAM
expect-exact APPLICATION $APP STREAMS
stream $APP alice
SCRIPT

pc_start alice probe "$PROBE" "$(winpath "$PCS_DIR/alice.script")"
pc_start bob probe "$PROBE" "$(winpath "$PCS_DIR/bob.script")"
pc_wait bob probe 240 || fail "bob's probe"
# bob's probe has seen the second stream: now bob's stand-in goes away.
pc_stop bob standin
pc_wait alice probe 240 || fail "alice's probe"

alice_log=$(pc_log alice standin)
bob_log=$(pc_log bob standin)
# Lists without trailing blanks, and nothing refused while the probes ran.
grep -qE ' -> APPLICATION '"$APP"' STREAMS bob:[0-9]+$' "$alice_log" || fail "alice's stream list"
grep -qE ' -> APPLICATION '"$APP"' STREAMS alice:[0-9]+$' "$bob_log" || fail "bob's stream list"
grep -q ' -> APPLICATION '"$APP"' SENDING$' "$alice_log" || fail "alice's all-clear"
! grep -q 'program refused' "$alice_log" "$bob_log" || fail "a text was refused"
! grep -qE ' -> .* $' "$alice_log" "$bob_log" || fail "a text with a trailing blank"

# The big texts need one READ each as well.
[ "$(grep -c ' <- ALTER APPLICATION '"$APP"' READ ' "$bob_log")" -eq 43 ] || fail "bob read $(grep -c ' <- ALTER APPLICATION '"$APP"' READ ' "$bob_log") times"
grep -q 'link down' "$alice_log" || fail "alice did not see the link go"
echo "PASS"
