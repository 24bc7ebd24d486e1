#!/usr/bin/env bash
# Benchmark of the tunnel between two simulated PCs.
#
# Each PC is a Wine prefix whose wineserver, Skype client stand-in, tunnel
# copy (tunnelhost.exe, Server mode on A, Client mode on B) and Linux-side
# TCP end run in a network namespace of its own, so both copies use the
# product's fixed ports (B listens on 127.0.0.1:5900, A connects to
# localhost:5900). Measured in one run:
#   - the 20 ms tick rate of each copy and the design limit it gives
#     (one 10240-byte packet per tick and stream),
#   - bulk throughput Client to Server, Server to Client and both at once,
#   - connect time: a local client connects until its first byte comes back
#     from an echo server behind the tunnel (CONNECTS times), with the
#     slowest connects taken apart step by step from both copies' marks,
#   - for each direction, the ticks of the sending copy that sent no full
#     packet and why, and the ticks in which the receiving copy held a READ,
#   - CPU time and peak memory of each copy (and of its wineserver), and
#     its CPU while the tunnel is open but idle.
# Prints one name=value line per figure and, last, "bench: ok".
#
# Usage (as root): scripts/bench.sh [MB per transfer, default 8]
# Environment: CONNECTS (default 10).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/lib.sh"
MB=${1:-8}
CONNECTS=${CONNECTS:-10}
SIZE=$((MB * 1024 * 1024))

[ "$(id -u)" = 0 ] || { echo "bench: run as root (network namespaces)" >&2; exit 2; }
install_deps >&2
build_all >&2

PCS_NETNS=1
. "$ROOT/tests/tunnel_e2e/tunnel_pcs.sh"
set +e
WORK=$(mktemp -d /tmp/tolvane-bench.XXXXXX)
log "two PCs in network namespaces under $WORK"
pcs_init "$WORK" >&2
pcs_up >&2
log "both copies attached; opening the tunnel"
pcs_connect >&2

out() { printf '%s=%s\n' "$1" "$2"; }
calc() { python3 -c "print($1)"; }

