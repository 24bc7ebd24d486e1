# Shared shell functions for building and for running the program under Wine.
# Source it: . "$(dirname "$0")/lib.sh"

TOLVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$TOLVANE_ROOT/build}
export BUILD_DIR   # start_wineserver in a child shell finds the desktop holder there
WINE_DIR=${TOLVANE_WINE_DIR:-$BUILD_DIR/wine}
TEMPLATE_CACHE=${TOLVANE_TEMPLATE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}

log() { printf '== %s\n' "$*" >&2; }

# without_aslr "$@": at the top of a script that starts Wine, runs the script
# again with address space randomisation off for it and all it starts.
# Wine maps the shared user data page at a fixed address (0x7ffe0000), and
# its loader is not position-independent: the kernel puts the loader's heap
# at a random place up to 1 GB above it, now and then (about one start in a
# thousand) right there, and that Wine process fails before the program runs
# ("failed to map the shared user data: c0000018"). Without randomisation
# the heap always starts right after the loader, far below that page.
without_aslr() {
    local personality
    personality=$(cat /proc/$$/personality 2>/dev/null) || return 0
    (( 0x$personality & 0x0040000 )) && return 0
    command -v setarch >/dev/null || return 0
    exec setarch -R bash "$0" "$@"
}

# Packages the build, the tests, the demo and the benchmark need.
DEB_PACKAGES="cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest wine wine64 xvfb xauth
x11-utils imagemagick fonts-vlgothic fonts-wine locales iproute2 procps python3 util-linux
coreutils x11vnc vncsnapshot"

install_deps() {
    local missing=()
    for p in $DEB_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing: ${missing[*]}"
        if [ "$(id -u)" != 0 ]; then echo "need root to install packages" >&2; return 1; fi
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
        log "generating locale ja_JP.UTF-8"
        localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
        locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' \
            || { echo "the locale ja_JP.UTF-8 could not be made" >&2; return 1; }
    fi
}

build_all() {
    log "building in $BUILD_DIR"
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$TOLVANE_ROOT" -B "$BUILD_DIR" \
            -DCMAKE_TOOLCHAIN_FILE="$TOLVANE_ROOT/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j"$(nproc)" -- --no-print-directory >"$BUILD_DIR/build.log" 2>&1 \
        || { tail -60 "$BUILD_DIR/build.log" >&2; return 1; }
}

# Environment of every wine call; $1 is the prefix.
wine_env() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # The locale is for the wine processes. A shell that was running when
    # install_deps generated it cannot switch to it itself and bash would
    # warn about that; its children load it all the same.
    export LC_ALL=ja_JP.UTF-8 2>/dev/null
    export WINEARCH=win64
}

# A prefix template with the settings every simulated PC needs, made once per
# machine and copied for each PC.
TEMPLATE_VERSION=3
ensure_template() {
    local tpl="$TEMPLATE_CACHE/wine-template-v$TEMPLATE_VERSION"
    if [ -f "$tpl/.ready" ]; then echo "$tpl"; return 0; fi
    mkdir -p "$TEMPLATE_CACHE"
    # Several tests may ask at once: one makes it, the others wait for it.
    exec 9>"$TEMPLATE_CACHE/.lock"
    flock 9
    if [ -f "$tpl/.ready" ]; then flock -u 9; echo "$tpl"; return 0; fi
    log "making the Wine prefix template (once per machine)"
    rm -rf "$tpl"; mkdir -p "$tpl"
    (
        wine_env "$tpl"
        unset DISPLAY
        timeout 300 wineboot -i </dev/null >/dev/null 2>&1
        cat >"$tpl/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="no-such-debugger.exe"
"Auto"="1"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"=""
"Graphics"="null"
REG
        timeout 120 wine reg import "Z:$(printf '%s' "$tpl/settings.reg" | tr / '\\')" </dev/null >/dev/null 2>&1
        timeout 60 wineserver -w
    ) || { flock -u 9; echo "wine prefix template failed" >&2; return 1; }
    touch "$tpl/.ready"
    flock -u 9
    echo "$tpl"
}

# make_prefix DIR [x11]: a fresh prefix at DIR, copied from the template.
# With "x11" the prefix uses the X display instead of the null driver.
make_prefix() {
    local dir=$1 driver=${2:-null} tpl
    tpl=$(ensure_template) || return 1
    stop_wineserver "$dir"
    rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
    # Hard links make a copy cheap; the registry files, which Wine rewrites,
    # are real copies so the template is never touched.
    if ! cp -al "$tpl" "$dir" 2>/dev/null; then rm -rf "$dir"; cp -a "$tpl" "$dir"; fi
    for f in system.reg user.reg userdef.reg; do
        [ -f "$tpl/$f" ] && { rm -f "$dir/$f"; cp "$tpl/$f" "$dir/$f"; }
    done
    if [ "$driver" = x11 ]; then
        sed -i 's/^"Graphics"="null"/"Graphics"="x11"/' "$dir/user.reg"
    fi
}

# x11_fonts PREFIX [FONT]: what a prefix on an X display needs to draw the
# dialogs as a person would see them: Wine's Marlett font for the caption
# buttons (a prefix made before fonts-wine was installed lacks it), and the
# dialogs' "ＭＳ Ｐゴシック" drawn with the proportional VL PGothic (with it
# the title strip's lamp stays inside the main window), or with the FONT given.
x11_fonts() {
    local font
    for font in /usr/share/wine/fonts/marlett.ttf /usr/lib/wine/fonts/marlett.ttf; do
        [ -f "$font" ] && cp "$font" "$1/drive_c/windows/Fonts/" && break
    done
    ( wine_env "$1"
      timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
          /v "ＭＳ Ｐゴシック" /d "${2:-VL PGothic}" /f </dev/null >/dev/null 2>&1 ) || true
}

