#!/usr/bin/env bash
# The real program on two simulated PCs carries a VNC session, a file and an
# echo from one PC to the other.
#
# PC A is the Server side (the PC with the VNC server), PC B the Client side
# (the PC with the viewer). Each is its own Wine prefix, network namespace
# (so both copies keep the product's fixed ports 5900 and 5800) and Xvfb
# display, with a stand-in for the Skype desktop client and TolvaneForVNC.exe
# (Server mode on A, Client mode on B). The tunnel is opened by clicking
# "select" and "open" on B. Then:
#   - x11vnc serves a small X screen of A on A's 127.0.0.1:5900, where the
#     Server copy forwards to; vncsnapshot on B reaches it through B's
#     127.0.0.1:5900, and its picture is compared with A's screen;
#   - a file goes from a TCP server on A to a TCP client on B (SHA-256 compared);
#   - a line is echoed back.
# What both windows show (lamps, message lines) is printed as it goes;
# screenshots of both windows while the gate is open, the VNC picture and
# A's screen are saved in the folder named at the end. "close" on B closes
# the tunnel, and both programs end through their close path.
#
# Usage (as root): scripts/demo.sh [file size in KB, default 2048] [shots folder]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/lib.sh"
without_aslr "$@"
SIZE_KB=${1:-2048}
SHOTS=${2:-$BUILD_DIR/demo-shots}

step() { printf '\n\033[1m>> %s\033[0m\n' "$*"; }
info() { printf '   %s\n' "$*"; }

[ "$(id -u)" = 0 ] || { echo "demo: run as root (network namespaces)" >&2; exit 2; }
step "Installing what is missing (first run only)"
install_deps
step "Building with mingw-w64 into $BUILD_DIR"
build_all
info "built: $(cd "$BUILD_DIR" && ls app/TolvaneForVNC.exe skypestandin/skypestandin.exe | tr '\n' ' ')"

PCS_NETNS=1 PCS_X11=1
. "$ROOT/tests/program/program_pcs.sh"
set +e
WORK=$(mktemp -d /tmp/tolvane-demo.XXXXXX)
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
step "Making two simulated PCs (Wine prefix, network namespace, X display each) in $WORK"
pcs_init "$WORK"
VNC_PID= VNC_XVFB= VNC_VIEWER_WINDOW=
stop_vnc() {
    kill_children "$VNC_PID" "$VNC_VIEWER_WINDOW"
    [ -n "$VNC_PID" ] && wait "$VNC_PID" 2>/dev/null
    [ -n "$VNC_XVFB" ] && stop_xvfb "$VNC_XVFB"
    VNC_PID= VNC_XVFB= VNC_VIEWER_WINDOW=
}
trap 'stop_vnc; pcs_cleanup' EXIT
info "PC A: display $PCS_DISPLAY_a, PC B: display $PCS_DISPLAY_b"

# show PC: what the PC's window shows, one line.
show() {
    local pc=$1 led lamp_l
    case "$(lamp "$pc" "$ID_LED")" in
        00FF00) led=green ;; FF0000) led=red ;; 0000FF) led=blue ;; FFFF00) led=yellow ;; *) led=? ;;
    esac
    info "$(printf '%s: [%s] lamp %-6s contact %-6s button %-5s lamps %s%s | %s' \
        "$([ "$pc" = a ] && echo A || echo B)" "$(ui_text "$pc" "$ID_MODETEXT")" "$led" \
        "$(ui_text "$pc" "$ID_USERNAME")" "$(ui_text "$pc" "$ID_BCONNECT")" \
        "$(ui_text "$pc" "$ID_LAMP_LINK")" "$(ui_text "$pc" "$ID_LAMP_PEER")" \
        "$(ui_text "$pc" "$ID_MESSAGE")")"
}

step "Starting the Skype client stand-ins (alice on A, bob on B) and the program on both"
pcs_ports
prog_ini a 0 1
prog_ini b 1 1
pcs_start_standin a
pcs_start_standin b
wait_file "$T/pcb/standin.log" 'link up' 30 || fail "the stand-ins did not link"
prog_start a
prog_start b
ui_wait_text b "$ID_USERNAME" alice 60 >/dev/null || fail "B shows no contact"
ui_wait_text a "$ID_USERNAME" bob 60 >/dev/null || fail "A shows no contact"
show a; show b

step "Opening the tunnel on B: \"select\", then \"open\""
drv b click "$TITLE" "$ID_BSELECT" >/dev/null
drv b click "$TITLE" "$ID_BCONNECT" >/dev/null
ui_wait_text b "$ID_BCONNECT" close 60 >/dev/null || fail "B's gate did not open"
ui_wait_text a "$ID_BCONNECT" close 60 >/dev/null || fail "A's gate did not open"
show a; show b

step "A VNC session: x11vnc on A's small screen, vncsnapshot on B through 127.0.0.1:5900"
VNC_XVFB=$T/vnc-xvfb.pid
vnc_display=$(start_xvfb "$VNC_XVFB" 320x200x24) || fail "no X screen for the VNC server"
convert_im=convert; command -v convert-im6.q16 >/dev/null && convert_im=convert-im6.q16
$convert_im -size 320x200 gradient:navy-gold \
    -fill crimson -draw "circle 90,100 90,40" \
    -fill white -draw "rectangle 170,50 290,150" \
    -fill seagreen -draw "polygon 180,140 230,60 280,140" "$T/scene.png"
