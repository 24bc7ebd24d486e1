#!/usr/bin/env bash
# The real program on two simulated PCs (each its own prefix, network
# namespace and X display; A in Server mode, B in Client mode): the attach
# lamp and the contact following the stand-in; Enter and Escape never end
# the program or hide its panel; the control messages WM_USER+202/+203/+204
# acting on the panel; gate sounds on both and the "TOLVANEOPEN" broadcast
# from the Client only; a mode change refused while a stream exists; the
# close question while connected (No keeps everything running, Yes ends);
# WM_USER+201 closing without it; the stand-in killed and restarted; a mode
# change swapping the panel and saving (the same mode still saving, Cancel
# and OK without a mode saving nothing, a failed save shown).
set -uo pipefail
BUILD_DIR=${1:?build dir}
PCS_NETNS=1 PCS_X11=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_gate"
prog_up

# connect_viewer: an echo server on A and a viewer on B that stays
# connected through the tunnel (echo_pid, viewer_pid), B's link lamp on.
connect_viewer() {
    rm -f "$T/ready"
    ( pcs_exec a $TCPTOOL serve 5900 --echo --ready "$T/ready" --timeout 120 ) >"$T/echo.out" 2>&1 &
    echo_pid=$!
    wait_file "$T/ready" ready 30 || fail "echo server not ready: $(cat "$T/echo.out")"
    printf 'ping' >"$T/ping.txt"
    ( pcs_exec b $TCPTOOL connect 5900 --send "$T/ping.txt" --expect 1000 --timeout 120 ) \
        >"$T/viewer.out" 2>&1 &
    viewer_pid=$!
    for _ in $(seq 1 300); do [ "$(ui_text b $ID_LAMP_LINK)" = C ] && break; sleep 0.1; done
    [ "$(ui_text b $ID_LAMP_LINK)" = C ] || fail "B's link lamp does not show a connected link"
}

# restart_b_and_open: B's program started again; WM_USER+202 opens its gate.
restart_b_and_open() {
    PCS_WINEDEBUG=-all,trace+winmm prog_start b
    ui_wait_text b $ID_USERNAME alice 60 >/dev/null || fail "B shows no contact after the restart"
    drv b send "$TITLE" WM_USER+202 >/dev/null
    ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "B's gate did not open"
}

GREEN=00FF00 RED=FF0000
for pc in a b; do
    wait_lamp $pc $ID_LED $GREEN || fail "$pc: the attach lamp is not green: $(lamp $pc $ID_LED)"
done
[ "$(ui_text a $ID_USERNAME)" = bob ] || fail "A shows '$(ui_text a $ID_USERNAME)'"
say "both attached (lamps green); B shows alice, A shows bob"

say "== Enter and Escape"
for pc in a b; do
    for key in 0x1B 0x0D; do
        drv $pc post "$TITLE" 0x0100 $key >/dev/null   # WM_KEYDOWN to the main window
        drv $pc wait-window "$TITLE" 1000 >/dev/null || fail "$pc: key $key ended the program"
        # and to the panel's "open" button (a control of the child panel)
        drv $pc post-to "$TITLE" $ID_BCONNECT 0x0100 $key >/dev/null
        drv $pc send "$TITLE" WM_NULL >/dev/null
        drv $pc wait-window "$TITLE" 1000 >/dev/null || fail "$pc: key $key in the panel ended the program"
        [ "$(drv $pc visible "$TITLE" $ID_BSELECT)" = 1 ] || fail "$pc: key $key hid the panel"
    done
    drv $pc send "$TITLE" WM_COMMAND 2 >/dev/null   # IDCANCEL as the dialog manager sends it
    drv $pc send "$TITLE" WM_COMMAND 1 >/dev/null   # IDOK
    drv $pc wait-window "$TITLE" 1000 >/dev/null || fail "$pc: IDOK/IDCANCEL ended the program"
    [ "$(drv $pc visible "$TITLE" $ID_BSELECT)" = 1 ] || fail "$pc: IDOK/IDCANCEL hid the panel"
done
say "ok: the program and its panels stay"

say "== WM_USER+204 steps to the next contact (alice again: can be connected)"
sounds_b=$(sounds_line b)
[ "$(drv b send "$TITLE" WM_USER+204)" = 1 ] || fail "WM_USER+204 not answered with 1"
wait_sounds b "$(echo "$sounds_b 140" | sed 's/^ //')"
ui_wait_text b $ID_USERNAME alice 30 >/dev/null || fail "B lost alice"
say "ok: sound 140 played"

