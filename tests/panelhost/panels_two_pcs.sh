#!/usr/bin/env bash
# The two panels on two simulated PCs, driven through their windows: PC "a"
# shows the Server panel, PC "b" the Client panel (panelhost.exe on a real
# controller, each beside its Skype client stand-in, each PC on an X display
# of its own). On b the UI driver clicks "select" (from carol to alice) and
# "open"; both gates open; a TCP transfer passes byte-exact while both
# panels' link lamps are lit (read back from screenshots) and their message
# lines show rates; "close" ends the streams and the button reads "open"
# again. On the way it saves the pictures of the README:
#   options-server.png, options-client.png   the options dialog in each mode
#   panel-server.png, panel-client.png       the panels, gate open, lamps lit
#
#   tests/panelhost/panels_two_pcs.sh BUILD_DIR [OUT_DIR]
#
# OUT_DIR defaults to BUILD_DIR/e2e/panel-shots (docs/ keeps the README's).
set -uo pipefail
BUILD_DIR=${1:?build dir}
OUT_DIR=${2:-$BUILD_DIR/e2e/panel-shots}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../tunnel_e2e/tunnel_pcs.sh"
IM=convert; command -v convert-im6.q16 >/dev/null && IM=convert-im6.q16

TITLE="TolvaneForVNC Ⅱ"
OPTIONS="プロパティ設定"
LIT=00FF00 DARK=000000

PCS_DRIVER=x11
pcs_init "$BUILD_DIR/e2e/panels_two_pcs"
for pc in a b; do
    cp "$BUILD_DIR/tests/panelhost/panelhost.exe" "$T/pc$pc/" || fail "panelhost.exe not built"
    cp "$BUILD_DIR/tests/uidriver/uidriver.exe" "$T/pc$pc/" || fail "uidriver.exe not built"
    export DISPLAY
    DISPLAY=$(start_xvfb "$T/xvfb$pc.pid") || fail "no X display"
    eval "DISPLAY_$pc=$DISPLAY"
    # The prefix's desktop process binds to the display it first starts
    # with: start the PC's wineserver again, on its own display.
    stop_wineserver "$T/pc$pc/prefix"
    pcs_on "$pc" bash -c ". '$HERE/../../scripts/lib.sh'; start_wineserver '$T/pc$pc/prefix'" \
        || fail "no desktop held for pc$pc"
    x11_fonts "$T/pc$pc/prefix"
done

# on_pc PC: the X display of that PC for what starts next.
on_pc() { local var="DISPLAY_$1"; export DISPLAY=${!var}; }

# ui PC ARGS...: the UI driver in that PC's prefix and display.
ui() {
    local pc=$1; shift
    ( on_pc "$pc"; wine_env "$T/pc$pc/prefix"; cd "$T/pc$pc"
      timeout 60 wine uidriver.exe "$@" </dev/null )
}

# shot PC: a picture of the PC's screen in $T/screen-PC.png.
shot() {
    local var="DISPLAY_$1"
    import -display "${!var}" -window root "$T/screen-$1.png" 2>/dev/null
}

