# Two (or more) simulated PCs on this machine, one Wine prefix each, with
# the Skype client stand-in on each. Source it from an end-to-end test:
#
#   . tests/e2e/pcs.sh
#   pcs_init "$BUILD_DIR" mytest          # work folder $BUILD_DIR/e2e/mytest, cleanup on exit
#   pc_make alice; pc_make bob            # a prefix and a wineserver per PC
#   start_standin bob --user bob --contacts alice --listen 0
#   port=$(standin_port bob)
#   start_standin alice --user alice --contacts bob --connect 127.0.0.1:$port
#   pc_start alice probe "$BUILD_DIR/tests/e2e/a2aprobe.exe" "$(winpath "$script")"
#   pc_wait alice probe 120               # exit code of that process
#   wait_for_line "$(pc_log alice standin)" "link up" 30
#
# Every wine call runs under timeout; pcs_cleanup (run on exit) ends the
# processes it started, by their ids, and stops the wineservers.

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

PCS_DIR=
PCS_NAMES=()
declare -A PCS_PIDS=()

pcs_init() {
    BUILD_DIR=$1
    PCS_DIR="$1/e2e/$2"
    rm -rf "$PCS_DIR"
    mkdir -p "$PCS_DIR"
    trap pcs_cleanup EXIT
}

# The Windows form of a path of this machine (Wine's Z: drive is its root).
winpath() { printf 'Z:%s' "$1"; }

pc_prefix() { printf '%s/%s/prefix' "$PCS_DIR" "$1"; }
pc_log() { printf '%s/%s/%s.log' "$PCS_DIR" "$1" "$2"; }

pc_make() {
    local name=$1
    mkdir -p "$PCS_DIR/$name"
    make_prefix "$(pc_prefix "$name")" || return 1
    start_wineserver "$(pc_prefix "$name")" </dev/null >/dev/null || return 1
    PCS_NAMES+=("$name")
}

# pc_start PC TAG EXE ARGS...: runs EXE in PC's prefix in the background,
# output in $(pc_log PC TAG).
pc_start() {
    local name=$1 tag=$2
    shift 2
    (
        wine_env "$(pc_prefix "$name")"
        unset DISPLAY
        exec timeout -k 5 "${PCS_TIMEOUT:-300}" wine "$@" </dev/null >"$(pc_log "$name" "$tag")" 2>&1
    ) &
    PCS_PIDS["$name/$tag"]=$!
}

# pc_wait PC TAG SECONDS: waits for that process; prints nothing, returns its exit code.
pc_wait() {
    local pid=${PCS_PIDS["$1/$2"]} deadline=$((SECONDS + $3))
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then echo "timeout waiting for $1/$2" >&2; return 124; fi
        sleep 0.1
    done
    wait "$pid"
}

# pc_stop PC TAG: ends that process (by its id).
pc_stop() {
    local pid=${PCS_PIDS["$1/$2"]:-}
    kill_children "$pid"
    [ -n "$pid" ] && wait "$pid" 2>/dev/null
    unset 'PCS_PIDS[$1/$2]'
    return 0
}

# wait_for_line FILE TEXT SECONDS: waits until FILE has a line containing TEXT.
wait_for_line() {
    local deadline=$((SECONDS + $3))
    until [ -f "$1" ] && grep -qF -- "$2" "$1"; do
        if [ $SECONDS -ge $deadline ]; then echo "timeout waiting for '$2' in $1" >&2; return 1; fi
        sleep 0.1
    done
}

# start_standin PC ARGS...: the stand-in of that PC (log: $(pc_log PC standin)).
start_standin() {
    local name=$1
    shift
    pc_start "$name" standin "$BUILD_DIR/skypestandin/skypestandin.exe" "$@"
    wait_for_line "$(pc_log "$name" standin)" " ready " 60
}

# standin_port PC: the port the stand-in of PC listens on.
standin_port() {
    local log
    log=$(pc_log "$1" standin)
    wait_for_line "$log" "listening on 127.0.0.1:" 30 || return 1
    sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -1
}

pcs_cleanup() {
    local key
    # Only those still running: the PID of one that has ended may name
    # another test's process by now.
    kill_children "${PCS_PIDS[@]}"
    for key in "${!PCS_PIDS[@]}"; do
        wait "${PCS_PIDS[$key]}" 2>/dev/null
    done
    PCS_PIDS=()
    local name
    for name in "${PCS_NAMES[@]}"; do
        stop_wineserver "$(pc_prefix "$name")" </dev/null >/dev/null 2>&1
    done
    PCS_NAMES=()
}