say "== listeners for the broadcast on both PCs"
for pc in a b; do
    rm -f "$T/pc$pc/listen.out"
    ( wine_env "$T/pc$pc/prefix"; pcs_display $pc; cd "$T/pc$pc"
      exec timeout 120 wine uidriver.exe listen registered:TOLVANEOPEN 1 60000 ) \
        >"$T/pc$pc/listen.out" 2>&1 &
    eval "LISTEN_$pc=$!"
    wait_file "$T/pc$pc/listen.out" listening 30 || fail "$pc: no listener"
done

say "== WM_USER+202: B opens the gate"
sa=$(sounds_line a) sb=$(sounds_line b)
[ "$(drv b send "$TITLE" WM_USER+202)" = 1 ] || fail "WM_USER+202 not answered with 1"
ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "B's gate did not open"
ui_wait_text a $ID_BCONNECT close 60 >/dev/null || fail "A's gate did not open"
wait_sounds b "$(echo "$sb 141" | sed 's/^ //')"
wait_sounds a "$(echo "$sa 141" | sed 's/^ //')"
wait "$LISTEN_b" || fail "B's listener got no broadcast"
[ "$(grep -v listening "$T/pcb/listen.out")" = "3 0" ] || fail "broadcast: $(cat "$T/pcb/listen.out")"
say "ok: both gates open, sound 141 on both, B broadcast TOLVANEOPEN wParam 3 lParam 0"

say "== mode change refused while a stream exists"
drv b post "$TITLE" WM_SYSCOMMAND 0x20 >/dev/null
text=$(box_wait b "$BOX") || fail "no box for the mode change"
[ "$text" = "接続中は変更できません." ] || fail "mode box says '$text'"
drv b click "$BOX" 1 >/dev/null
drv b wait-gone "$BOX" 30000 || fail "the box stays"
say "ok: '$text'"

say "== the close question while a viewer is connected"
connect_viewer
drv b post "$TITLE" WM_CLOSE >/dev/null
text=$(box_wait b "$BOX") || fail "no close question"
[ "$text" = "接続中ですが終了しますか？" ] || fail "close question says '$text'"
drv b click "$BOX" 7 >/dev/null   # No
drv b wait-gone "$BOX" 30000 || fail "the question stays"
drv b wait-window "$TITLE" 1000 >/dev/null || fail "No ended the program"
kill -0 "$viewer_pid" 2>/dev/null || fail "No dropped the viewer's connection"
say "ok: No keeps the program and the connection"
drv b post "$TITLE" WM_CLOSE >/dev/null
box_wait b "$BOX" >/dev/null || fail "no close question the second time"
drv b click "$BOX" 6 >/dev/null   # Yes
prog_gone b 60 || fail "Yes did not end the program"
wait "$viewer_pid"; wait "$echo_pid"
say "ok: Yes ends it"
ui_wait_text a $ID_BCONNECT open 60 >/dev/null || fail "A's gate stays open after B ended"
wait_sounds a "$(echo "$sa 141 139" | sed 's/^ //')"
say "ok: A's gate closed with sound 139"
kill_children "$LISTEN_a"
[ "$(grep -vc listening "$T/pca/listen.out")" = 0 ] || fail "A (Server) broadcast: $(cat "$T/pca/listen.out")"
say "ok: nothing was broadcast on A"

say "== WM_USER+201 closes without the question while connected"
restart_b_and_open
connect_viewer
# The answer comes back only once the close has gone through: a question
# would hold the handler until someone answered it, and the send would time
# out unanswered.
answer=$(drv b send "$TITLE" WM_USER+201)
[ "$answer" = 1 ] || fail "WM_USER+201 answered '$answer'; box: '$(drv b text "$BOX" 65535 2>/dev/null)'"
prog_gone b 60 || fail "WM_USER+201 did not end the program"
wait "$viewer_pid"; wait "$echo_pid"
say "ok"

say "== WM_USER+203 closes the gate; the stand-in killed and restarted"
restart_b_and_open
sb=$(sounds_line b)
[ "$(drv b send "$TITLE" WM_USER+203)" = 1 ] || fail "WM_USER+203 not answered with 1"
ui_wait_text b $ID_BCONNECT open 60 >/dev/null || fail "WM_USER+203 did not close the gate"
wait_sounds b "$(echo "$sb 139" | sed 's/^ //')"
say "ok: the gate closed with sound 139"
pcs_kill_standin b
wait_lamp b $ID_LED $RED || fail "B's lamp is not red without its Skype client"
say "stand-in of B killed: lamp red"
pcs_start_standin b
wait_lamp b $ID_LED $GREEN || fail "B's lamp is not green again"
ui_wait_text b $ID_USERNAME alice 60 >/dev/null || fail "B shows no contact"
say "stand-in of B back: lamp green"
for _ in $(seq 1 100); do
    drv b send "$TITLE" WM_USER+202 >/dev/null
    [ "$(ui_text b $ID_BCONNECT)" = close ] && break
    sleep 0.5