# colour PC WINDOW ID: the colour that fills most of the control in the
# last picture of the PC (its text and frame are the smaller part).
colour() {
    local l t r b
    read -r l t r b < <(ui "$1" rect "$2" "$3")
    "$IM" "$T/screen-$1.png" -crop "$((r - l - 4))x$((b - t - 4))+$((l + 2))+$((t + 2))" +repage \
        -format %c histogram:info:- | sort -rn | head -1 | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

# keep PC WINDOW NAME: the window's part of the last picture.
keep() {
    local l t r b
    read -r l t r b < <(ui "$1" rect "$2")
    mkdir -p "$OUT_DIR"
    "$IM" "$T/screen-$1.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage "$OUT_DIR/$3"
    say "saved $OUT_DIR/$3"
}

# start_panel PC: panelhost in the PC's role, ini beside it.
start_panel() {
    local pc=$1 dir="$T/pc$1" mode appmode ports
    if [ "$pc" = a ]; then
        mode=server; appmode=0; ports="$A_PORT0:$A_PORT0"
    else
        mode=client; appmode=1; ports="$B_PORT0:$A_PORT0"
    fi
    printf '[SYSTEM]\r\nAPPMODE=%s\r\nENABLEUSER=0\r\nSOUNDMODE=0\r\n[CLIENT]\r\nAUTOCONNECT=0\r\n' \
        "$appmode" >"$dir/TolvaneForVNC.ini"
    on_pc "$pc"
    pcs_wine "$pc" "$dir/trace.log" "$dir/host.log" /dev/null "$dir/panelhost.exe" \
        -mode "$mode" -title "$TITLE" -port0 "$ports"
    wait_file "$dir/host.log" "^PANELHOST ready" 60 || fail "panel host $pc did not start"
    ui "$pc" wait-window "$TITLE" 30000 >/dev/null || fail "no panel window on $pc"
}

# options_picture PC FILE: the options dialog from the strip's button.
options_picture() {
    ui "$1" post-click "$TITLE" 1008 || fail "propaty button of $1"
    ui "$1" wait-window "$OPTIONS" 30000 >/dev/null || fail "no options dialog on $1"
    sleep 1  # painting is asynchronous; nothing below depends on it
    shot "$1"
    keep "$1" "$OPTIONS" "$2"
    ui "$1" click "$OPTIONS" 2 || fail "options dialog did not cancel"
    ui "$1" wait-gone "$OPTIONS" 30000 || fail "options dialog stayed on $1"
}

pcs_ports
B_CONTACTS=carol,alice
on_pc a; pcs_start_standin a
on_pc b; pcs_start_standin b
start_panel a
start_panel b

for pc in a b; do
    ui "$pc" wait-text "$TITLE" 1010 "Gateは閉じています" 60000 >/dev/null \
        || fail "panel $pc not attached: $(ui "$pc" text "$TITLE" 1010)"
done
ui a wait-text "$TITLE" 1009 bob 60000 >/dev/null || fail "a does not show bob"
ui b wait-text "$TITLE" 1009 carol 60000 >/dev/null || fail "b does not show carol first"

options_picture a options-server.png
[ "$(ui a enabled "$TITLE" 1021)" = 1 ] || fail "a lost its buttons"
options_picture b options-client.png

# "select" on b steps to alice; "open" connects her once she can be
# connected (the contact's state arrives on its own; until then the panel
# says so and does nothing).
ui b click "$TITLE" 1022 || fail "select"
ui b wait-text "$TITLE" 1009 alice 30000 >/dev/null || fail "select did not step to alice"
opened=0
for _ in $(seq 1 60); do
    ui b click "$TITLE" 1021 || fail "open"
    if ui b wait-text "$TITLE" 1010 "接続操作を行いました" 3000 >/dev/null; then opened=1; break; fi
    sleep 1
done
[ $opened = 1 ] || fail "open never connected: $(ui b text "$TITLE" 1010)"
for pc in b a; do
    ui "$pc" wait-text "$TITLE" 1021 close 60000 >/dev/null || fail "gate of $pc did not open"
done
[ "$(ui b enabled "$TITLE" 1022)" = 0 ] || fail "select still enabled on b with the gate open"

# A transfer from the viewer side to the target side, read slowly so that it
# lasts while the lamps and the rates are looked at.
SIZE=$((3 * 1024 * 1024))
make_data "$T/up.bin" $SIZE
rm -f "$T/ready"
( pcs_exec a $TCPTOOL serve "$A_PORT0" --ready "$T/ready" --timeout 300 \
    --expect $SIZE --out "$T/up.got" --chunk 16384 --delay 25 ) >"$T/up.server" 2>&1 &
server_pid=$!
wait_file "$T/ready" ready 30 || fail "target server not ready"
( pcs_exec b $TCPTOOL connect "$B_PORT0" --timeout 300 --send "$T/up.bin" ) >"$T/up.client" 2>&1 &
client_pid=$!

seen_a=0 seen_b=0
for _ in $(seq 1 240); do
    for pc in a b; do
        var="seen_$pc"
        [ "${!var}" = 1 ] && continue
        line=$(ui "$pc" text "$TITLE" 1010)
        case $line in *"S:"*",R:"*"[KB/S]") ;; *) continue ;; esac
        shot "$pc"
        if [ "$(ui "$pc" text "$TITLE" 1002)" = C ] &&
            [ "$(colour "$pc" "$TITLE" 1002)" = $LIT ] &&
            [ "$(colour "$pc" "$TITLE" 1003)" = $LIT ]; then
            say "$pc: lamps lit, \"$line\""
            if [ "$pc" = a ]; then keep a "$TITLE" panel-server.png; else keep b "$TITLE" panel-client.png; fi
            eval "$var=1"
        fi
    done
    [ $seen_a = 1 ] && [ $seen_b = 1 ] && break
    kill -0 $client_pid 2>/dev/null || kill -0 $server_pid 2>/dev/null || break
    sleep 0.25
done
wait $client_pid || fail "viewer side: $(cat "$T/up.client")"
wait $server_pid || fail "target side: $(cat "$T/up.server")"
say "transfer: $(cat "$T/up.server")"
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "the data differs"
[ $seen_a = 1 ] || fail "server panel: lamps or rates not seen during the transfer"
[ $seen_b = 1 ] || fail "client panel: lamps or rates not seen during the transfer"

# The TCP connection is over while the streams stay: the Server's link lamp
# goes dark; the Client listens again for the next viewer, "L" and lit.
lamp_after() {  # lamp_after PC TEXT COLOUR
    for _ in $(seq 1 60); do
        shot "$1"
        [ "$(ui "$1" text "$TITLE" 1002)" = "$2" ] && [ "$(colour "$1" "$TITLE" 1002)" = "$3" ] &&
            return 0
        sleep 0.5
    done
    fail "link lamp of $1 after the transfer: $(ui "$1" text "$TITLE" 1002)" \
        "$(colour "$1" "$TITLE" 1002), not $2 $3"
}
lamp_after a C $DARK
lamp_after b L $LIT
[ "$(ui b text "$TITLE" 1021)" = close ] || fail "the gate of b closed by itself"

# "close" on b ends the streams on both sides.
ui b click "$TITLE" 1021 || fail "close"
ui b wait-text "$TITLE" 1010 "aliceへのSKYPE STREAM切断操作を行いました" 5000 >/dev/null \
    || fail "no disconnect message: $(ui b text "$TITLE" 1010)"
for pc in b a; do
    ui "$pc" wait-text "$TITLE" 1021 open 60000 >/dev/null || fail "gate of $pc did not close"
done
[ "$(ui b enabled "$TITLE" 1022)" = 1 ] || fail "select not enabled again on b"

for pc in a b; do
    ui "$pc" close "$TITLE"
    ui "$pc" wait-gone "$TITLE" 30000 || fail "panel host $pc did not end"
done
grep -aq "SEQ NO Error" "$T/pca/trace.log" "$T/pcb/trace.log" && fail "sequence error seen"
say "PASS"
