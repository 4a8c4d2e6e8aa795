#!/usr/bin/env bash
# Runs one interoperability script of the npm BACnet client against the server library's test host,
# inside a network namespace of its own so that nothing leaves the machine:
#
#   run_interop.sh <test host binary> <script.js> [--capture]
#
# In the namespace the loopback interface is up and also carries 127.0.0.2 (the server's address; the
# scripts request from 127.0.0.3). With --capture the exchange is recorded on lo and decoded with tshark,
# and the run fails when the dissector reports a malformed packet or an expert error.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
host=${1:?test host binary}
script=${2:?interop script}
capture=${3:-}

if [ "${TESSOVANE_IN_NETNS:-}" != 1 ]; then
  export TESSOVANE_IN_NETNS=1
  exec unshare -n "$BASH" "${BASH_SOURCE[0]}" "$@"
fi

ip link set lo up
ip addr add 127.0.0.2/8 dev lo

if [ ! -d "$here/node_modules/node-bacnet" ]; then
  echo "run_interop: the npm peer is not installed; run scripts/setup.sh (npm ci in tests/peers)" >&2
  exit 1
fi

if [ "$capture" != --capture ]; then
  exec node "$here/$script" "$host"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dumpcap -q -i lo -f "udp port 47808" -w "$work/exchange.pcapng" 2>"$work/dumpcap.log" &
dumper=$!
# dumpcap says when it captures; wait for that (bounded) so no frame of the exchange is missed.
for _ in $(seq 50); do
  grep -q "File:" "$work/dumpcap.log" 2>/dev/null && break
  sleep 0.1
done
status=0
node "$here/$script" "$host" || status=$?
sleep 0.3
kill -INT "$dumper" 2>/dev/null || true
wait "$dumper" 2>/dev/null || true

tshark -r "$work/exchange.pcapng" -V >"$work/decoded.txt" 2>&1 || true
frames=$(grep -c "^Frame [0-9]" "$work/decoded.txt" || true)
bacapp=$(grep -c "^Building Automation and Control Network APDU" "$work/decoded.txt" || true)
echo "tshark: $frames frames captured, $bacapp BACnet APDUs decoded"
if grep -E "Malformed|\[Expert Info \((Error|Warning)" "$work/decoded.txt"; then
  echo "tshark reports malformed packets or expert errors in the exchange" >&2
  status=1
fi
if [ "${frames:-0}" -lt 10 ] || [ "${bacapp:-0}" -lt 10 ]; then
  echo "tshark: too few BACnet frames captured" >&2
  status=1
fi
exit $status