# Linux process of a copy: the child of the timeout that started it.
host_pid() { local var="PCS_HOST_$1"; pgrep -P "${!var}" | head -n 1; }
wineserver_pid() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}; pid=${pid%/environ}
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wineserver64 ] || \
            [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wineserver ] || continue
        tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "WINEPREFIX=$T/pc$1/prefix" && { echo "$pid"; return; }
    done
}
cpu_seconds() {   # utime + stime of a process, in seconds
    python3 - "$1" <<'PY'
import os, sys
fields = open("/proc/%s/stat" % sys.argv[1]).read().rsplit(")", 1)[1].split()
print((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"))
PY
}
peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }

# ask PC COMMAND WORD: sends a command, prints the copy's new "HOST WORD" line.
ask() {
    local before
    before=$(pcs_count "$1" "^HOST $3 ")
    pcs_cmd "$1" "$2"
    pcs_wait_new "$1" "^HOST $3 " "$before" 30 || fail "no $3 from $1"
    grep -a "^HOST $3 " "$T/pc$1/host.log" | tail -n 1
}
# ticks PC: the copy's tick counters as "name=value ..." text.
ticks() { ask "$1" ticks ticks | sed 's/^HOST ticks //'; }

# status PC: asks the copy for its counters; sets S_MS and S_TICKS.
status() {
    local before
    before=$(pcs_count "$1" '^HOST status ')
    pcs_cmd "$1" status
    pcs_wait_new "$1" '^HOST status ' "$before" 30 || fail "no status from $1"
    local line
    line=$(grep -a '^HOST status ' "$T/pc$1/host.log" | tail -n 1)
    S_MS=$(sed -n 's/.* ms=\([0-9]*\).*/\1/p' <<<"$line")
    S_TICKS=$(sed -n 's/.* ticks=\([0-9]*\).*/\1/p' <<<"$line")
}

for pc in a b; do
    eval "PID_$pc=$(host_pid $pc)"
    eval "WS_$pc=$(wineserver_pid $pc)"
    pid_var="PID_$pc"; ws_var="WS_$pc"
    eval "CPU0_$pc=$(cpu_seconds "${!pid_var}")"
    eval "WSCPU0_$pc=$(cpu_seconds "${!ws_var}")"
    status "$pc"
    eval "MS0_$pc=$S_MS TICKS0_$pc=$S_TICKS"
done
START=$(date +%s.%N)

# Connect time: a new connection each, first byte echoed; then both copies'
# marks of that connection.
for ((i = 1; i <= CONNECTS; i++)); do
    rm -f "$T/ready" "$T/first.$i"
    ( pcs_exec a $TCPTOOL serve 5900 --echo --ready "$T/ready" --timeout 60 ) >"$T/echo.$i" 2>&1 &
    epid=$!
    wait_file "$T/ready" ready 30 || fail "echo server not ready"
    pcs_on b $TCPTOOL connect 5900 --first-byte-ms "$T/first.$i" --timeout 60 >"$T/connect.$i" 2>&1 \
        || fail "connect $i: $(cat "$T/connect.$i")"
    wait "$epid"
    ask a timing timing >"$T/timing_a.$i"
    ask b timing timing >"$T/timing_b.$i"
done

make_data "$T/up.bin" "$SIZE"
make_data "$T/down.bin" "$SIZE"
span() { sed -n 's/.* span=\([0-9.]*\).*/\1/p' "$1"; }
for pc in a b; do ticks $pc >"$T/ticks0_$pc"; done
log "Client to Server, $MB MB"
transfer c2s --expect "$SIZE" --out "$T/up.got" -- --send "$T/up.bin" >&2
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "Client to Server: data differs"
for pc in a b; do ticks $pc >"$T/ticks1_$pc"; done
log "Server to Client, $MB MB"
transfer s2c --send "$T/down.bin" -- --expect "$SIZE" --out "$T/down.got" >&2
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "Server to Client: data differs"
for pc in a b; do ticks $pc >"$T/ticks2_$pc"; done
log "both ways at once, $MB MB each"
rm -f "$T/up.got" "$T/down.got"
transfer both --send "$T/down.bin" --expect "$SIZE" --out "$T/up.got" -- \
    --send "$T/up.bin" --expect "$SIZE" --out "$T/down.got" >&2
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "both ways: Client to Server differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "both ways: Server to Client differs"

for pc in a b; do ticks $pc >"$T/ticks3_$pc"; done
END=$(date +%s.%N)

# Idle: the tunnel open, no connection, for IDLE_SECONDS.
IDLE_SECONDS=${IDLE_SECONDS:-5}
for pc in a b; do pid_var="PID_$pc"; eval "IDLE0_$pc=$(cpu_seconds "${!pid_var}")"; done
sleep "$IDLE_SECONDS"
for pc in a b; do
    pid_var="PID_$pc"; i0="IDLE0_$pc"
    eval "IDLE_$pc=$(calc "round(100.0 * ($(cpu_seconds "${!pid_var}") - ${!i0}) / $IDLE_SECONDS, 1)")"
done
for pc in a b; do
    status "$pc"
    eval "MS1_$pc=$S_MS TICKS1_$pc=$S_TICKS"
done

TICK_A=$(calc "round(($TICKS1_a - $TICKS0_a) * 1000.0 / ($MS1_a - $MS0_a), 2)")
TICK_B=$(calc "round(($TICKS1_b - $TICKS0_b) * 1000.0 / ($MS1_b - $MS0_b), 2)")
TICK=$(calc "round(($TICK_A + $TICK_B) / 2, 2)")
LIMIT=$(calc "round(10240 * $TICK)")
C2S=$(calc "round($SIZE / $(span "$T/c2s.server"))")
S2C=$(calc "round($SIZE / $(span "$T/s2c.client"))")
BOTH_C2S=$(calc "round($SIZE / $(span "$T/both.server"))")
BOTH_S2C=$(calc "round($SIZE / $(span "$T/both.client"))")
CONNECT=$(cat "$T"/first.* | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
CONNECT_MAX=$(cat "$T"/first.* | sort -n | tail -n 1)
WALL=$(calc "round($END - $START, 2)")

out bytes_per_transfer "$SIZE"
out tick_rate_a_hz "$TICK_A"
out tick_rate_b_hz "$TICK_B"
out tick_rate_hz "$TICK"
out design_limit_Bps "$LIMIT"
out c2s_Bps "$C2S"
out s2c_Bps "$S2C"
out both_c2s_Bps "$BOTH_C2S"
out both_s2c_Bps "$BOTH_S2C"
out ratio_c2s "$(calc "round($C2S / $LIMIT, 3)")"
out ratio_s2c "$(calc "round($S2C / $LIMIT, 3)")"
out ratio_both_c2s "$(calc "round($BOTH_C2S / $LIMIT, 3)")"
out ratio_both_s2c "$(calc "round($BOTH_S2C / $LIMIT, 3)")"
out connect_ms "$CONNECT"
out connect_ms_max "$CONNECT_MAX"
out measured_seconds "$WALL"
for pc in a b; do
    pid_var="PID_$pc"; ws_var="WS_$pc"; c0="CPU0_$pc"; w0="WSCPU0_$pc"
    side=$([ $pc = a ] && echo server || echo client)
    cpu=$(calc "round($(cpu_seconds "${!pid_var}") - ${!c0}, 2)")
    wscpu=$(calc "round($(cpu_seconds "${!ws_var}") - ${!w0}, 2)")
    out "${side}_cpu_s" "$cpu"
    out "${side}_cpu_percent" "$(calc "round(100.0 * $cpu / $WALL, 1)")"
    idle_var="IDLE_$pc"
    out "${side}_idle_cpu_percent" "${!idle_var}"
    out "${side}_peak_kb" "$(peak_kb "${!pid_var}")"
    out "${side}_wineserver_cpu_s" "$wscpu"
done

# Lost ticks per direction: the sending copy's ticks between two counter
# snapshots (phase FROM to TO), and the receiving copy's held READs.
python3 - "$T" <<'PY'
import sys
T = sys.argv[1]
def read(name):
    return {k: int(v) for k, v in (w.split("=") for w in open("%s/%s" % (T, name)).read().split())}
def delta(pc, a, b):
    x, y = read("ticks%d_%s" % (a, pc)), read("ticks%d_%s" % (b, pc))
    return {k: y[k] - x[k] for k in x}
phases = [("c2s", 0, 1, ["b"], ["a"]), ("s2c", 1, 2, ["a"], ["b"]), ("both_c2s", 2, 3, ["b"], ["a"]),
          ("both_s2c", 2, 3, ["a"], ["b"])]
for name, a, b, senders, receivers in phases:
    s = delta(senders[0], a, b)
    r = delta(receivers[0], a, b)
    print("ticks_%s=%d" % (name, s["stream"]))
    print("ticks_%s_full=%d" % (name, s["full"]))
    # Share of the sender's ticks (while its connection lived) that carried
    # a full packet: the ratios above also fall when a loaded machine makes
    # the ticks themselves come late, this one only when ticks are lost.
    print("tick_use_%s=%.3f" % (name, float(s["full"]) / max(1, s["stream"])))
    # A tick that found no all-clear is lost unless it was made up when the
    # all-clear came.
    print("lost_%s_no_all_clear=%d" % (name, s["no_all_clear"] - s["caught_up"]))
    print("made_up_%s_at_all_clear=%d" % (name, s["caught_up"]))
    print("lost_%s_queue_empty=%d" % (name, s["queue_empty"]))
    print("lost_%s_short_packet=%d" % (name, s["partial"]))
    print("lost_%s_control=%d" % (name, s["control"]))
    print("lost_%s_other=%d" % (name, s["other"]))
    print("lost_%s_read_held_by_receiver=%d" % (name, r["read_held"]))
PY

# Where the slowest connects' time went (milliseconds from the viewer's
# accept on the Client copy b to each step; hop = stand-in to stand-in,
# including the READ that takes the text).
python3 - "$T" "$CONNECTS" <<'PY'
import sys
T, n = sys.argv[1], int(sys.argv[2])
def marks(path):
    words = open(path).read().split()[2:]
    return {k: float(v) for k, v in (w.split("=") for w in words)}
rows = []
for i in range(1, n + 1):
    try:
        a, b = marks("%s/timing_a.%d" % (T, i)), marks("%s/timing_b.%d" % (T, i))
        first = float(open("%s/first.%d" % (T, i)).read())
    except (OSError, ValueError):
        continue
    steps = [
        ("accept_to_request_written", b["begun"], b["request_written"]),
        ("request_hop", b["request_written"], a["begun"]),
        ("target_connect", a["begun"], a["connected"]),
        ("reply_written", a["connected"], a["reply_written"]),
        ("reply_hop", a["reply_written"], b["reply_read"]),
        ("relay_start", b["reply_read"], b["relaying"]),
        ("first_byte_written", max(b["relaying"], b["first_to_peer"]), b["first_written"]),
        ("first_byte_hop_to_target", b["first_written"], a["first_from_peer"]),
        ("echo_written", a["first_from_peer"], a["first_written"]),
        ("echo_hop_to_viewer", a["first_written"], b["first_from_peer"]),
    ]
    setup = b["relaying"] - b["begun"]
    hops = (a["begun"] - b["request_written"]) + (b["reply_read"] - a["reply_written"])
    rows.append((first, i, setup, hops, steps))
setups = sorted(r[2] for r in rows)
overheads = sorted(r[2] - r[3] for r in rows)
if rows:
    print("connect_setup_ms=%.1f" % setups[(len(setups) - 1) // 2])
    print("connect_setup_ms_max=%.1f" % setups[-1])
    print("connect_setup_beyond_two_hops_ms=%.1f" % overheads[(len(overheads) - 1) // 2])
    print("connect_setup_beyond_two_hops_ms_max=%.1f" % overheads[-1])
for first, i, setup, hops, steps in sorted(rows, reverse=True)[:3]:
    parts = " ".join("%s=%.1f" % (name, y - x) for name, x, y in steps)
    print("slow_connect_%d=first_byte=%.1f setup=%.1f two_hops=%.1f %s" % (i, first, setup, hops, parts))
PY
echo "bench: ok"