done
ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "the gate does not open again"
make_data "$T/data.bin" $((256 * 1024))
transfer after_restart --expect $((256 * 1024)) --out "$T/got.bin" -- --send "$T/data.bin"
[ "$(digest "$T/data.bin")" = "$(digest "$T/got.bin")" ] || fail "after the restart: data differs"
say "ok: the tunnel carries data again"

say "== mode change on A (no stream there any more)"
drv b send "$TITLE" WM_USER+203 >/dev/null
ui_wait_text a $ID_BCONNECT open 60 >/dev/null || fail "A's gate stays open"
ini=$T/pca/TolvaneForVNC.ini
# mode_dialog PC RADIO|- BUTTON: opens the mode dialog from the system menu,
# clicks the radio button (unless -), then OK (1) or Cancel (2).
mode_dialog() {
    drv $1 post "$TITLE" WM_SYSCOMMAND 0x20 >/dev/null
    drv $1 wait-window "動作選択" 30000 >/dev/null || fail "no mode dialog on $1"
    [ "$2" != - ] && drv $1 click "動作選択" "$2" >/dev/null
    drv $1 click "動作選択" "$3" >/dev/null
    drv $1 wait-gone "動作選択" 30000 || fail "the mode dialog stays"
    drv $1 send "$TITLE" WM_NULL >/dev/null
}
rm -f "$ini"
# OK with no mode chosen (both radio buttons cleared) changes nothing.
drv a post "$TITLE" WM_SYSCOMMAND 0x20 >/dev/null
drv a wait-window "動作選択" 30000 >/dev/null || fail "no mode dialog on a"
for radio in 1013 1015; do drv a send-to "動作選択" $radio 0x00F1 0 >/dev/null; done   # BM_SETCHECK
drv a click "動作選択" 1 >/dev/null
drv a wait-gone "動作選択" 30000 || fail "the mode dialog stays"
drv a send "$TITLE" WM_NULL >/dev/null
[ -e "$ini" ] && fail "OK without a mode saved the settings"
[ "$(ui_text a $ID_MODETEXT)" = "Server [5900]" ] || fail "OK without a mode changed the panel"
say "ok: OK with no mode chosen changes and saves nothing"
mode_dialog a 1015 2   # Client, then Cancel
[ -e "$ini" ] && fail "Cancel saved the settings"
[ "$(ui_text a $ID_MODETEXT)" = "Server [5900]" ] || fail "Cancel changed the panel"
say "ok: Cancel changes and saves nothing"
mode_dialog a 1015 1   # Client, OK
[ "$(ui_text a $ID_MODETEXT)" = "Client [5900]" ] || fail "A's panel is '$(ui_text a $ID_MODETEXT)'"
grep -aq '^APPMODE=1' "$ini" || fail "APPMODE=1 not saved: $(cat "$ini" 2>/dev/null)"
[ "$(drv a visible "$TITLE" $ID_BSELECT)" = 1 ] || fail "the new panel is not shown"
say "ok: the Client panel replaced the Server panel; APPMODE=1 saved"
rm -f "$ini"
mode_dialog a - 1      # the same mode, OK
[ "$(ui_text a $ID_MODETEXT)" = "Client [5900]" ] || fail "the same mode changed the panel"
grep -aq '^APPMODE=1' "$ini" || fail "the same mode was not saved"
say "ok: the same mode saved again, panel kept"
rm -f "$ini"; mkdir "$ini"   # a folder in its place: the save fails
mode_dialog a 1013 1   # Server, OK
text=$(box_wait a "$BOX") || fail "a failed save is not shown"
grep -q "書き込めませんでした" <<<"$text" || fail "save failure box says '$text'"
drv a click "$BOX" 1 >/dev/null
[ "$(ui_text a $ID_MODETEXT)" = "Server [5900]" ] || fail "the mode is not in effect after a failed save"
rmdir "$ini"
say "ok: a failed save is shown ('$(head -n 1 <<<"$text")'), the mode is in effect"

prog_close a b
say "PASS"
