#!/usr/bin/env bash
# The address the FTP rewrite announces, on a PC whose address is known: a
# network namespace of its own with one interface, LOCAL_ADDRESS, and a
# default route through it. The unit tests elsewhere compare with whatever
# route the machine has, and with none at all the program rightly writes
# zeros; here a zero or a wrong octet order always fails.
#
# Wine makes every socket in the wineserver, so the wineserver of this
# test's own prefix runs in the namespace as well.
#
#   local_address_netns.sh TUNNEL_TESTS_EXE RELAY_TESTS_EXE
set -u
TUNNEL_TESTS=$1
RELAY_TESTS=$2
LIB="$(cd "$(dirname "$0")/../../scripts" && pwd)/lib.sh"
. "$LIB"
LOCAL_ADDRESS=10.73.5.201
GATEWAY=10.73.5.1

[ "$(id -u)" = 0 ] || { echo "FAIL: a network namespace needs root"; exit 1; }
mkdir -p "$WINE_DIR"
PREFIX=$(mktemp -d "$WINE_DIR/localaddress.XXXXXX") || exit 1
trap 'stop_wineserver "$PREFIX"; rm -rf "$PREFIX"' EXIT
make_prefix "$PREFIX" || { echo "FAIL: no Wine prefix"; exit 1; }

unshare -n bash -s "$LIB" "$PREFIX" "$TUNNEL_TESTS" "$RELAY_TESTS" "$LOCAL_ADDRESS" "$GATEWAY" <<'INNER'
set -u
. "$1"
PREFIX=$2 TUNNEL_TESTS=$3 RELAY_TESTS=$4 LOCAL_ADDRESS=$5 GATEWAY=$6
ip link set lo up
ip link add tvaddr0 type veth peer name tvaddr1 || { echo "FAIL: no veth pair"; exit 1; }
ip addr add "$LOCAL_ADDRESS/24" dev tvaddr0
ip link set tvaddr0 up
ip link set tvaddr1 up
ip route add default via "$GATEWAY" dev tvaddr0 || { echo "FAIL: no default route"; exit 1; }
start_wineserver "$PREFIX" || { echo "FAIL: no desktop for the prefix"; exit 1; }
wine_env "$PREFIX"
unset DISPLAY
export TOLVANE_LOCAL_ADDRESS=$LOCAL_ADDRESS
# run EXE FILTER: the tests FILTER selects pass, and there are some.
run() {
    local out
    out=$(timeout -k 5 300 wine "$1" --gtest_filter="$2" </dev/null 2>&1)
    local status=$?
    printf '%s\n' "$out"
    [ "$status" = 0 ] && grep -q '^\[  PASSED  \] [1-9]' <<<"$out"
}
rc=0
run "$TUNNEL_TESTS" 'FtpRewriteTest.*' || rc=1
run "$RELAY_TESTS" 'RelayLocalAddress.*' || rc=1
stop_wineserver "$PREFIX"
exit $rc
INNER
