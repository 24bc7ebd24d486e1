#!/usr/bin/env bash
# Benchmark of the tunnel between two simulated PCs, on the program a user
# runs (TolvaneForVNC.exe) and, as a second row, on the headless test host
# that runs the same engine without the dialogs, so that what the program
# loses can be told from what the engine loses.
#
# Each row (scripts/bench-row.sh) makes two PCs in network namespaces, opens
# the tunnel and measures in one run:
#   - the 20 ms tick rate of each copy and the design limit it gives (one
#     10240-byte packet per tick and stream),
#   - bulk throughput Client to Server, Server to Client and both at once,
#     and their ratios to that limit,
#   - for each direction the sending copy's ticks as its Skype client
#     stand-in saw them: WRITEs, full ones, lost ticks (seen_*),
#   - connect time: a local client connects until its first byte comes back
#     from an echo server behind the tunnel (CONNECTS times),
#   - echo round trip on an open connection (ECHOES small messages, one at
#     a time), median and maximum, beside the floor the 20 ms tick sets,
#   - CPU time and peak memory of each copy (and of its wineserver), and its
#     CPU while the tunnel is open but idle;
# the host row also its own tick counters: why the ticks that sent no full
# packet did not, and the slowest connects step by step.
# Prints one row.name=value line per figure ("program." and "host.") and,
# last, "bench: ok".
#
# Usage (as root): scripts/bench.sh [MB per transfer, default 8]
# Environment: ROWS (default "program host"), CONNECTS (10), ECHOES (100),
# IDLE_SECONDS (5).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/lib.sh"
without_aslr "$@"
MB=${1:-8}

[ "$(id -u)" = 0 ] || { echo "bench: run as root (network namespaces)" >&2; exit 2; }
install_deps >&2
build_all >&2

for row in ${ROWS:-program host}; do
    case $row in program | host) ;; *) echo "bench: no row $row" >&2; exit 2 ;; esac
    rc=0
    "$ROOT/scripts/bench-row.sh" "$row" "$MB" >"$BUILD_DIR/bench-$row.out" || rc=$?
    # 130 / 143: Ctrl-C or SIGTERM; the row has said so and cleaned up.
    case $rc in 0) ;; 130 | 143) exit $rc ;;
        *) cat "$BUILD_DIR/bench-$row.out"; echo "bench: the $row row failed" >&2; exit 1 ;; esac
    sed "s/^/$row./" "$BUILD_DIR/bench-$row.out"
done
echo "bench: ok"
