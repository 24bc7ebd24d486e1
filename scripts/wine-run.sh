#!/usr/bin/env bash
# Runs one Windows executable under Wine in the unit-test prefix.
# Used by ctest as the cross-compiling emulator.
. "$(dirname "$0")/lib.sh"
wine_env "${TOLVANE_PREFIX:-$WINE_DIR/unit}"
[ "${TOLVANE_KEEP_DISPLAY:-0}" = 1 ] || unset DISPLAY
exec timeout -k 5 "${TOLVANE_TIMEOUT:-300}" wine "$@"
