#!/usr/bin/env bash
# prefix.sh setup|cleanup DIR: the Wine prefix of the Skype link tests.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"
case "$1" in
  setup)
    make_prefix "$2"
    # What it starts writes to files of its own, so nothing keeps ctest's
    # output pipe open; a failure to hold the desktop is said on stderr.
    start_wineserver "$2" </dev/null >/dev/null
    ;;
  cleanup)
    stop_wineserver "$2" </dev/null >/dev/null 2>&1
    ;;
esac