# start_wineserver PREFIX: a wineserver that stays for the prefix, and a
# desktop that stays with it: "uidriver hold-desktop" is the first program
# of the prefix and lives until the wineserver ends (uidriver.cpp says why:
# without it, a program starting just as the desktop closes is left on the
# closed one, unseen by every program started after it). What the wineserver says
# goes to PREFIX.wineserver.log, the holder's errors to PREFIX.desktop.log.
# When no desktop is held it says why, stops the prefix's wineserver and
# everything in it, and fails; it behaves the same with or without set -e.
start_wineserver() {
    local holder=$BUILD_DIR/tests/uidriver/uidriver.exe pipe=$1.desktop.pipe said= status=0 pid why= errors wait_s=120
    [ -f "$holder" ] || { echo "start_wineserver: $holder is not built" >&2; return 1; }
    ( wine_env "$1"; timeout 30 wineserver -p </dev/null >>"$1.wineserver.log" 2>&1 ) || true
    # The holder's "holding" comes through a pipe: the read ends on that line,
    # or at once when the holder ends without it.
    rm -f "$pipe"
    if ! mkfifo "$pipe"; then
        echo "start_wineserver: cannot make $pipe" >&2
        stop_wineserver "$1"
        return 1
    fi
    ( wine_env "$1"; exec wine "$holder" hold-desktop </dev/null >"$pipe" 2>"$1.desktop.log" ) &
    pid=$!
    read -r -t "$wait_s" said <"$pipe" || status=$?
    rm -f "$pipe"
    [ "$said" = holding ] && return 0
    if [ "$status" -gt 128 ]; then
        why="did not answer within $wait_s s"
        kill_children "$pid"
    fi
    stop_wineserver "$1"
    wait "$pid" 2>/dev/null && status=0 || status=$?
    [ -n "$why" ] || why="ended (status $status) without holding it"
    # What it said instead (Wine's own messages come in the Windows code page).
    [ -n "$said" ] && why+="; it said: $(printf '%s' "$said" | { iconv -f CP932 -t UTF-8 2>/dev/null || cat; } | tr -d '\r')"
    errors=$(head -c 300 "$1.desktop.log" 2>/dev/null | tr '\n' ' ')
    [ -n "$errors" ] && why+="; its errors: $errors"
    echo "start_wineserver: no desktop held for $1: the desktop holder $why" >&2
    return 1
}

# prefix_processes PREFIX [PID...]: those of the PIDs (default: every
# process) whose environment names PREFIX as their Wine prefix.
prefix_processes() {
    local prefix=$1 files=() pid
    shift
    if [ $# -gt 0 ]; then
        for pid in "$@"; do files+=("/proc/$pid/environ"); done
    else
        files=(/proc/[0-9]*/environ)
    fi
    # One grep over every environment (NUL-separated entries).
    grep -lsxzF "WINEPREFIX=$prefix" "${files[@]}" | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
    return 0
}

# wineserver_pid PREFIX: the process id of that prefix's wineserver, if one runs.
wineserver_pid() {
    local pid
    pid=$(prefix_processes "$1" $(pgrep -x 'wineserver(64)?') | head -n 1)
    [ -n "$pid" ] && echo "$pid"
}

stop_wineserver() {
    [ -d "$1" ] || return 0
    ( wine_env "$1"; timeout 30 wineserver -k 2>/dev/null; timeout 30 wineserver -w 2>/dev/null ) || true
}

# kill_children [-SIGNAL] PID...: signals each PID that is still a child of
# this shell, and no other. The PID of a process that has ended soon names
# another one: while the tests run, this machine's PIDs (at most 32768) wrap
# around within minutes, and a signal sent to an old PID ends a process of
# some other test.
kill_children() {
    local signal=TERM pid
    case ${1:-} in -*) signal=${1#-}; shift ;; esac
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$BASHPID" ] || continue
        kill "-$signal" "$pid" 2>/dev/null
    done
    return 0
}

# An X server started by start_xvfb carries the full path of its pid file in
# its environment (TOLVANE_XVFB): with -displayfd it writes no lock file, and
# once it is no longer our child its PID alone may name another process.

# stop_xvfb PIDFILE: ends the Xvfb started with start_xvfb PIDFILE if it
# still runs, and waits until it is gone (its display socket with it).
stop_xvfb() {
    local pid mark
    [ -f "$1" ] || return 0
    pid=$(tr -dc 0-9 <"$1")
    mark="TOLVANE_XVFB=$(realpath -m "$1")"
    if [ -n "$pid" ] && grep -qsxzF "$mark" "/proc/$pid/environ"; then
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 50); do grep -qsxzF "$mark" "/proc/$pid/environ" || break; sleep 0.1; done
    fi
    rm -f "$1"
}

# start_xvfb PIDFILE [SCREEN]: starts an Xvfb on a free display (screen
# 1280x1024x24 unless given), prints ":N"; fails when no display came.
start_xvfb() {
    local pidfile=$1 screen=${2:-1280x1024x24} dfile
    dfile=$(mktemp)
    TOLVANE_XVFB=$(realpath -m "$pidfile") \
        Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$dfile" >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 300); do [ -s "$dfile" ] && break; sleep 0.1; done
    [ -s "$dfile" ] || { rm -f "$dfile"; return 1; }
    echo ":$(cat "$dfile")"; rm -f "$dfile"
}
