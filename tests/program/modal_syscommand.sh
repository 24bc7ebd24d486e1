#!/usr/bin/env bash
# The system-menu commands (mode change 0x20, About 0x10) posted to the main
# window while the options dialog runs, as another program (or a test) may
# post them; B in Client mode, its program with Wine's heap checking. They
# are dropped: no dialog opens under the options dialog; its OK then works,
# the mode and the settings file stay as they were to the byte, and the
# program runs on. Once the dialog has ended, the same commands open their
# dialogs again.
set -uo pipefail
BUILD_DIR=${1:?build dir}
PCS_NETNS=1 PCS_X11=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_modal_syscommand"
MODE="動作選択"
ABOUT="QuorvelOneのﾊﾞｰｼﾞｮﾝ情報"
# Every setting the options dialog's OK writes, so that OK with nothing
# changed leaves the file as it is.
PROG_WINEDEBUG_b=warn+heap prog_up "[CLIENT]" "AUTOCONNECT=0" "AUTOCONNECTUSER=alice"
ini=$T/pcb/TolvaneForVNC.ini
cp "$ini" "$T/ini.before"
mode_before=$(ui_text b $ID_MODETEXT)
[ "$mode_before" = "Client [5900]" ] || fail "B's panel is '$mode_before'"

# The commands with the captions of the dialogs they open.
COMMANDS=("0x20 $MODE" "0x10 $ABOUT")

say "== the commands posted while the options dialog runs"
drv b post-click "$TITLE" $ID_BPROPATY >/dev/null
drv b wait-window "$OPTIONS" 30000 >/dev/null || fail "no options dialog"
[ "$(drv b enabled "$TITLE")" = 0 ] || fail "the main window stays enabled under the options dialog"
state=0
for entry in "${COMMANDS[@]}"; do
    read -r command caption <<<"$entry"
    drv b post "$TITLE" WM_SYSCOMMAND "$command" >/dev/null
    # A click posted behind the command: once it shows, the command has
    # been handled, and a dialog it opened would exist by now.
    state=$((1 - state))
    options_checkbox_to b $state posted
    drv b wait-gone "$caption" 0 2>/dev/null \
        || fail "command $command opened \"$caption\" under the options dialog"
    heap_clean b
done
[ $state = 0 ] || options_checkbox_to b 0 posted
say "ok: neither command opened a dialog"

drv b click "$OPTIONS" 1 >/dev/null
drv b wait-gone "$OPTIONS" 30000 || fail "OK does not end the options dialog"
drv b send "$TITLE" WM_NULL >/dev/null || fail "B's program does not answer"
heap_clean b
[ "$(drv b enabled "$TITLE")" = 1 ] || fail "the main window stays disabled"
[ "$(ui_text b $ID_MODETEXT)" = "$mode_before" ] || fail "the panel changed to '$(ui_text b $ID_MODETEXT)'"
cmp -s "$ini" "$T/ini.before" || fail "the settings changed: $(cat "$ini")"
say "ok: OK ends the options dialog; the mode and the settings stay"

say "== the same commands with no dialog running"
for entry in "${COMMANDS[@]}"; do
    read -r command caption <<<"$entry"
    drv b post "$TITLE" WM_SYSCOMMAND "$command" >/dev/null
    drv b wait-window "$caption" 30000 >/dev/null || fail "command $command opens no \"$caption\""
    [ "$(drv b enabled "$TITLE")" = 0 ] || fail "the main window stays enabled under \"$caption\""
    drv b close "$caption" >/dev/null
    drv b wait-gone "$caption" 30000 || fail "\"$caption\" stays"
    heap_clean b
done
[ "$(ui_text b $ID_MODETEXT)" = "$mode_before" ] || fail "the panel changed to '$(ui_text b $ID_MODETEXT)'"
cmp -s "$ini" "$T/ini.before" || fail "the settings changed: $(cat "$ini")"
say "ok: both dialogs open and close; nothing changed"

prog_close b
heap_silent b
prog_close a
say "PASS"
