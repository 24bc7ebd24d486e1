#!/usr/bin/env bash
# Ctrl-C (SIGINT) or SIGTERM to the simulated PCs' harness while both PCs
# run (namespaces, X displays, stand-ins linked, the program on each PC) and
# the harness waits on a window: it ends at once with 130 / 143 and one line
# saying it was interrupted, and leaves no process, namespace, X display or
# work folder behind. A harness that ends by itself (a test that passed)
# leaves nothing behind either.
#
#   interrupted.sh BUILD_DIR                   the test
#   interrupted.sh BUILD_DIR --pcs WORK [end]  the harness that is interrupted
#                                              (or that ends once both PCs run)
set -uo pipefail
BUILD_DIR=${1:?build dir}
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${2:-}" = --pcs ]; then
    PCS_NETNS=1 PCS_X11=1
    . "$HERE/program_pcs.sh"
    pcs_init "$3"
    prog_up
    {
        echo "ns $PCS_NS_a"; echo "ns $PCS_NS_b"
        for pc in a b; do
            display=PCS_DISPLAY_$pc
            echo "display ${!display} $(cat "$T/pc$pc/xvfb.pid")"
            echo "pid $(wineserver_pid "$T/pc$pc/prefix")"
        done
    } >"$3.state"
    echo up >>"$3.state"
    [ "${4:-}" = end ] && exit 0
    # A test waiting on a window that does not come.
    drv b wait-window "no such window" 600000
    echo "the wait ended"
    exit 3
fi

. "$HERE/../../scripts/lib.sh"
fail() { echo "FAIL: $*"; exit 1; }

# running PID: the process runs (a zombie does not count: this container's
# init does not reap the processes it inherits).
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ "${state#Z}" = "$state" ]
}

# The processes of both PCs' Wine prefixes in the work folder $1.
pcs_processes() { prefix_processes "$1/pca/prefix"; prefix_processes "$1/pcb/prefix"; }

# interrupt SIGNAL STATUS: the harness gets SIGNAL and ends with STATUS;
# SIGNAL "end": the harness ends by itself with STATUS.
interrupt() {
    local signal=$1 status=$2
    local work=$BUILD_DIR/e2e/program_interrupted_$signal
    rm -rf "$work" "$work.state" "$work.out"
    # The harness in a session of its own, as in a terminal: the signal goes
    # to its whole process group, as Ctrl-C does. SIGINT is let through even
    # where this script was started in the background (which ignores it).
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' bash "$0" "$BUILD_DIR" --pcs "$work" "$signal" >"$work.out" 2>&1 &
    local harness=$!
    for _ in $(seq 1 1800); do
        grep -qx up "$work.state" 2>/dev/null && break
        kill -0 "$harness" 2>/dev/null || break
        sleep 0.1
    done
    grep -qx up "$work.state" 2>/dev/null || { cat "$work.out"; fail "$signal: the PCs did not come up"; }
    if [ "$signal" != end ]; then
        [ -n "$(pcs_processes "$work")" ] || fail "$signal: no process of the PCs found"
        kill "-$signal" -- "-$harness"
    fi
    local rc=
    for _ in $(seq 1 600); do
        kill -0 "$harness" 2>/dev/null || { wait "$harness"; rc=$?; break; }
        sleep 0.1
    done
    [ -n "$rc" ] || { kill -KILL -- "-$harness"; cat "$work.out"; fail "$signal: the harness did not end"; }
    [ "$rc" = "$status" ] || { cat "$work.out"; fail "$signal: exit status $rc, expected $status"; }
    local said=1
    [ "$signal" = end ] && said=0
    [ "$(grep -c "^interrupted: " "$work.out")" = "$said" ] \
        || { cat "$work.out"; fail "$signal: $said lines expected saying it was interrupted"; }
    grep -q "FAIL\|logs kept\|the wait ended" "$work.out" && { cat "$work.out"; fail "$signal: reported as more than an interruption"; }

    local left
    left=$(ps -o pid=,stat= -s "$harness" | awk '$2 !~ /^Z/ { print $1 }')
    [ -z "$left" ] || fail "$signal: processes of the harness remain: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
    left=$(pcs_processes "$work")
    [ -z "$left" ] || fail "$signal: Wine processes remain: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)")"
    local kind value server
    while read -r kind value server; do
        case $kind in
            ns) ip netns list | grep -qw "$value" && fail "$signal: the namespace $value remains" ;;
            display) running "$server" && fail "$signal: the X server of $value remains" ;;
            pid) running "$value" && fail "$signal: process $value remains: $(ps -o args= -p "$value")" ;;
        esac
    done < <(grep -v '^up$' "$work.state")
    [ -e "$work" ] && fail "$signal: the work folder remains: $(ls "$work")"
    echo "ok: $signal: the harness ended with $rc, nothing left"
    rm -f "$work.state" "$work.out"
}

interrupt INT 130
interrupt TERM 143
interrupt end 0
echo PASS