# The picture in a window of its own that covers the screen (no window
# manager) and stays until the VNC server is stopped.
( DISPLAY=$vnc_display exec display -geometry +0+0 -borderwidth 0 -immutable "$T/scene.png" ) \
    >/dev/null 2>&1 &
VNC_VIEWER_WINDOW=$!
for _ in $(seq 1 100); do
    DISPLAY=$vnc_display import -window root "$SHOTS/vnc-screen-on-A.png" 2>/dev/null
    [ "$(compare -metric RMSE "$T/scene.png" "$SHOTS/vnc-screen-on-A.png" null: 2>&1 \
         | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')" = 0 ] && break
    sleep 0.1
done
( pcs_exec a x11vnc -display "$vnc_display" -rfbport 5900 -localhost -nopw -forever -shared \
      -quiet -o "$T/x11vnc.log" ) >/dev/null 2>&1 &
VNC_PID=$!
for _ in $(seq 1 100); do
    pcs_on a python3 -c 'import socket; socket.create_connection(("127.0.0.1", 5900), 1).close()' \
        2>/dev/null && break
    sleep 0.2
done
info "x11vnc serves A's screen $vnc_display on A's 127.0.0.1:5900"
# x11vnc answers before its first look at the screen (a black first
# picture): the viewer takes a picture until it shows the screen.
rmse=1
for attempt in $(seq 1 20); do
    pcs_on b timeout 120 vncsnapshot -quiet -nojpeg -quality 100 127.0.0.1:0 "$T/vnc.jpg" \
        >"$T/vncsnapshot.log" 2>&1 || fail "vncsnapshot: $(cat "$T/vncsnapshot.log")"
    $convert_im "$T/vnc.jpg" "$SHOTS/vnc-picture-on-B.png"
    rmse=$(compare -metric RMSE "$SHOTS/vnc-screen-on-A.png" "$SHOTS/vnc-picture-on-B.png" null: 2>&1 \
           | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')
    python3 -c "import sys; sys.exit(0 if float('$rmse') < 0.02 else 1)" && break
    sleep 0.5
done
info "B's viewer got a $(identify -format '%wx%h' "$SHOTS/vnc-picture-on-B.png") picture (picture $attempt)"
info "difference between A's screen and B's picture (RMSE, 0..1): $rmse"
python3 -c "import sys; sys.exit(0 if float('$rmse') < 0.02 else 1)" \
    || fail "B's picture differs from A's screen"
shot a "$SHOTS/window-A-gate-open.png"
shot b "$SHOTS/window-B-gate-open.png"
show a; show b
info "the picture on B is A's screen"
stop_vnc

step "Sending a $SIZE_KB KB file from a TCP server on A to a TCP client on B"
make_data "$T/original.bin" $((SIZE_KB * 1024))
transfer demo --send "$T/original.bin" -- --expect $((SIZE_KB * 1024)) --out "$T/copy.bin" >/dev/null
seconds=$(transfer_seconds demo)
info "received $(stat -c %s "$T/copy.bin") bytes in $seconds s ($(transfer_rate demo $((SIZE_KB * 1024))) KB/s)"
info "sha256 on A: $(digest "$T/original.bin")"
info "sha256 on B: $(digest "$T/copy.bin")"
[ "$(digest "$T/original.bin")" = "$(digest "$T/copy.bin")" ] || fail "the copy differs"
info "the copy is byte for byte the same"
show a; show b

step "Echo round trip: B sends a line, A's server echoes it"
rm -f "$T/ready"
( pcs_exec a $TCPTOOL serve 5900 --echo --ready "$T/ready" --timeout 60 ) >"$T/echo.out" 2>&1 &
echo_pid=$!
wait_file "$T/ready" ready 30 || fail "echo server not ready"
line="hello from B through Skype streams"
printf '%s' "$line" >"$T/line.txt"
pcs_on b $TCPTOOL connect 5900 --send "$T/line.txt" --expect ${#line} --out "$T/line.back" \
    --timeout 60 >/dev/null || fail "no echo"
wait "$echo_pid"
info "sent:     $line"
info "returned: $(cat "$T/line.back")"

step "Closing the tunnel with \"close\" on B"
drv b click "$TITLE" "$ID_BCONNECT" >/dev/null
ui_wait_text b "$ID_BCONNECT" open 60 >/dev/null || fail "B's gate stays open"
ui_wait_text a "$ID_BCONNECT" open 60 >/dev/null || fail "A's gate stays open"
for pc in a b; do ui_wait_text "$pc" "$ID_MESSAGE" "Gateは閉じています" 10 >/dev/null; done
show a; show b

step "Ending both programs through their close path"
for pc in b a; do
    drv "$pc" post "$TITLE" WM_CLOSE >/dev/null
    prog_gone "$pc" 60 || fail "the program of $pc did not end"
done
info "both programs ended"
trap - EXIT
stop_vnc
pcs_cleanup
info "screenshots and VNC pictures: $SHOTS"
ls "$SHOTS" | sed 's/^/     /'
info "done: processes stopped, namespaces, Wine prefixes and $WORK removed"
