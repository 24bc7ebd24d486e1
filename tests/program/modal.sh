#!/usr/bin/env bash
# The options dialog holds the whole main window, tried with real input as a
# user would (B in Client mode, its program with Wine's heap checking): while
# the dialog is open, a click on the main window's close box and on its
# "open" button does nothing (no close, no gate, the dialog stays), and a
# right-click on its caption opens no system menu (so no mode change can
# start under the dialog); once the dialog ends, the main window is enabled
# and active again, and the same clicks work: the menu opens, "open" opens
# the gate, the close box ends the program. No heap error all along.
set -uo pipefail
BUILD_DIR=${1:?build dir}
PCS_NETNS=1 PCS_X11=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_modal"
PROG_WINEDEBUG_b=warn+heap prog_up
ini=$T/pcb/TolvaneForVNC.ini
ini_before=$(cat "$ini")

say "== the options dialog opened with a real click on \"propaty\""
drv b mouse-click "$TITLE" $ID_BPROPATY >/dev/null
drv b wait-window "$OPTIONS" 30000 >/dev/null || fail "no options dialog"
[ "$(drv b enabled "$TITLE")" = 0 ] || fail "the main window stays enabled under the options dialog"
# The dialog opens over the main window: moved below it, so that the clicks
# on the main window's close box, caption and "open" button land there.
read -r ml mt mr mb < <(drv b rect "$TITLE")
drv b move "$OPTIONS" "$ml" $((mb + 20)) || fail "cannot move the options dialog"
read -r ol ot or ob < <(drv b rect "$OPTIONS")
[ "$ot" -ge "$mb" ] || fail "the options dialog ($ol $ot $or $ob) still covers the main window ($ml $mt $mr $mb)"

say "== clicks on the main window while the dialog is open"
at=$(drv b nc-click "$TITLE" HTCLOSE) || fail "the main window has no close box"
drv b mouse-click "$TITLE" $ID_BCONNECT >/dev/null
options_checkbox_to b 1
heap_clean b
drv b wait-window "$TITLE" 1000 >/dev/null || fail "the close box closed the main window"
drv b wait-window "$BOX" 100 >/dev/null 2>&1 && fail "a box came up: $(drv b text "$BOX" 65535)"
[ "$(ui_text b $ID_BCONNECT)" = open ] || fail "the \"open\" click opened B's gate"
[ "$(ui_text a $ID_BCONNECT)" = open ] || fail "A's gate opened"
drv b wait-window "$OPTIONS" 1000 >/dev/null || fail "the options dialog went away"
[ "$(drv b enabled "$TITLE")" = 0 ] || fail "the main window was enabled under the dialog"
say "ok: the clicks on the close box ($at) and on \"open\" changed nothing; the dialog stays"
options_checkbox_to b 0

say "== a right-click on the caption opens no system menu"
# Escape then goes to the options dialog and cancels it. Were a system menu
# open, the menu would take the Escape and the dialog would stay.
drv b nc-click "$TITLE" HTCAPTION right >/dev/null || fail "the main window has no caption"
drv b keys 0x1B
if ! drv b wait-gone "$OPTIONS" 30000; then
    fail "Escape did not reach the options dialog (menu shown: $(drv b menu-shown))"
fi
heap_clean b
[ "$(cat "$ini")" = "$ini_before" ] || fail "the settings changed: $(cat "$ini")"
say "ok: no menu; Escape cancelled the dialog, nothing saved"

say "== after the dialog: the main window enabled, active, and working"
drv b wait-window "$TITLE" 1000 >/dev/null || fail "the program ended with the dialog (a click under it went through)"
[ "$(drv b enabled "$TITLE")" = 1 ] || fail "the main window stays disabled"
for _ in $(seq 1 300); do [ "$(drv b active "$TITLE")" = 1 ] && break; sleep 0.1; done
[ "$(drv b active "$TITLE")" = 1 ] || fail "the main window is not active after the dialog"
drv b nc-click "$TITLE" HTCAPTION right >/dev/null
for _ in $(seq 1 300); do [ "$(drv b menu-shown)" = 1 ] && break; sleep 0.1; done
[ "$(drv b menu-shown)" = 1 ] || fail "a right-click on the enabled caption shows no system menu"
drv b keys 0x1B
for _ in $(seq 1 300); do [ "$(drv b menu-shown)" = 0 ] && break; sleep 0.1; done
[ "$(drv b menu-shown)" = 0 ] || fail "Escape did not close the system menu"
say "ok: the right-click shows the system menu now"
drv b mouse-click "$TITLE" $ID_BCONNECT >/dev/null
ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "the \"open\" click does not open B's gate"
ui_wait_text a $ID_BCONNECT close 60 >/dev/null || fail "A's gate did not open"
say "ok: \"open\" opens both gates"
heap_clean b
drv b nc-click "$TITLE" HTCLOSE >/dev/null
prog_gone b 60 || fail "the close box does not end the program"
heap_silent b
say "ok: the close box ends the program, no heap error"
prog_close a
say "PASS"
