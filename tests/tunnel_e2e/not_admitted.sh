#!/usr/bin/env bash
# The Server side admits only its selected contact (ENABLEUSER 0): a stream
# from another contact is refused, and the Client side is left with nothing
# listening.
set -uo pipefail
BUILD_DIR=${1:?build dir}
. "$(dirname "$0")/tunnel_pcs.sh"
pcs_init "$BUILD_DIR/e2e/tunnel_not_admitted"
A_CONTACTS=carol,bob
pcs_up -select carol
pcs_wait a '^HOST contacts n=2 selected=carol' 30 || fail "a did not select carol"

pcs_cmd b connect
pcs_wait b '^HOST gate open' 60 || fail "b never saw the stream"
pcs_wait b '^HOST gate closed' 60 || fail "the refused stream stayed on b"
grep -aq '<-(0): ALTER APPLICATION TolvaneForVnc2000 DISCONNECT bob:' "$T/pca/trace.log" \
    || fail "a did not refuse the stream"
[ "$(pcs_count a '^HOST (gate open|streams app0=[1-9]|streams app0=0 app1=[1-9])')" = 0 ] \
    || fail "a made a stream for bob"

$TCPTOOL connect "$B_PORT0" --timeout 10 >"$T/viewer.out" 2>&1
[ $? = 2 ] || fail "b still listens: $(cat "$T/viewer.out")"
say "PASS"
