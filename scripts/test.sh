#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine through ctest.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_deps
build_all

UNIT_PREFIX="$WINE_DIR/unit"
make_prefix "$UNIT_PREFIX"
start_wineserver "$UNIT_PREFIX"
trap 'stop_wineserver "$UNIT_PREFIX"' EXIT

export TOLVANE_PREFIX="$UNIT_PREFIX"
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"
