#!/usr/bin/env bash
# Runs one Windows executable under Wine in the unit-test prefix.
# Used by ctest as the cross-compiling emulator.
. "$(dirname "$0")/lib.sh"
wine_env "${TOLVANE_PREFIX:-$WINE_DIR/unit}"
[ "${TOLVANE_KEEP_DISPLAY:-0}" = 1 ] || unset DISPLAY

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
    timeout -k 5 "${TOLVANE_TIMEOUT:-300}" wine "$@" >"$out" 2>"$err"
    rc=$?
    # Now and then, under a heavy parallel load, Wine fails before the
    # program has started: it exits at once and nothing at all is printed.
    # Every test program prints something first, so that case is safe to
    # start again; a program that ran and failed is never started twice.
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$attempt" = 1 ]; then
        echo "wine-run: wine exited with $rc before the program printed anything; starting it again" >&2
        continue
    fi
    break
done
cat "$out"
cat "$err" >&2
[ "$rc" -eq 0 ] || echo "wine-run: exit code $rc" >&2
exit "$rc"
