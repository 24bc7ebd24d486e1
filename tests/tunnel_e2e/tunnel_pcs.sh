# Two simulated PCs on one machine, for the tunnel's end-to-end tests, the
# demonstration and the benchmark. Source it after setting BUILD_DIR.
#
# PC "a" is the Server side (its host in Server mode, the stand-in user
# "alice"); PC "b" the Client side (Client mode, user "bob"). Each PC has its
# own Wine prefix, wineserver, stand-in and tunnelhost.exe (copied with its
# own TolvaneForVNC.ini into the PC's folder). The stand-ins meet on the
# loopback: a's listens on a port the system picks, b's connects to it.
#
# With PCS_DRIVER=x11 the prefixes draw on the X display of $DISPLAY (the
# caller starts the Xvfb) instead of Wine's null driver; with PCS_X11=1 each
# PC gets an Xvfb display of its own (PCS_DISPLAY_a, PCS_DISPLAY_b).
#
# With PCS_NETNS=1 (root only) each PC lives in a network namespace of its
# own, with its own 127.0.0.1, so both copies keep the product's fixed ports
# (5900, 5800). Wine creates every socket in the wineserver process, so the
# wineserver of a PC runs in its namespace (its programs and the Linux-side
# ends run there too). The stand-ins reach each other over a veth pair
# between the two namespaces (169.254.231.1 for a, .2 for b), where a relay
# in a's namespace passes the link on to its stand-in's loopback port.
#
#   pcs_init WORKDIR        folders, prefixes, wineservers, cleanup on exit
#   pcs_ports               ports: A_PORT0 A_PORT1 B_PORT0 B_PORT1
#   pcs_on PC COMMAND...    runs a Linux command in the PC's namespace
#   pcs_start_standin PC [extra stand-in options]
#   pcs_start_host PC [extra host options]
#   pcs_cmd PC COMMAND      one command line to the host
#   pcs_wait PC PATTERN [SECONDS] [FILE]   waits for a line in the host log
#   pcs_count PC PATTERN    how many host-log lines match
#   pcs_kill_standin PC
#   pcs_up                  all of it, attached, contacts connectable
#   pcs_connect             b connects, both gates open, b listens
#   transfer_rate NAME BYTES   its rate in KB/s

TUNNEL_E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$TUNNEL_E2E_DIR/../../scripts/lib.sh"
TCPTOOL="python3 $TUNNEL_E2E_DIR/tcptool.py"

PCS_PIDS=()
PCS_KEEP=${PCS_KEEP:-0}
PCS_NETNS=${PCS_NETNS:-0}
PCS_NS_a=
PCS_NS_b=
A_LINK_ADDRESS=169.254.231.1
B_LINK_ADDRESS=169.254.231.2

PCS_INTERRUPTED=

say() { printf '%s\n' "$*"; }

# fail WHAT: the test failed. Says what it waited for, then what the PCs
# left in their logs (and whether their wineservers still run); the logs stay
# in the work folder (not the Wine prefixes), and the test ends with 1.
fail() {
    say "FAIL: $*"
    PCS_KEEP=1
    pcs_report
    say "logs kept in $T"
    exit 1
}

# The last lines of every log of the simulated PCs.
pcs_report() {
    local pc entry file
    for pc in a b; do
        [ -d "$T/pc$pc" ] || continue
        if [ -d "$T/pc$pc/prefix" ] && ! wineserver_pid "$T/pc$pc/prefix" >/dev/null; then
            say "--- the wineserver of pc$pc is not running (it ends every process of the PC with it)"
        fi
        # What runs in the PC's prefix (one wineserver, the stand-in, the host...).
        local pids
        pids=$(prefix_processes "$T/pc$pc/prefix" | tr '\n' , | sed 's/,$//')
        if [ -n "$pids" ]; then
            say "--- pc$pc processes of its prefix"
            ps -o pid=,stat=,args= -p "$pids" | cut -c1-160
        fi
        for entry in host.log:25 trace.log:15 standin.log:12 standin.err:8 program.out:8 \
                     program.err:15 prefix.wineserver.log:8 prefix.desktop.log:8 ../uidriver-$pc.log:8; do
            file=$T/pc$pc/${entry%:*}
            [ -s "$file" ] || continue
            say "--- pc$pc ${entry%:*} (last lines)"
            tail -n "${entry#*:}" "$file"
        done
    done
}

