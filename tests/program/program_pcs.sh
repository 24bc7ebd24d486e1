# The real program (TolvaneForVNC.exe) on the simulated PCs of
# tests/tunnel_e2e/tunnel_pcs.sh, driven with uidriver.exe in each PC's
# prefix. Source it after setting BUILD_DIR (and PCS_NETNS / PCS_X11).
#
#   prog_ini PC APPMODE [SOUNDMODE] [more ini lines...]   TolvaneForVNC.ini of the PC
#   prog_start PC [switches]   starts the program (output in program.out/.err),
#                              waits for its main window; PROG_PID_<PC>
#   prog_gone PC [SECONDS]     waits until the program has ended; its exit code
#   drv PC COMMAND ARGS...     uidriver in the PC's prefix (see tests/uidriver)
#   ui_text PC ID              text of a control of the main window
#   ui_wait_text PC ID TEXT [SECONDS]
#   box_wait PC CAPTION        waits for a message box; prints its text
#   lamp PC ID                 colour (RRGGBB) at the centre of a control, read
#                              from a screenshot of the PC's display (PCS_X11=1)
#   shot PC FILE               screenshot of the PC's main window
#   heap_clean PC              the program alive, Wine's heap checks silent
#   options_checkbox_to PC STATE [posted]   a click on the options dialog's
#                              auto-connect box, waited for until it shows STATE

PROGRAM_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The main window is as wide as the panel, and the title strip's lamp sits
# at its right end (x 195 of 216 dialog units at 8 points): the dialog font's
# stand-in (x11_fonts) keeps it inside the window.
. "$PROGRAM_DIR/../tunnel_e2e/tunnel_pcs.sh"

TITLE="TolvaneForVNC Ⅱ"
BOX="TolvaneForVNC"   # caption of the program's message boxes
OPTIONS="プロパティ設定"  # caption of the options dialog
IM=convert; command -v convert-im6.q16 >/dev/null && IM=convert-im6.q16

# Control ids of the panels.
ID_LAMP_LINK=1002 ID_LAMP_PEER=1003 ID_USERNAME=1009 ID_MESSAGE=1010
ID_BCONNECT=1021 ID_BSELECT=1022 ID_LED=1007 ID_MODETEXT=1011 ID_BPROPATY=1008
ID_CHECK_AUTOCONNECT=1017 ID_COMBO_AUTOUSER=1019

prog_ini() {
    local pc=$1 mode=$2 sound=${3:-0}; shift 3 2>/dev/null || shift $#
    {
        printf '[SYSTEM]\r\nAPPMODE=%s\r\nENABLEUSER=0\r\nSOUNDMODE=%s\r\n' "$mode" "$sound"
        local line
        for line in "$@"; do printf '%s\r\n' "$line"; done
    } >"$T/pc$pc/TolvaneForVNC.ini"
}

prog_start() {
    local pc=$1; shift
    pcs_wine "$pc" "$T/pc$pc/program.out" "$T/pc$pc/program.err" /dev/null \
        "$T/pc$pc/TolvaneForVNC.exe" "$@"
    eval "PROG_PID_$pc=$PCS_LAST_PID"
    # The window and its panel (the window is named before the panel is made).
    drv "$pc" wait-control "$TITLE" "$ID_BPROPATY" 60000 \
        || fail "the program of $pc shows no window with its panel ($(prog_state "$pc"))"
}

# prog_state PC: whether the program's process still runs, or how it ended.
prog_state() {
    local var="PROG_PID_$1"
    if kill -0 "${!var}" 2>/dev/null; then echo "its process runs"; return; fi
    wait "${!var}" 2>/dev/null
    echo "its wine ended with status $?"
}

prog_gone() {
    local var="PROG_PID_$1" limit=${2:-60} i
    for ((i = 0; i < limit * 10; i++)); do
        kill -0 "${!var}" 2>/dev/null || { wait "${!var}"; return $?; }
        sleep 0.1
    done
    return 124
}

# prog_close PC...: ends each PC's program through WM_USER+201 (the close
# without the question) and waits until it is gone.
prog_close() {
    local pc
    for pc in "$@"; do
        drv "$pc" send "$TITLE" WM_USER+201 >/dev/null
        prog_gone "$pc" 60 || fail "$pc did not end"
    done
}

# A call that fails leaves its exit status and all it said (with Wine's own
# error lines) in $T/uidriver-PC.log (not beside the program, where the
# tests look for files it writes); the UI driver's own words also go to
# standard error.
drv() {
    local pc=$1; shift
    local err=$T/uidriver.$BASHPID.err rc
    ( wine_env "$T/pc$pc/prefix"; pcs_display "$pc"; cd "$T/pc$pc"
      export WINEDEBUG=-all,err+all
      # Waited for with "wait", which a Ctrl-C ends at once (the timeout
      # runs in a process group of its own and does not see it).
      timeout -k 5 120 wine uidriver.exe "$@" </dev/null 2>"$err" &
      wait $! )
    rc=$?
    grep -a '^uidriver' "$err" >&2 || true
    if [ $rc != 0 ]; then
        printf '%s uidriver %s: exit %s%s\n' "$(date +%T)" "$*" "$rc" \
            "$([ -s "$err" ] && printf ': '; head -c 600 "$err" | tr '\n' ' ')" >>"$T/uidriver-$pc.log"
    fi
    rm -f "$err"
    return $rc
}

