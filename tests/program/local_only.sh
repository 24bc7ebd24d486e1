#!/usr/bin/env bash
# The tunnel port of the Client is for programs of its own PC. On the two-PC
# harness (each PC its own network namespace; A in Server mode, B in Client
# mode, linked over 169.254.231.1 / .2) with B's gate open:
#   - by default B listens on 127.0.0.1 only: a viewer on B is carried to A,
#     and a connection from A to B's address on the tunnel port is refused;
#   - with -NOLOCALONLY B listens on every interface: that connection from A
#     is accepted and carried through the tunnel like any other.
set -uo pipefail
BUILD_DIR=${1:?build dir}
PCS_NETNS=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_local_only"
prog_up

# reach NAME PC HOST: a viewer on PC connects to HOST at B's tunnel port,
# with an echo server behind the tunnel on A; prints "carried" when its
# bytes came back, "refused" when the connection was refused.
reach() {
    local name=$1 pc=$2 host=$3
    rm -f "$T/ready"
    ( pcs_exec a $TCPTOOL serve "$A_PORT0" --echo --ready "$T/ready" --timeout 60 ) \
        >"$T/$name.server" 2>&1 &
    local server=$!
    wait_file "$T/ready" ready 30 || fail "$name: no echo server"
    printf '%s' "$name" >"$T/$name.send"
    pcs_on "$pc" $TCPTOOL connect "$B_PORT0" --host "$host" --send "$T/$name.send" \
        --expect ${#name} --out "$T/$name.got" --timeout 60 >"$T/$name.client" 2>&1
    local status=$?
    if [ $status = 0 ] && [ "$(cat "$T/$name.got")" = "$name" ]; then
        wait "$server" || fail "$name: echo server: $(cat "$T/$name.server")"
        echo carried
        return
    fi
    kill_children "$server"; wait "$server" 2>/dev/null
    if grep -q 'Connection refused' "$T/$name.client"; then
        echo refused
    else
        echo "neither carried nor refused (status $status): $(cat "$T/$name.client")"
    fi
}

open_gate() {
    drv b send "$TITLE" WM_USER+202 >/dev/null
    ui_wait_text b "$ID_BCONNECT" close 60 >/dev/null || fail "B's gate did not open"
    ui_wait_text a "$ID_BCONNECT" close 60 >/dev/null || fail "A's gate did not open"
}

say "== default: the tunnel port on 127.0.0.1 only"
open_gate
got=$(reach loopback b 127.0.0.1)
[ "$got" = carried ] || fail "a viewer on B: $got"
got=$(reach from_a_default a "$B_LINK_ADDRESS")
[ "$got" = refused ] || fail "a connection from A to B's address on the tunnel port: $got"
say "ok: a viewer on B is carried; from A to $B_LINK_ADDRESS:$B_PORT0 refused"

say "== -NOLOCALONLY: the tunnel port on every interface"
prog_close b
ui_wait_text a "$ID_BCONNECT" open 60 >/dev/null || fail "A's gate stays open after B ended"
prog_start b -NOLOCALONLY
ui_wait_text b "$ID_USERNAME" alice 60 >/dev/null || fail "B shows no contact after the restart"
open_gate
got=$(reach from_a_open a "$B_LINK_ADDRESS")
[ "$got" = carried ] || fail "a connection from A to B's address with -NOLOCALONLY: $got"
say "ok: from A to $B_LINK_ADDRESS:$B_PORT0 accepted and carried"

prog_close b a
say "PASS"
