#!/usr/bin/env bash
# One row of the benchmark (scripts/bench.sh runs it; built and run as root).
#
#   scripts/bench-row.sh program MB   TolvaneForVNC.exe on both PCs, opened
#                                     by clicking "select" and "open" on B
#   scripts/bench-row.sh host MB      the headless test host (tunnelhost.exe):
#                                     the same engine without the dialogs
#
# Each PC is a Wine prefix whose wineserver, Skype client stand-in, copy
# (Server mode on A, Client mode on B) and Linux-side TCP ends run in a
# network namespace of its own, so both copies use the product's fixed
# ports (B listens on 127.0.0.1:5900, A connects to localhost:5900); the
# program's PCs also have an X display each, as a user's PC has.
#
# Everything the program row prints is measured outside the program, on
# what a user's program does unchanged: the bytes at the Linux TCP ends and
# the commands the program gives its Skype client stand-in (each stand-in's
# trace is read as it is written and the WRITEs stamped with the time).
# The host row also asks the host for its own tick counters and connect
# marks, which the program does not report.
#
# Prints one name=value line per figure on standard output.
# Environment: CONNECTS (default 10), ECHOES (default 100), IDLE_SECONDS (5).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROW=$1
MB=${2:-8}
CONNECTS=${CONNECTS:-10}
ECHOES=${ECHOES:-100}
IDLE_SECONDS=${IDLE_SECONDS:-5}
SIZE=$((MB * 1024 * 1024))
BENCHTOOL="python3 $ROOT/scripts/benchtool.py"

PCS_NETNS=1
[ "$ROW" = program ] && PCS_X11=1
. "$ROOT/tests/program/program_pcs.sh"
set +e
WORK=$(mktemp -d "/tmp/tolvane-bench-$ROW.XXXXXX")
log "$ROW: two PCs in network namespaces under $WORK"
pcs_init "$WORK" >&2

out() { printf '%s=%s\n' "$1" "$2"; }
calc() { python3 -c "print($1)"; }
now() { date +%s.%N; }

# The stand-in of a PC, its trace read through a pipe by the stamper: the
# trace lands in standin.trace, the WRITEs the copy gave it in writes.
stamped_standin() {
    local pc=$1 dir="$T/pc$1"
    mkfifo "$dir/standin.log"
    : >"$dir/writes"
    $BENCHTOOL stamp "$dir/standin.trace" "$dir/writes" <"$dir/standin.log" &
    PCS_PIDS+=("$!")
    pcs_start_standin "$pc" >&2
}

# Linux process of a copy: the child of the timeout that started it.
copy_pid() {
    local var
    if [ "$ROW" = program ]; then var="PROG_PID_$1"; else var="PCS_HOST_$1"; fi
    pgrep -P "${!var}" | head -n 1
}
wineserver_pid() {
    local environ pid comm
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}; pid=${pid%/environ}
        comm=$(cat "/proc/$pid/comm" 2>/dev/null)
        [ "$comm" = wineserver64 ] || [ "$comm" = wineserver ] || continue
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

# host_ask PC COMMAND WORD: a command to the host; prints its new "HOST WORD" line.
host_ask() {
    local before
    before=$(pcs_count "$1" "^HOST $3 ")
    pcs_cmd "$1" "$2"
    pcs_wait_new "$1" "^HOST $3 " "$before" 30 || fail "no $3 from $1"
    grep -a "^HOST $3 " "$T/pc$1/host.log" | tail -n 1
}
# host_status PC: the host's clock and tick count as "MS TICKS".
host_status() {
    host_ask "$1" status status | sed -n 's/.* ms=\([0-9]*\) ticks=\([0-9]*\).*/\1 \2/p'
}
# host_ticks N: both hosts' tick counters into ticks<N>_<pc>.
host_ticks() {
    [ "$ROW" = host ] || return 0
    local pc
    for pc in a b; do host_ask $pc ticks ticks | sed 's/^HOST ticks //' >"$T/ticks$1_$pc"; done
}