ui_text() { drv "$1" text "$TITLE" "$2"; }
ui_wait_text() { drv "$1" wait-text "$TITLE" "$2" "$3" "$(( ${4:-60} * 1000 ))"; }

box_wait() {
    drv "$1" wait-window "$2" 30000 >/dev/null || return 1
    drv "$1" text "$2" 65535
}

lamp() {
    local pc=$1 id=$2 l t r b
    read -r l t r b < <(drv "$pc" rect "$TITLE" "$id")
    local var="PCS_DISPLAY_$pc"
    DISPLAY=${!var} import -window root "$T/pc$pc/screen.png" 2>/dev/null || return 1
    $IM "$T/pc$pc/screen.png" -crop "1x1+$(((l + r) / 2))+$(((t + b) / 2))" -depth 8 txt:- \
        | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1
}

# wait_lamp PC ID RRGGBB [SECONDS]: waits until the control shows that colour.
wait_lamp() {
    local i
    for ((i = 0; i < ${4:-30} * 5; i++)); do
        [ "$(lamp "$1" "$2")" = "$3" ] && return 0
        sleep 0.2
    done
    return 1
}

shot() {
    local pc=$1 file=$2 l t r b var="PCS_DISPLAY_$1"
    read -r l t r b < <(drv "$pc" rect "$TITLE")
    DISPLAY=${!var} import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$file"
}

# prog_up [ini lines for B...]: stand-ins linked, the program in Server mode
# on A and in Client mode on B (sound on), both attached, alice shown on B.
# The programs' sound calls are recorded in program.err (Wine's winmm trace);
# PROG_WINEDEBUG_a / PROG_WINEDEBUG_b give a program other debug channels.
prog_up() {
    pcs_ports
    prog_ini a 0 1
    prog_ini b 1 1 "$@"
    pcs_start_standin a
    pcs_start_standin b
    wait_file "$T/pcb/standin.log" 'link up' 30 || fail "the stand-ins did not link"
    PCS_WINEDEBUG=${PROG_WINEDEBUG_a:--all,trace+winmm} prog_start a
    PCS_WINEDEBUG=${PROG_WINEDEBUG_b:--all,trace+winmm} prog_start b
    ui_wait_text b "$ID_USERNAME" alice 60 >/dev/null || fail "B shows no contact alice"
}

# sounds PC: the WAVE resource ids the program played, in order, one a line.
sounds() {
    local hex
    grep -a 'MULTIMEDIA_PlaySound' "$T/pc$1/program.err" 2>/dev/null \
        | sed -n "s/.*pszSound='\([0-9A-Fa-f]*\)'.*/\1/p" \
        | while read -r hex; do echo $((16#$hex)); done
}
sounds_line() { sounds "$1" | tr '\n' ' ' | sed 's/ $//'; }

# wait_sounds PC "141 139 ...": waits until the PC has played exactly these.
wait_sounds() {
    local i
    for ((i = 0; i < 300; i++)); do
        [ "$(sounds_line "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "$1 played '$(sounds_line "$1")', expected '$2'"
}

# heap_silent PC: no heap error in the program's output (PROG_WINEDEBUG_<PC>
# with warn+heap), also once it has ended.
heap_silent() {
    ! grep -aq 'err:heap\|page fault' "$T/pc$1/program.err" \
        || fail "heap error: $(grep -a -m 5 'err:heap\|page fault' "$T/pc$1/program.err")"
}

# heap_clean PC: the PC's program alive and its heap checks silent.
heap_clean() {
    local pid="PROG_PID_$1"
    kill -0 "${!pid}" 2>/dev/null \
        || fail "$1's program died: $(grep -a -m 3 'err:\|fault' "$T/pc$1/program.err")"
    heap_silent "$1"
}

# options_checkbox_to PC STATE [posted]: a real click on the options
# dialog's auto-connect box (with "posted": a BM_CLICK posted to it), waited
# for until the box shows STATE. Input is handled in order, and posted
# messages before input: once this click has been seen, every click and
# every message posted before it has been handled too.
options_checkbox_to() {
    if [ "${3:-}" = posted ]; then
        drv "$1" post-to "$OPTIONS" $ID_CHECK_AUTOCONNECT 0x00F5 >/dev/null   # BM_CLICK
    else
        drv "$1" mouse-click "$OPTIONS" $ID_CHECK_AUTOCONNECT >/dev/null
    fi
    for _ in $(seq 1 300); do
        [ "$(drv "$1" checked "$OPTIONS" $ID_CHECK_AUTOCONNECT)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "the click on the options dialog was not handled (input held elsewhere?)"
}