# Ctrl-C (SIGINT) or SIGTERM: everything the PCs run ends, their namespaces,
# displays and work folder go, and the script ends with 130 or 143.
pcs_interrupted() {
    trap '' INT TERM
    PCS_INTERRUPTED=1
    say "interrupted: stopping the simulated PCs and removing $T" >&2
    exit "$1"
}

# free_port: a loopback port for a test's TCP ends. Not one the system picks
# (those come from the range that outgoing connections also take their
# local ports from, so another test's connection could hold it by the time
# it is bound): the next one of a counter below that range, shared by every
# test on this machine, that can be bound now.
free_port() {
    python3 - <<'PY'
import fcntl, socket
with open("/tmp/tolvane-test-ports", "a+") as counter:
    fcntl.flock(counter, fcntl.LOCK_EX)
    counter.seek(0)
    text = counter.read().strip()
    port = int(text) if text.isdigit() else 20000
    for _ in range(12000):
        port = port + 1 if port < 32000 else 20001
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", port))
            break
        except OSError:
            pass
        finally:
            probe.close()
    counter.seek(0)
    counter.truncate()
    counter.write("%d\n" % port)
print(port)
PY
}

# wait_file FILE PATTERN SECONDS: polls until a line of FILE matches.
wait_file() {
    local file=$1 pattern=$2 limit=${3:-60} i
    for ((i = 0; i < limit * 10; i++)); do
        grep -aEq -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Wine helper processes of one of our prefixes that outlived its wineserver
# (seen now and then under load): ended by their ids.
pcs_reap_prefix() {
    local pids
    pids=$(prefix_processes "$1")
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
    return 0
}

# Every process this shell started, children before their parents' parents.
pcs_descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        pcs_descendants "$child"
        echo "$child"
    done
}