pcs_ports
stamped_standin a
stamped_standin b
wait_file "$T/pcb/standin.trace" 'link up' 30 || fail "the stand-ins did not link"
if [ "$ROW" = program ]; then
    prog_ini a 0 1
    prog_ini b 1 1
    prog_start a
    prog_start b
    ui_wait_text b "$ID_USERNAME" alice 60 >/dev/null || fail "B shows no contact alice"
    log "program: both copies attached; clicking \"select\" and \"open\" on B"
    drv b click "$TITLE" "$ID_BSELECT" >/dev/null
    drv b click "$TITLE" "$ID_BCONNECT" >/dev/null
    ui_wait_text b "$ID_BCONNECT" close 60 >/dev/null || fail "B's gate did not open"
    ui_wait_text a "$ID_BCONNECT" close 60 >/dev/null || fail "A's gate did not open"
else
    pcs_start_host a
    pcs_start_host b
    pcs_wait a '^HOST attach status=1' 60 || fail "host a not attached"
    pcs_wait b '^HOST attach status=1' 60 || fail "host b not attached"
    pcs_wait b '^HOST contacts n=1 selected=alice connectable=1' 60 || fail "alice not connectable for b"
    log "host: both copies attached; opening the tunnel"
    pcs_connect >&2
fi

for pc in a b; do
    eval "PID_$pc=$(copy_pid $pc)"
    eval "WS_$pc=$(wineserver_pid $pc)"
    pid_var="PID_$pc"; ws_var="WS_$pc"
    [ -n "${!pid_var}" ] && [ -n "${!ws_var}" ] || fail "no process of the copy or wineserver of $pc"
    eval "CPU0_$pc=$(cpu_seconds "${!pid_var}")"
    eval "WSCPU0_$pc=$(cpu_seconds "${!ws_var}")"
    [ "$ROW" = host ] && read -r "MS0_$pc" "TICKS0_$pc" < <(host_status $pc)
done
START=$(now)

# Connect time: a new connection each, its first byte echoed back (and the
# host's marks of that connection).
for ((i = 1; i <= CONNECTS; i++)); do
    rm -f "$T/ready" "$T/first.$i"
    ( pcs_exec a $TCPTOOL serve 5900 --echo --ready "$T/ready" --timeout 60 ) >"$T/echo.$i" 2>&1 &
    epid=$!
    wait_file "$T/ready" ready 30 || fail "echo server not ready"
    pcs_on b $TCPTOOL connect 5900 --first-byte-ms "$T/first.$i" --timeout 60 >"$T/connect.$i" 2>&1 \
        || fail "connect $i: $(cat "$T/connect.$i")"
    wait "$epid"
    if [ "$ROW" = host ]; then
        host_ask a timing timing >"$T/timing_a.$i"
        host_ask b timing timing >"$T/timing_b.$i"
    fi
done

make_data "$T/up.bin" "$SIZE"
make_data "$T/down.bin" "$SIZE"
span() { sed -n 's/.* span=\([0-9.]*\).*/\1/p' "$1"; }
host_ticks 0
log "$ROW: Client to Server, $MB MB"
T_C2S=$(now)
transfer c2s --expect "$SIZE" --out "$T/up.got" -- --send "$T/up.bin" >&2
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "Client to Server: data differs"
host_ticks 1
log "$ROW: Server to Client, $MB MB"
T_S2C=$(now)
transfer s2c --send "$T/down.bin" -- --expect "$SIZE" --out "$T/down.got" >&2
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "Server to Client: data differs"
host_ticks 2
log "$ROW: both ways at once, $MB MB each"
rm -f "$T/up.got" "$T/down.got"
T_BOTH=$(now)
transfer both --send "$T/down.bin" --expect "$SIZE" --out "$T/up.got" -- \
    --send "$T/up.bin" --expect "$SIZE" --out "$T/down.got" >&2
