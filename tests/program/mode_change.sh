#!/usr/bin/env bash
# The mode change on A (Server mode, contact bob shown) against the
# controller's state: a stream that appears while the mode dialog is open
# (B opens its gate) makes OK in the dialog show "接続中は変更できません."
# and change nothing (ini, panel, gate); without a stream, the new panel
# shows the selected contact at once, in the colour it had, with the gate
# closed: "open", "select" and "propaty" enabled, "Gateは閉じています".
# Saves a picture of that new panel:
#
#   tests/program/mode_change.sh BUILD_DIR [OUT_DIR]
#
# OUT_DIR gets panel-mode-change.png (default BUILD_DIR/e2e/program-shots;
# docs/ keeps the README's).
set -uo pipefail
BUILD_DIR=${1:?build dir}
OUT_DIR=${2:-$BUILD_DIR/e2e/program-shots}
PCS_NETNS=1 PCS_X11=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_mode_change"
MODE="動作選択"
CLOSED="Gateは閉じています"
prog_up
ini=$T/pca/TolvaneForVNC.ini
[ "$(ui_text a $ID_USERNAME)" = bob ] || fail "A shows '$(ui_text a $ID_USERNAME)'"

# name_colours PC: the colours in the contact name's box with their pixel
# counts ("COUNT RRGGBB", most frequent first), from a screenshot.
name_colours() {
    local l t r b var="PCS_DISPLAY_$1"
    read -r l t r b < <(drv "$1" rect "$TITLE" $ID_USERNAME)
    DISPLAY=${!var} import -window root "$T/pc$1/screen.png" 2>/dev/null || return 1
    $IM "$T/pc$1/screen.png" -crop "$((r - l))x$((b - t))+$l+$t" -depth 8 -format %c histogram:info:- \
        | sed -n 's/^ *\([0-9]*\):.*#\([0-9A-Fa-f]\{6\}\).*/\1 \2/p' | sort -rn
}
# name_colour PC: the name's text colour, green (00FF00) or blue (0000FF),
# whichever has more pixels in the box; empty while it shows neither.
name_colour() { name_colours "$1" | grep -E ' (00FF00|0000FF)$' | head -n 1 | cut -d' ' -f2; }

# The colour bob is shown in on the Server panel (painting is asynchronous).
for _ in $(seq 1 150); do bob_colour=$(name_colour a); [ -n "$bob_colour" ] && break; sleep 0.2; done
[ -n "$bob_colour" ] || fail "A's contact name shows neither green nor blue: $(name_colours a | tr '\n' ' ')"
say "bob shown in $bob_colour on the Server panel"

# open_mode_dialog PC RADIO: the mode dialog from the system menu, RADIO
# clicked (1013 Server, 1015 Client).
open_mode_dialog() {
    drv $1 post "$TITLE" WM_SYSCOMMAND 0x20 >/dev/null
    drv $1 wait-window "$MODE" 30000 >/dev/null || fail "no mode dialog on $1"
    drv $1 click "$MODE" "$2" >/dev/null
}
# close_mode_dialog PC: OK in the mode dialog, once it has been handled.
close_mode_dialog() {
    drv $1 click "$MODE" 1 >/dev/null
    drv $1 wait-gone "$MODE" 30000 && return
    say "DIAG mode dialog visible=$(drv $1 visible "$MODE") enabled=$(drv $1 enabled "$MODE" 1) server=$(drv $1 checked "$MODE" 1013) client=$(drv $1 checked "$MODE" 1015) main enabled=$(drv $1 enabled "$TITLE") box=$(drv $1 text "$BOX" 65535 2>&1) active=$(drv $1 active "$MODE" 2>&1)"
    fail "the mode dialog stays"
}

say "== a stream appears while the mode dialog is open"
ini_before=$(cat "$ini")
open_mode_dialog a 1015
[ "$(drv b send "$TITLE" WM_USER+202)" = 1 ] || fail "WM_USER+202 not answered with 1"
ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "B's gate did not open"
ui_wait_text a $ID_BCONNECT close 60 >/dev/null || fail "A's gate did not open"
close_mode_dialog a
text=$(box_wait a "$BOX") || fail "OK with a stream open shows no box (mode now '$(ui_text a $ID_MODETEXT)')"
[ "$text" = "接続中は変更できません." ] || fail "the box says '$text'"
drv a click "$BOX" 1 >/dev/null
drv a wait-gone "$BOX" 30000 || fail "the box stays"
drv a send "$TITLE" WM_NULL >/dev/null
[ "$(ui_text a $ID_MODETEXT)" = "Server [5900]" ] || fail "the panel changed to '$(ui_text a $ID_MODETEXT)'"
[ "$(cat "$ini")" = "$ini_before" ] || fail "the settings changed: $(cat "$ini")"
[ "$(ui_text a $ID_BCONNECT)" = close ] || fail "A's panel does not show the open gate"
[ "$(ui_text a $ID_USERNAME)" = bob ] || fail "A's panel lost bob"
say "ok: '$text'; the Server panel, its open gate and the settings stay"

say "== a mode change with bob selected and no stream"
[ "$(drv b send "$TITLE" WM_USER+203)" = 1 ] || fail "WM_USER+203 not answered with 1"
ui_wait_text a $ID_BCONNECT open 60 >/dev/null || fail "A's gate stays open"
ui_wait_text a $ID_MESSAGE "$CLOSED" 30 >/dev/null || fail "A's message line: '$(ui_text a $ID_MESSAGE)'"
open_mode_dialog a 1015
close_mode_dialog a
drv a send "$TITLE" WM_NULL >/dev/null
# At once: the list of contacts has not changed, nothing else would fill it in.
[ "$(ui_text a $ID_MODETEXT)" = "Client [5900]" ] || fail "A's panel is '$(ui_text a $ID_MODETEXT)'"
[ "$(ui_text a $ID_USERNAME)" = bob ] || fail "the new panel shows '$(ui_text a $ID_USERNAME)', not bob"
[ "$(ui_text a $ID_BCONNECT)" = open ] || fail "the new panel's gate button says '$(ui_text a $ID_BCONNECT)'"
[ "$(ui_text a $ID_MESSAGE)" = "$CLOSED" ] || fail "the new panel's message line: '$(ui_text a $ID_MESSAGE)'"
for id in $ID_BCONNECT $ID_BSELECT $ID_BPROPATY; do
    if [ "$(drv a enabled "$TITLE" $id)" != 1 ]; then
        for _ in 1 2 3; do
            say "DIAG gate '$(ui_text a $ID_BCONNECT)' enabled: $(for i in $ID_BCONNECT $ID_BSELECT $ID_BPROPATY; do drv a enabled "$TITLE" $i; done | tr '\n' ' ') message '$(ui_text a $ID_MESSAGE)'"
            sleep 1
        done
        fail "the new panel's button $id is disabled"
    fi
done
grep -aq '^APPMODE=1' "$ini" || fail "APPMODE=1 not saved: $(cat "$ini")"
for _ in $(seq 1 150); do [ "$(name_colour a)" = "$bob_colour" ] && break; sleep 0.2; done
[ "$(name_colour a)" = "$bob_colour" ] \
    || fail "bob shows in '$(name_colour a)' on the new panel, not $bob_colour ($(name_colours a | tr '\n' ' '))"
say "ok: the Client panel shows bob in $bob_colour, the gate closed, its buttons enabled"
mkdir -p "$OUT_DIR"
shot a "$OUT_DIR/panel-mode-change.png" || fail "no picture"
say "saved $OUT_DIR/panel-mode-change.png"

prog_close a b
say "PASS"
