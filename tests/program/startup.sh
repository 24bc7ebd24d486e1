#!/usr/bin/env bash
# Start-up of the real program on one PC (no Skype client): a second copy
# refused with the exact box while the first runs on; the switches (exact
# matches, both in either order, near misses ignored) with the trace console
# only in debug mode and nothing written anywhere otherwise; a minimised
# start for show-window values with bit 1 set; the controller started once.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/program_pcs.sh"
pcs_init "$BUILD_DIR/e2e/program_startup"
PC=a
prog_ini a 1 0

# pid of the Windows process of the program's window (for WM_CLOSE checks)
close_program() {
    drv a send "$TITLE" WM_USER+201 >/dev/null || fail "no main window to close"
    prog_gone a 60 || fail "the program did not end after WM_USER+201"
}

say "== single instance"
prog_start a
first=$PROG_PID_a
pcs_wine a "$T/pca/second.out" "$T/pca/second.err" /dev/null "$T/pca/TolvaneForVNC.exe"
second=$PCS_LAST_PID
text=$(box_wait a "２重起動") || fail "no box for the second copy"
[ "$text" = "     既に起動されています.     " ] || fail "box text is '$text'"
drv a click "２重起動" 1 >/dev/null
for _ in $(seq 1 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "the second copy did not end"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
drv a wait-window "$TITLE" 1000 >/dev/null || fail "the first copy's window is gone"
PROG_PID_a=$first
say "second copy refused with '２重起動' / '$text'; the first runs on"

# The console's text (empty when the process has none).
console() { drv a console-text "$TITLE" 2>/dev/null; }

say "== no switch: no console, nothing written"
before=$(ls -A "$T/pca" | sort)
[ -e /dev/nul ] && nul_before=1 || nul_before=0
console | grep -q . && fail "a console without -D583"
close_program
[ -s "$T/pca/program.out" ] && fail "standard output got: $(head -c 200 "$T/pca/program.out")"
after=$(ls -A "$T/pca" | sort)
[ "$before" = "$after" ] || fail "files appeared beside the program: $(comm -13 <(echo "$before") <(echo "$after"))"
[ -e /dev/nul ] && [ "$nul_before" = 0 ] && fail "/dev/nul was made"
[ -e "$T/pca/prefix/drive_c/dev/nul" ] && fail "C:\\dev\\nul was made"
say "ok"

say "== switches"
# switches... | debug expected | local-only expected (as seen in the trace)
check_switches() {
    local debug=$1; shift
    prog_start a "$@"
    sleep 0
    local text
    if [ "$debug" = 1 ]; then
        for _ in $(seq 1 100); do
            text=$(console)
            grep -q "Start QuorvelOne DEBUG MODE" <<<"$text" && break
            sleep 0.1
        done
        grep -qx "DEBUGMODE ON" <<<"$text" || fail "$*: no DEBUGMODE ON in the console: $text"
        grep -qF "********** Start QuorvelOne DEBUG MODE  *******" <<<"$text" \
            || fail "$*: no start line in the console"
        grep -q "CurrentDir=Z:\\\\" <<<"$text" || fail "$*: no current directory line"
    else
        console | grep -q . && fail "$*: a console without the debug switch"
    fi
    close_program
    [ -s "$T/pca/program.out" ] && fail "$*: standard output got text"
    say "ok: '$*' debug=$debug"
}
check_switches 1 -D583
check_switches 1 -D583 -NOLOCALONLY
check_switches 1 -NOLOCALONLY -D583
check_switches 1 -d583 -D583
check_switches 0 -d583
check_switches 0 -D5830
check_switches 0 /D583
check_switches 0 -D58
check_switches 0 -NOLOCALONLY
check_switches 0 "-D583 x"

say "== show-window values: bit 1 set starts minimised"
# The controller's start shows at the Skype client stand-in as a discover.
pcs_start_standin a
discovers() { grep -ac 'DISCOVER from' "$T/pca/standin.log"; }
for show in 0 1 2 3 4 5 6 7 8 9 10 11; do
    want=$(( (show & 2) ? 1 : 0 ))
    seen=$(discovers)
    pcs_wine a "$T/pca/show.out" "$T/pca/show.err" /dev/null "$T/pca/uidriver.exe" start "$show" \
        'Z:'"$(printf '%s' "$T/pca/TolvaneForVNC.exe" | tr / '\\')"
    wait "$PCS_LAST_PID"; rc=$?
    [ $rc = 0 ] || fail "could not start with show value $show (exit $rc): $(cat "$T/pca/show.out" "$T/pca/show.err")"
    drv a wait-window "$TITLE" 60000 >/dev/null || fail "no window with show value $show"
    # The controller starts even in a minimised window (once it shows).
    for _ in $(seq 1 300); do [ "$(discovers)" -gt "$seen" ] && break; sleep 0.1; done
    [ "$(discovers)" -gt "$seen" ] || fail "show value $show: the controller did not start"
    got=$(drv a iconic "$TITLE")
    if [ "$got" != "$want" ]; then
        say "DIAG visible=$(drv a visible "$TITLE") rect=$(drv a rect "$TITLE") active=$(drv a active "$TITLE" 2>&1)"
        for _ in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; say "DIAG iconic now $(drv a iconic "$TITLE")"; done
        fail "show value $show: minimised should be $want"
    fi
    drv a send "$TITLE" WM_USER+201 >/dev/null
    drv a wait-gone "$TITLE" 60000 || fail "show value $show: the program did not end"
    say "ok: show value $show minimised=$want"
done

say "== the settings are read beside the program, in a folder with double-byte characters"
# "ソ" and "表" end in the byte 0x5C in code page 932 (in the folder and in
# the program's file name). Started from another current directory, the
# program must still find its ini (Client mode here; Server is the default).
dir="$T/pca/ソフト表"
mkdir -p "$dir"
cp "$T/pca/TolvaneForVNC.exe" "$dir/ソ表.exe"
printf '[SYSTEM]\r\nAPPMODE=1\r\nENABLEUSER=0\r\nSOUNDMODE=0\r\n' >"$dir/TolvaneForVNC.ini"
( wine_env "$T/pca/prefix"; cd "$T"
  exec timeout -k 5 300 wine "$dir/ソ表.exe" </dev/null >"$T/pca/dbcs.out" 2>&1 ) &
PROG_PID_a=$!
drv a wait-window "$TITLE" 60000 >/dev/null || fail "no window from the double-byte folder"
ui_wait_text a "$ID_MODETEXT" "Client [5900]" 30 >/dev/null \
    || fail "the ini beside the program was not read: $(ui_text a "$ID_MODETEXT")"
close_program
say "ok"

say "== the controller starts once"
seen=$(discovers)
prog_start a
for _ in $(seq 1 300); do [ "$(discovers)" -gt "$seen" ] && break; sleep 0.1; done
[ "$(discovers)" = $((seen + 1)) ] || fail "no discover from the controller"
for _ in 1 2 3; do drv a send "$TITLE" WM_TIMER 110 >/dev/null; done
drv a send "$TITLE" WM_NULL >/dev/null
[ "$(discovers)" = $((seen + 1)) ] || fail "the controller started again: $(discovers) discovers"
close_program
say "ok"
say "PASS"
