#!/usr/bin/env bash
# Two simulated PCs carry a TCP connection end to end through the tunnel.
#
# PC A plays the Server side (the PC with the VNC server), PC B the Client
# side (the PC with the viewer). Each is its own Wine prefix with a stand-in
# for the Skype desktop client and a copy of the tunnel (tunnelhost.exe: the
# controller and the tunnel without the dialogs). A file is sent from a TCP
# server on A to a TCP client on B, through both copies and both stand-ins,
# and the checksums are compared. Everything it starts is stopped at the end.
#
# Usage: scripts/demo.sh [size in KB, default 2048]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/lib.sh"
SIZE_KB=${1:-2048}

step() { printf '\n\033[1m>> %s\033[0m\n' "$*"; }
info() { printf '   %s\n' "$*"; }

step "Installing what is missing (first run only)"
install_deps
step "Building with mingw-w64 into $BUILD_DIR"
build_all
info "built: $(cd "$BUILD_DIR" && ls tests/tunnelhost/tunnelhost.exe skypestandin/skypestandin.exe | tr '\n' ' ')"

. "$ROOT/tests/tunnel_e2e/tunnel_pcs.sh"
WORK=$(mktemp -d /tmp/tolvane-demo.XXXXXX)
step "Making two simulated PCs (a Wine prefix each) in $WORK"
pcs_init "$WORK"
pcs_ports
info "PC A (Server side): target port $A_PORT0 for application TolvaneForVnc2000"
info "PC B (Client side): the viewer connects to 127.0.0.1:$B_PORT0"

step "Starting the Skype client stand-ins (alice on A, bob on B) and linking them"
pcs_start_standin a
info "stand-in of A listens for its peer on 127.0.0.1:$A_STANDIN_PORT"
pcs_start_standin b
wait_file "$T/pcb/standin.log" 'link up' 30 || fail "the stand-ins did not link"

step "Starting the tunnel on both PCs (A in Server mode, B in Client mode)"
pcs_start_host a
pcs_start_host b
pcs_wait a '^HOST attach status=1' 60 || fail "A did not attach to its Skype client"
info "A: attached to its Skype client"
pcs_wait b '^HOST attach status=1' 60 || fail "B did not attach to its Skype client"
info "B: attached to its Skype client"
pcs_wait b '^HOST contacts n=1 selected=alice connectable=1' 60 || fail "alice is not connectable"
info "B: contact alice is selected and can be connected"

step "Opening the tunnel from B"
pcs_connect
info "both gates are open; B listens on 127.0.0.1:$B_PORT0, A connects to localhost:$A_PORT0"

step "Sending a $SIZE_KB KB file from a TCP server on A to a TCP client on B"
make_data "$T/original.bin" $((SIZE_KB * 1024))
transfer demo --send "$T/original.bin" -- --expect $((SIZE_KB * 1024)) --out "$T/copy.bin"
seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$T/demo.client")
info "received $(stat -c %s "$T/copy.bin") bytes in $seconds s"
info "sha256 on A: $(digest "$T/original.bin")"
info "sha256 on B: $(digest "$T/copy.bin")"
[ "$(digest "$T/original.bin")" = "$(digest "$T/copy.bin")" ] || fail "the copy differs"
info "the copy is byte for byte the same"

step "Echo round trip: B sends a line, A's server echoes it"
rm -f "$T/ready"
$TCPTOOL serve "$A_PORT0" --echo --ready "$T/ready" --timeout 60 >"$T/echo.out" 2>&1 &
echo_pid=$!
wait_file "$T/ready" ready 30 || fail "echo server not ready"
line="hello from B through Skype streams"
printf '%s' "$line" >"$T/line.txt"
$TCPTOOL connect "$B_PORT0" --send "$T/line.txt" --expect ${#line} --out "$T/line.back" \
    --timeout 60 >/dev/null || fail "no echo"
wait "$echo_pid" || true
info "sent:     $line"
info "returned: $(cat "$T/line.back")"

step "Closing the tunnel from B"
closed=$(pcs_count a '^HOST gate closed')
pcs_cmd b disconnect
pcs_wait_new a '^HOST gate closed' "$closed" 60 || fail "the gate of A stays open"
info "both gates are closed"

step "Stopping everything"
trap - EXIT
pcs_cleanup
info "done: processes stopped, Wine prefixes and $WORK removed"