pcs_cleanup() {
    local pc pid
    # A host that has already ended leaves its command pipe without a
    # reader: the "quit" below must not end the cleanup with SIGPIPE.
    trap '' PIPE INT TERM
    if [ -z "$PCS_INTERRUPTED" ]; then
        for pc in a b; do
            local fdvar="PCS_FD_$pc"
            if [ -n "${!fdvar:-}" ]; then
                echo quit >&"${!fdvar}" 2>/dev/null || true
            fi
        done
        sleep 0.5
    fi
    # Only processes that still are this shell's: the PID of one that has
    # ended may name another test's process by now.
    kill_children "${PCS_PIDS[@]}"
    for pc in a b; do
        [ -d "$T/pc$pc/prefix" ] && stop_wineserver "$T/pc$pc/prefix"
        pcs_reap_prefix "$T/pc$pc/prefix"
    done
    # Whatever else this script started (target servers, relays, the
    # timeouts around wine) ends too; the X servers by their displays.
    local rest
    rest=$(pcs_descendants $$)
    [ -n "$rest" ] && kill $rest 2>/dev/null
    for pid in "${PCS_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    for pc in a b; do
        local nsvar="PCS_NS_$pc"
        [ -n "${!nsvar}" ] && ip netns del "${!nsvar}" 2>/dev/null
    done
    for pid in "$T"/pc?/xvfb.pid "$T"/*xvfb*.pid; do stop_xvfb "$pid"; done
    rest=$(pcs_descendants $$)
    [ -n "$rest" ] && kill -KILL $rest 2>/dev/null
    if [ "$PCS_KEEP" = 1 ] && [ -z "$PCS_INTERRUPTED" ]; then
        # Only what helps to read a failure stays: logs and traces.
        rm -rf "$T"/pc?/prefix "$T"/pc?/*.exe
    else
        rm -rf "$T"
    fi
    return 0
}

pcs_on() {
    local nsvar="PCS_NS_$1"; shift
    if [ -n "${!nsvar}" ]; then
        ip netns exec "${!nsvar}" "$@"
    else
        "$@"
    fi
}

# pcs_exec PC COMMAND...: as pcs_on, replacing the (sub)shell, so that the
# pid of a background ( pcs_exec ... ) & is the command's own.
pcs_exec() {
    local nsvar="PCS_NS_$1"; shift
    if [ -n "${!nsvar}" ]; then
        exec ip netns exec "${!nsvar}" "$@"
    fi
    exec "$@"
}

# Two namespaces joined by a veth pair; nothing else is reachable from them.
pcs_make_namespaces() {
    [ "$(id -u)" = 0 ] || fail "network namespaces need root"
    local tag=$$
    PCS_NS_a=tolv_a_$tag
    PCS_NS_b=tolv_b_$tag
    ip netns add "$PCS_NS_a" || fail "cannot make a network namespace"
    ip netns add "$PCS_NS_b" || fail "cannot make a network namespace"
    ip -n "$PCS_NS_a" link set lo up
    ip -n "$PCS_NS_b" link set lo up
    ip link add "tva$tag" netns "$PCS_NS_a" type veth peer name "tvb$tag" netns "$PCS_NS_b" \
        || fail "cannot make the veth pair"
    ip -n "$PCS_NS_a" addr add "$A_LINK_ADDRESS/30" dev "tva$tag"
    ip -n "$PCS_NS_b" addr add "$B_LINK_ADDRESS/30" dev "tvb$tag"
    ip -n "$PCS_NS_a" link set "tva$tag" up
    ip -n "$PCS_NS_b" link set "tvb$tag" up
}

pcs_init() {
    T=$1
    # What an earlier run that was killed left here ends before its prefixes
    # go (a wineserver whose prefix is gone would be found again by a new
    # prefix that gets the old folder's inode).
    local pc
    for pc in a b; do
        stop_wineserver "$T/pc$pc/prefix"
        pcs_reap_prefix "$T/pc$pc/prefix"
    done
    rm -rf "$T"; mkdir -p "$T/pca" "$T/pcb"
    trap pcs_cleanup EXIT
    trap 'pcs_interrupted 130' INT
    trap 'pcs_interrupted 143' TERM
    [ "$PCS_NETNS" = 1 ] && pcs_make_namespaces
    for pc in a b; do
        if [ "${PCS_X11:-0}" = 1 ]; then
            # An X display of its own per PC (screenshots, lamp colours).
            make_prefix "$T/pc$pc/prefix" x11 || fail "no Wine prefix"
            eval "PCS_DISPLAY_$pc=$(start_xvfb "$T/pc$pc/xvfb.pid")"
        else
            make_prefix "$T/pc$pc/prefix" "${PCS_DRIVER:-null}" || fail "no Wine prefix"
        fi
        ( pcs_display "$pc"   # the prefix's desktop starts here: on the PC's display
          pcs_on "$pc" bash -c ". '$TUNNEL_E2E_DIR/../../scripts/lib.sh'; start_wineserver '$T/pc$pc/prefix'" ) \
            || fail "no desktop held for pc$pc"
        [ "${PCS_X11:-0}" = 1 ] && x11_fonts "$T/pc$pc/prefix" "${PCS_DIALOG_FONT:-}"
        cp "$BUILD_DIR/tests/tunnelhost/tunnelhost.exe" "$T/pc$pc/" || fail "tunnelhost.exe not built"
        cp "$BUILD_DIR/skypestandin/skypestandin.exe" "$T/pc$pc/" || fail "skypestandin.exe not built"
        # The program and the UI driver, for the tests of the real program.
        for exe in app/TolvaneForVNC.exe tests/uidriver/uidriver.exe; do
            [ -f "$BUILD_DIR/$exe" ] && cp "$BUILD_DIR/$exe" "$T/pc$pc/"
        done
        mkfifo "$T/pc$pc/in"
    done
}

pcs_ports() {
    if [ "$PCS_NETNS" = 1 ]; then
        A_PORT0=5900; A_PORT1=5800; B_PORT0=5900; B_PORT1=5800
        return
    fi
    A_PORT0=$(free_port); A_PORT1=$(free_port)
    B_PORT0=$(free_port); B_PORT1=$(free_port)
}

# With PCS_X11=1: the X display of PC $1 for the programs of this shell.
pcs_display() {
    local var="PCS_DISPLAY_$1"
    if [ -n "${!var:-}" ]; then export DISPLAY=${!var}; fi
    return 0
}

# Runs a Windows program of PC $1 in the background; stdout and stderr to
# the files given. Sets PCS_LAST_PID.
pcs_wine() {
    local pc=$1 out=$2 err=$3 input=$4; shift 4
    (
        wine_env "$T/pc$pc/prefix"
        pcs_display "$pc"
        [ -n "${PCS_WINEDEBUG:-}" ] && export WINEDEBUG=$PCS_WINEDEBUG
        cd "$T/pc$pc"
        pcs_exec "$pc" timeout -k 5 "${PCS_WINE_TIMEOUT:-900}" wine "$@" <"$input" >"$out" 2>"$err"
    ) &
    PCS_LAST_PID=$!
    PCS_PIDS+=("$PCS_LAST_PID")
}

pcs_start_standin() {
    local pc=$1; shift
    local dir="$T/pc$pc"
    if [ "$pc" = a ]; then
        rm -f "$dir/standin.port"
        pcs_wine a "$dir/standin.log" "$dir/standin.err" /dev/null "$dir/skypestandin.exe" \
            --user alice --contacts "${A_CONTACTS:-bob}" --listen "${A_STANDIN_PORT:-0}" \
            --port-file standin.port "$@"
        wait_file "$dir/standin.port" '[0-9]' 60 || fail "stand-in a did not listen"
        A_STANDIN_PORT=$(tr -dc '0-9' <"$dir/standin.port")
        A_LINK_HOST=127.0.0.1
        if [ -n "$PCS_NS_a" ]; then
            rm -f "$T/forward.ready"
            ( pcs_exec a $TCPTOOL forward "$A_STANDIN_PORT" --bind "$A_LINK_ADDRESS" \
                --to "127.0.0.1:$A_STANDIN_PORT" --ready "$T/forward.ready" ) >"$T/forward.log" 2>&1 &
            PCS_PIDS+=("$!")
            wait_file "$T/forward.ready" ready 30 || fail "no relay for the stand-ins' link"
            A_LINK_HOST=$A_LINK_ADDRESS
        fi
    else
        pcs_wine b "$dir/standin.log" "$dir/standin.err" /dev/null "$dir/skypestandin.exe" \
            --user bob --contacts "${B_CONTACTS:-alice}" --connect "$A_LINK_HOST:$A_STANDIN_PORT" "$@"
    fi
    eval "PCS_STANDIN_$pc=$PCS_LAST_PID"
}

pcs_kill_standin() {
    local pc=$1 var="PCS_STANDIN_$1" child
    # The wine process is the child of the timeout that started it (while
    # that timeout still is this shell's child).
    [ "$(ps -o ppid= -p "${!var}" 2>/dev/null | tr -d ' ')" = $$ ] || return 0
    for child in $(pgrep -P "${!var}"); do kill -KILL "$child" 2>/dev/null || true; done
    wait "${!var}" 2>/dev/null || true
}

# pcs_start_host PC [options]: mode from the PC's role, ports from pcs_ports.
pcs_start_host() {
    local pc=$1; shift
    local dir="$T/pc$pc" mode appmode ports
    if [ "$pc" = a ]; then
        mode=server; appmode=0
        ports=(-port0 "$A_PORT0:$A_PORT0" -port1 "$A_PORT1:$A_PORT1")
    else
        mode=client; appmode=1
        ports=(-port0 "$B_PORT0:$A_PORT0" -port1 "$B_PORT1:$A_PORT1")
    fi
    [ "$PCS_NETNS" = 1 ] && ports=()   # the product's own ports
    printf '[SYSTEM]\r\nAPPMODE=%s\r\nENABLEUSER=%s\r\nSOUNDMODE=0\r\n' \
        "$appmode" "${ENABLEUSER:-0}" >"$dir/TolvaneForVNC.ini"
    : >"$dir/host.log"
    # PCS_HOST_OPTIONS: options for both hosts.
    pcs_wine "$pc" "$dir/trace.log" "$dir/host.log" "$dir/in" "$dir/tunnelhost.exe" "${ports[@]}" \
        ${PCS_HOST_OPTIONS:-} "$@"
    eval "PCS_HOST_$pc=$PCS_LAST_PID"
    local fd
    exec {fd}>"$dir/in"
    eval "PCS_FD_$pc=$fd"
    wait_file "$dir/host.log" "^HOST ready mode=$mode" 60 || fail "host $pc did not start"
}

pcs_cmd() {
    local var="PCS_FD_$1"
    echo "$2" >&"${!var}"
}

pcs_wait() {
    local pc=$1 pattern=$2 limit=${3:-60}
    wait_file "$T/pc$pc/host.log" "$pattern" "$limit"
}

pcs_count() {
    grep -acE -- "$2" "$T/pc$1/host.log" 2>/dev/null || true
}

# pcs_wait_new PC PATTERN COUNT_BEFORE [SECONDS]: a matching line beyond the
# first COUNT_BEFORE ones.
pcs_wait_new() {
    local pc=$1 pattern=$2 before=$3 limit=${4:-60} i
    for ((i = 0; i < limit * 10; i++)); do
        [ "$(pcs_count "$pc" "$pattern")" -gt "$before" ] && return 0
        sleep 0.1
    done
    return 1
}

pcs_up() {
    pcs_ports
    pcs_start_standin a
    pcs_start_standin b
    pcs_start_host a "$@"
    pcs_start_host b
    pcs_wait a '^HOST attach status=1' 60 || fail "host a not attached"
    pcs_wait b '^HOST attach status=1' 60 || fail "host b not attached"
    pcs_wait b '^HOST contacts n=1 selected=alice connectable=1' 60 || fail "alice not connectable for b"
}

pcs_connect() {
    local opened_a opened_b
    opened_a=$(pcs_count a '^HOST gate open')
    opened_b=$(pcs_count b '^HOST gate open')
    pcs_cmd b connect
    pcs_wait_new b '^HOST gate open' "$opened_b" 60 || fail "gate of b did not open"
    pcs_wait_new a '^HOST gate open' "$opened_a" 60 || fail "gate of a did not open"
}

# sha256 of a file.
digest() { sha256sum "$1" | cut -d' ' -f1; }

make_data() { head -c "$2" /dev/urandom >"$1"; }

# pcs_holds PC: how many times the PC's copy has held a READ (its socket's
# queue full).
pcs_holds() { grep -ac "held: queue full" "$T/pc$1/trace.log" 2>/dev/null || true; }

# transfer NAME SERVER_ARGS -- CLIENT_ARGS: a target server (tcptool serve)
# on a's port 0 and a viewer (tcptool connect) on b's port 0; both must
# succeed. Their summaries are left in $T/NAME.server and $T/NAME.client.
# With HELD_BY=PC, the reading side (given --hold-until "$T/resume") is let
# go once that PC's copy has held a READ.
transfer() {
    local name=$1; shift
    local server=() client=()
    while [ "$1" != -- ]; do server+=("$1"); shift; done; shift
    client=("$@")
    rm -f "$T/ready" "$T/resume"
    local holds=0
    [ -n "${HELD_BY:-}" ] && holds=$(pcs_holds "$HELD_BY")
    ( pcs_exec a $TCPTOOL serve "$A_PORT0" --ready "$T/ready" --timeout 300 "${server[@]}" ) \
        >"$T/$name.server" 2>&1 &
    local spid=$!
    wait_file "$T/ready" ready 30 || fail "$name: target server not ready: $(cat "$T/$name.server")"
    ( pcs_exec b $TCPTOOL connect "$B_PORT0" --timeout 300 "${client[@]}" ) >"$T/$name.client" 2>&1 &
    local cpid=$!
    if [ -n "${HELD_BY:-}" ]; then
        local i
        for ((i = 0; i < 1800; i++)); do
            [ "$(pcs_holds "$HELD_BY")" -gt "$holds" ] && break
            kill -0 "$spid" 2>/dev/null && kill -0 "$cpid" 2>/dev/null || break
            sleep 0.1
        done
        [ "$(pcs_holds "$HELD_BY")" -gt "$holds" ] \
            || fail "$name: $HELD_BY never had to hold a READ (server: $(cat "$T/$name.server"); viewer: $(cat "$T/$name.client"))"
        touch "$T/resume"
    fi
    wait "$cpid" || fail "$name: viewer side: $(cat "$T/$name.client")"
    wait "$spid" || fail "$name: target side: $(cat "$T/$name.server")"
    say "$name: $(cat "$T/$name.client")"
}

# transfer_seconds NAME: the viewer side's seconds of the transfer NAME.
transfer_seconds() {
    sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$T/$1.client"
}

# transfer_rate NAME BYTES: KB/s of a transfer NAME that carried BYTES each
# way it went (a figure to print, not to test).
transfer_rate() {
    local seconds
    seconds=$(transfer_seconds "$1")
    awk -v b="$2" -v s="${seconds:-0}" 'BEGIN { if (s > 0) printf "%.1f\n", b / 1024 / s; else print "?" }'
}
