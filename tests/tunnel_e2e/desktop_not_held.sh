#!/usr/bin/env bash
# A prefix whose desktop holder ends without holding the desktop: starting
# its wineserver says why, fails, and leaves nothing of the prefix running
# (no wineserver, no program, no pipe), in a shell with set -e (as the test
# and demo scripts run) and in one without.
set -uo pipefail
BUILD_DIR=${1:?build dir}
LIB=$(cd "$(dirname "$0")/../../scripts" && pwd)/lib.sh
. "$LIB"
W=$BUILD_DIR/e2e/desktop_not_held
PREFIX=$W/prefix
rm -rf "$W"
HOLDER=$W/build/tests/uidriver/uidriver.exe
mkdir -p "$(dirname "$HOLDER")"
trap 'stop_wineserver "$PREFIX"' EXIT

failed=0
check() {  # check WHAT CONDITION...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

for holder in quiet junk; do
  for options in "set -euo pipefail" "set +e"; do
    if [ "$holder" = quiet ]; then
        echo "== a holder that ends at once without a word; a caller with: $options"
        cp "$BUILD_DIR/skypestandin/skypestandin.exe" "$HOLDER" || { echo "FAIL: skypestandin.exe not built"; exit 1; }
    else
        echo "== a holder that is no program at all (Wine says so); a caller with: $options"
        echo "not a program" >"$HOLDER"
    fi
    make_prefix "$PREFIX" || { echo "FAIL: no Wine prefix"; exit 1; }
    BUILD_DIR=$W/build bash -c "$options; . '$LIB'; start_wineserver '$PREFIX'; echo \"returned \$?\"" \
        >"$W/out" 2>"$W/err"
    status=$?
    sed "s/^/   stderr: /" "$W/err"
    check "it says why" grep -q "^start_wineserver: no desktop held for $PREFIX: the desktop holder ended (status [0-9]*) without holding it" "$W/err"
    if [ "$options" = "set +e" ]; then
        check "it fails" grep -qx "returned 1" "$W/out"
    else
        check "the caller stops" [ "$status" -ne 0 ]
        check "nothing after it ran" [ ! -s "$W/out" ]
    fi
    check "no wineserver left" [ -z "$(wineserver_pid "$PREFIX")" ]
    check "no process of the prefix left" [ -z "$(prefix_processes "$PREFIX")" ]
    check "no pipe left" [ ! -e "$PREFIX.desktop.pipe" ]
  done
done
[ "$failed" = 0 ] && echo "PASS"
exit "$failed"
