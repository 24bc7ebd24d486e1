#!/usr/bin/env bash
# A simulated PC keeps its desktop while none of its programs runs, as a real
# PC's session does. Wine closes a desktop a second after its last program
# has ended; a program starting in that moment could be left on the closed
# desktop, where no program started later sees its windows (a stand-in that
# never hears the host's discover).
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_desktop_kept"

# The process ids of a's desktop (Wine's explorer for it).
desktop_of_a() {
    local pid
    for pid in $(prefix_processes "$T/pca/prefix"); do
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'explorer\.exe /desktop' && echo "$pid"
    done
    return 0
}

( wine_env "$T/pca/prefix"; cd "$T/pca"
  pcs_exec a timeout 60 wine uidriver.exe menu-shown </dev/null ) >"$T/program.out" 2>&1 \
    || fail "a program of a did not run: $(cat "$T/program.out")"
desktop=$(desktop_of_a)
[ -n "$desktop" ] || fail "a has no desktop"
# Three times Wine's delay before it closes a desktop without programs.
for ((i = 0; i < 30; i++)); do
    [ "$(desktop_of_a)" = "$desktop" ] || fail "the desktop of a closed after its last program ended"
    sleep 0.1
done
say "PASS"
