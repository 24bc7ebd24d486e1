#!/usr/bin/env bash
# Acceptance with the real program on both PCs: both start, the Client
# selects the Server's contact and opens, several MB pass both ways at once
# byte for byte while the message lines show the rates, "close" ends it;
# then, with auto-connect set in B's options to A's handle, B restarted
# connects by itself.
set -uo pipefail
BUILD_DIR=${1:?build dir}
MB=${2:-3}
PCS_NETNS=1 PCS_X11=1
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_accept"
prog_up
say "both programs attached; B shows $(ui_text b $ID_USERNAME)"

drv b click "$TITLE" $ID_BSELECT >/dev/null
ui_wait_text b $ID_USERNAME alice 30 >/dev/null || fail "select lost alice"
drv b click "$TITLE" $ID_BCONNECT >/dev/null
ui_wait_text b $ID_BCONNECT close 60 >/dev/null || fail "B's gate did not open"
ui_wait_text a $ID_BCONNECT close 60 >/dev/null || fail "A's gate did not open"
say "select, open: both gates open"

SIZE=$((MB * 1024 * 1024))
make_data "$T/up.bin" $SIZE
make_data "$T/down.bin" $SIZE
( transfer both --send "$T/down.bin" --expect $SIZE --out "$T/up.got" -- \
      --send "$T/up.bin" --expect $SIZE --out "$T/down.got" ) >"$T/transfer.log" 2>&1 &
transfer_pid=$!
# The message lines show the rates while the data flows.
rate_a= rate_b=
while kill -0 "$transfer_pid" 2>/dev/null; do
    for pc in a b; do
        line=$(ui_text $pc $ID_MESSAGE)
        if [[ $line =~ ^Gateは開いています\ S:[0-9.]+,R:[0-9.]+\ \[KB/S\]$ ]] && \
           [[ ! $line =~ S:0\.0,R:0\.0 ]]; then
            eval "rate_$pc=\$line"
        fi
    done
    sleep 1
done
wait "$transfer_pid" || fail "transfer: $(cat "$T/transfer.log")"
cat "$T/transfer.log"
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "Client to Server: data differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "Server to Client: data differs"
say "$MB MB each way at once, byte for byte: $(transfer_rate both $SIZE) KB/s each way"
[ -n "$rate_a" ] || fail "A's message line showed no rate"
[ -n "$rate_b" ] || fail "B's message line showed no rate"
say "A showed: $rate_a"
say "B showed: $rate_b"

drv b click "$TITLE" $ID_BCONNECT >/dev/null
ui_wait_text b $ID_BCONNECT open 60 >/dev/null || fail "close did not close B's gate"
ui_wait_text a $ID_BCONNECT open 60 >/dev/null || fail "A's gate stays open"
say "close: both gates closed"

say "auto-connect to alice in B's options"
drv b post-click "$TITLE" $ID_BPROPATY >/dev/null
drv b wait-window "プロパティ設定" 30000 >/dev/null || fail "no options dialog"
[ "$(drv b checked "プロパティ設定" $ID_CHECK_AUTOCONNECT)" = 0 ] || fail "auto-connect already on"
drv b click "プロパティ設定" $ID_CHECK_AUTOCONNECT >/dev/null
drv b set-text "プロパティ設定" $ID_COMBO_AUTOUSER alice >/dev/null
drv b click "プロパティ設定" 1 >/dev/null
drv b wait-gone "プロパティ設定" 30000 || fail "the options dialog stays"
grep -aq '^AUTOCONNECT=1' "$T/pcb/TolvaneForVNC.ini" || fail "AUTOCONNECT not saved"
grep -aq '^AUTOCONNECTUSER=alice' "$T/pcb/TolvaneForVNC.ini" || fail "AUTOCONNECTUSER not saved"
drv b post "$TITLE" WM_CLOSE >/dev/null
prog_gone b 60 || fail "B did not end through its close path"
prog_start b
ui_wait_text b $ID_BCONNECT close 90 >/dev/null || fail "B restarted did not connect by itself"
ui_wait_text a $ID_BCONNECT close 60 >/dev/null || fail "A's gate did not open for the auto-connect"
say "B restarted and connected to alice by itself"
make_data "$T/small.bin" 65536
transfer again --expect 65536 --out "$T/small.got" -- --send "$T/small.bin"
[ "$(digest "$T/small.bin")" = "$(digest "$T/small.got")" ] || fail "after the auto-connect: data differs"
prog_close b a
say "PASS"