T_END=$(now)
[ "$(digest "$T/up.bin")" = "$(digest "$T/up.got")" ] || fail "both ways: Client to Server differs"
[ "$(digest "$T/down.bin")" = "$(digest "$T/down.got")" ] || fail "both ways: Server to Client differs"
host_ticks 3

# Echo round trip on one open connection: ECHOES small messages, one at a
# time, to an echo server behind the tunnel.
log "$ROW: $ECHOES echoes"
rm -f "$T/ready"
( pcs_exec a $BENCHTOOL echo-serve 5900 --ready "$T/ready" --timeout 120 ) >"$T/echo-serve.out" 2>&1 &
epid=$!
wait_file "$T/ready" ready 30 || fail "echo server not ready"
pcs_on b $BENCHTOOL echo-client 5900 --count "$ECHOES" --out "$T/echo.ms" --timeout 120 >&2 \
    || fail "echo round trips failed"
wait "$epid"
read -r ECHO ECHO_MAX < <($BENCHTOOL stats "$T/echo.ms")
END=$(now)

# Idle: the tunnel open, no connection, for IDLE_SECONDS.
for pc in a b; do pid_var="PID_$pc"; eval "IDLE0_$pc=$(cpu_seconds "${!pid_var}")"; done
sleep "$IDLE_SECONDS"
for pc in a b; do
    pid_var="PID_$pc"; i0="IDLE0_$pc"
    eval "IDLE_$pc=$(calc "round(100.0 * ($(cpu_seconds "${!pid_var}") - ${!i0}) / $IDLE_SECONDS, 1)")"
done

# What each sending copy's stand-in saw of its ticks (b sends Client to
# Server, a Server to Client).
seen() {   # seen NAME PC FROM TO
    $BENCHTOOL writes "$T/pc$2/writes" "$3" "$4" | sed "s/^\([a-z_]*\)=/seen_\1_$1=/"
}
seen c2s b "$T_C2S" "$T_S2C" >"$T/seen"
seen s2c a "$T_S2C" "$T_BOTH" >>"$T/seen"
seen both_c2s b "$T_BOTH" "$T_END" >>"$T/seen"
seen both_s2c a "$T_BOTH" "$T_END" >>"$T/seen"
seen_value() { sed -n "s/^$1=//p" "$T/seen"; }

if [ "$ROW" = host ]; then
    # The host counts its ticks: the rate over the whole run.
    for pc in a b; do read -r "MS1_$pc" "TICKS1_$pc" < <(host_status $pc); done
    TICK_A=$(calc "round(($TICKS1_a - $TICKS0_a) * 1000.0 / ($MS1_a - $MS0_a), 2)")
    TICK_B=$(calc "round(($TICKS1_b - $TICKS0_b) * 1000.0 / ($MS1_b - $MS0_b), 2)")
else
    # The program does not say: its ticks as its stand-in saw them while it
    # sent one way (a sends Server to Client, b Client to Server).
    TICK_A=$(seen_value seen_tick_rate_hz_s2c)
    TICK_B=$(seen_value seen_tick_rate_hz_c2s)
fi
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
cat "$T/seen"
out connect_ms "$CONNECT"
out connect_ms_max "$CONNECT_MAX"
# The floor the 20 ms tick sets on an echo round trip. Data leaves a copy
# only on that copy's tick: the message waits on the Client copy's tick and
# the echo on the Server copy's tick (a READ is sent as soon as the Skype
# client reports text, so the receiving side waits for no tick). The client
# sends after a random pause and the echo server holds each message a random
# part of a tick (taken off again), so each wait is uniform over 0 to 20 ms
# whatever the phase between the two copies' timers: their sum has a median
# of 20 ms and comes near 40 ms at most, with the stand-in hops and the
# relays costing nothing.
out echo_ms "$ECHO"
out echo_ms_max "$ECHO_MAX"
out echo_tick_floor_ms 20
out echo_tick_floor_ms_max 40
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
if [ "$ROW" = host ]; then
    $BENCHTOOL host-ticks "$T"
    $BENCHTOOL host-connects "$T" "$CONNECTS"
fi
