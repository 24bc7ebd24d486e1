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
#     from an echo server behind the tunnel,
#   - CPU time and peak memory of each copy (and of its wineserver).
# Prints one name=value line per figure and, last, "bench: ok".
#
# Usage (as root): scripts/bench.sh [MB per transfer, default 8]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/lib.sh"
MB=${1:-8}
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

# Connect time, three times: a new connection each, first byte echoed.
for i in 1 2 3; do
    rm -f "$T/ready" "$T/first.$i"
    ( pcs_exec a $TCPTOOL serve 5900 --echo --ready "$T/ready" --timeout 60 ) >"$T/echo.$i" 2>&1 &
    epid=$!
    wait_file "$T/ready" ready 30 || fail "echo server not ready"
    pcs_on b $TCPTOOL connect 5900 --first-byte-ms "$T/first.$i" --timeout 60 >"$T/connect.$i" 2>&1 \
        || fail "connect $i: $(cat "$T/connect.$i")"
    wait "$epid"
done

make_data "$T/up.bin" "$SIZE"
make_data "$T/down.bin" "$SIZE"
span() { sed -n 's/.* span=\([0-9.]*\).*/\1/p' "$1"; }
log "Client to Server, $MB MB"
transfer c2s --expect "$SIZE" --out "$T/up.got" -- --send "$T/up.bin" >&2
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "Client to Server: data differs"
log "Server to Client, $MB MB"
transfer s2c --send "$T/down.bin" -- --expect "$SIZE" --out "$T/down.got" >&2
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "Server to Client: data differs"
log "both ways at once, $MB MB each"
rm -f "$T/up.got" "$T/down.got"
transfer both --send "$T/down.bin" --expect "$SIZE" --out "$T/up.got" -- \
    --send "$T/up.bin" --expect "$SIZE" --out "$T/down.got" >&2
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "both ways: Client to Server differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "both ways: Server to Client differs"

END=$(date +%s.%N)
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
CONNECT=$(cat "$T/first.1" "$T/first.2" "$T/first.3" | sort -n | sed -n 2p)
CONNECT_MAX=$(cat "$T/first.1" "$T/first.2" "$T/first.3" | sort -n | tail -n 1)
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
    out "${side}_peak_kb" "$(peak_kb "${!pid_var}")"
    out "${side}_wineserver_cpu_s" "$wscpu"
done
echo "bench: ok"
