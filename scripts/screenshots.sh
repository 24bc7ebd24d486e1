#!/usr/bin/env bash
# Shows the title strip (Client mode, with its lamp) and the about box under
# Xvfb with a Japanese font, saves a screenshot of them and checks what it
# shows: the lamp and strip colours read back from the picture, the about
# text through uidriver, and a real click on each home-page link reaching the
# shell with the program's fixed address.
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR] [LAMP_STATE]
#
# BUILD_DIR holds the built tests/uidriver/*.exe (default: $BUILD_DIR or
# build/); OUT_DIR gets ui-strip-about.png (default: docs/); LAMP_STATE is the
# lamp's state, 0..3 (default 0, green). Exits non-zero when a check fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${1:-${BUILD_DIR:-$ROOT/build}}
OUT_DIR=${2:-$ROOT/docs}
LAMP=${3:-0}
. "$ROOT/scripts/lib.sh"
without_aslr "$@"

EXE_DIR=$BUILD_DIR/tests/uidriver
TITLE="TolvaneForVNC Ⅱ"
ABOUT="QuorvelOneのﾊﾞｰｼﾞｮﾝ情報"
ADDRESS="https://www.kestrelwood.example/"
case $LAMP in
    1) LAMP_RGB=0000FF ;; 2) LAMP_RGB=FF0000 ;; 3) LAMP_RGB=FFFF00 ;; *) LAMP_RGB=00FF00 ;;
esac
STRIP_RGB=FD8C02  # COLORREF 0x028CFD
IM=convert; command -v convert-im6.q16 >/dev/null && IM=convert-im6.q16

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-shots.XXXXXX")
PREFIX=$WORK/prefix
SHOWCASE_PID=
cleanup() {
    kill_children "$SHOWCASE_PID"
    stop_wineserver "$PREFIX"
    stop_xvfb "$WORK/xvfb.pid"
    rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failed=1; fi
}

make_prefix "$PREFIX" x11
export DISPLAY
DISPLAY=$(start_xvfb "$WORK/xvfb.pid")
start_wineserver "$PREFIX"
x11_fonts "$PREFIX"

# The shell opens web addresses with xdg-open: this one only records them.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened.txt"\n' "$WORK" >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

# A UI driver call that fails says how, with Wine's error lines, what the
# showcase printed and what the wineserver said.
drv() {
    local rc=0
    ( wine_env "$PREFIX"; export WINEDEBUG=-all,err+all
      timeout 60 wine "$EXE_DIR/uidriver.exe" "$@" </dev/null 2>"$WORK/uidriver.err" ) || rc=$?
    grep -a '^uidriver' "$WORK/uidriver.err" >&2 || true
    if [ $rc != 0 ]; then
        echo "FAILED: uidriver $*: exit $rc: $(head -c 600 "$WORK/uidriver.err")"
        echo "showcase: $(tail -n 5 "$WORK/showcase.log")"
        wineserver_pid "$PREFIX" >/dev/null || echo "the wineserver of the prefix is not running"
        [ -s "$PREFIX.wineserver.log" ] && echo "wineserver: $(tail -n 5 "$PREFIX.wineserver.log")"
    fi
    return $rc
}

( wine_env "$PREFIX"; exec timeout 300 wine "$EXE_DIR/uishowcase.exe" "$LAMP" </dev/null ) \
    >"$WORK/showcase.log" 2>&1 &
SHOWCASE_PID=$!

drv wait-window "$TITLE" >/dev/null
drv wait-window "$ABOUT" >/dev/null
read -r HL HT HR HB < <(drv rect "$TITLE")
# The showcase moves the about box under the strip's window once it shows.
for _ in $(seq 1 300); do
    read -r AL AT AR AB < <(drv rect "$ABOUT")
    [ "$AT" -ge "$HB" ] && break
    sleep 0.1
done
read -r LL LT LR LB < <(drv rect "$TITLE" 1007)    # lamp
read -r SL ST SR SB < <(drv rect "$TITLE" 0)       # the strip (a child dialog, id 0)
read -r BL BT BR BB < <(drv rect "$TITLE" 1008)    # "propaty" button
read -r ML MT MR MB < <(drv rect "$TITLE" 1011)    # mode text

pixel() { "$IM" "$WORK/shot.png" -format "%[hex:u.p{$1,$2}]" info: | cut -c1-6; }
lamp_x=$(( (LL + LR) / 2 )); lamp_y=$(( (LT + LB) / 2 ))
# Painting is asynchronous: take pictures until the lamp and the about box
# (not the black screen behind it) show, up to 30 s.
for _ in $(seq 1 150); do
    import -display "$DISPLAY" -window root "$WORK/shot.png"
    [ "$(pixel $lamp_x $lamp_y)" = "$LAMP_RGB" ] &&
        [ "$(pixel $((AL + 8)) $((AB - 8)))" != 000000 ] && break
    sleep 0.2
done
check "lamp colour (state $LAMP)" "$LAMP_RGB" "$(pixel $lamp_x $lamp_y)"
check "strip background (Client mode)" "$STRIP_RGB" "$(pixel $(( (BR + ML) / 2 )) $(( (BT + BB) / 2 )))"
check "strip frame, top left" FFFFFF "$(pixel "$SL" "$ST")"
check "strip frame, bottom right" FFFFFF "$(pixel $((SR - 1)) $((SB - 1)))"
check "mode text" "Client [5900]" "$(drv text "$TITLE" 1011)"
check "about text" "TolvaneForVNC Ⅱ Ver.:2.1.4.146" "$(drv text "$ABOUT" 1026)"

mkdir -p "$OUT_DIR"
left=$(( (HL < AL ? HL : AL) - 12 )); top=$(( HT - 12 ))
right=$(( (HR > AR ? HR : AR) + 12 )); bottom=$(( AB + 12 ))
[ $left -lt 0 ] && left=0; [ $top -lt 0 ] && top=0
"$IM" "$WORK/shot.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
    "$OUT_DIR/ui-strip-about.png"
echo "saved $OUT_DIR/ui-strip-about.png"

# A real click on each link: the shell gets the fixed address.
opened() { [ -f "$WORK/opened.txt" ] && grep -cFx "$ADDRESS" "$WORK/opened.txt" || echo 0; }
wait_opened() { for _ in $(seq 1 300); do [ "$(opened)" -ge "$1" ] && return 0; sleep 0.1; done; }
drv mouse-click "$TITLE" 1032
wait_opened 1
check "title strip link opens the home page" 1 "$(opened)"
drv mouse-click "$ABOUT" 1032
wait_opened 2
check "about box link opens the home page" 2 "$(opened)"
[ -f "$WORK/opened.txt" ] && check "nothing else was opened" 2 "$(wc -l <"$WORK/opened.txt" | tr -d ' ')"

drv click "$ABOUT" 1
wait "$SHOWCASE_PID" || { echo "FAILED: uishowcase ended badly"; failed=1; }
SHOWCASE_PID=
exit $failed
