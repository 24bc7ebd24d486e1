#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine through ctest.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
without_aslr "$@"

install_deps
build_all

UNIT_PREFIX="$WINE_DIR/unit"
make_prefix "$UNIT_PREFIX"
trap 'stop_wineserver "$UNIT_PREFIX"' EXIT
start_wineserver "$UNIT_PREFIX"

export TOLVANE_PREFIX="$UNIT_PREFIX"
cd "$BUILD_DIR"
rc=0
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@" || rc=$?
# A wineserver that ended the processes of its prefix says why here.
for ws_log in "$WINE_DIR"/*.wineserver.log; do
    [ -s "$ws_log" ] && { echo "== $ws_log:"; cat "$ws_log"; }
done
exit $rc
