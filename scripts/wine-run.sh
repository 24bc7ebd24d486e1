#!/usr/bin/env bash
# Runs one Windows executable under Wine in the unit-test prefix.
# Used by ctest as the cross-compiling emulator.
. "$(dirname "$0")/lib.sh"
without_aslr "$@"
wine_env "${TOLVANE_PREFIX:-$WINE_DIR/unit}"
[ "${TOLVANE_KEEP_DISPLAY:-0}" = 1 ] || unset DISPLAY

timeout -k 5 "${TOLVANE_TIMEOUT:-300}" wine "$@"
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "wine-run: exit code $rc" >&2
    wineserver_pid "$WINEPREFIX" >/dev/null || echo "wine-run: the prefix's wineserver is not running" >&2
fi
exit "$rc"
