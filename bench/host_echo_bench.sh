#!/usr/bin/env bash
# Echo round trips per second across a veth pair between two network namespaces: the echo
# test through the packet driver's host backend against a bare packet-socket ping-pong of
# 1514-byte frames, alternating in the same namespaces. Run as root:
#   bench/host_echo_bench.sh build/dev [SECONDS] [ROUNDS]
set -u
BUILD=${1:?usage: host_echo_bench.sh BUILD_DIR [SECONDS] [ROUNDS]}
SECONDS_EACH=${2:-3}
ROUNDS=${3:-2}
QORACTL=$BUILD/bin/qoractl
PINGPONG=$BUILD/bin/host_pingpong
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)"; exit 2; }
A=qbench$$a B=qbench$$b
T=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$A" 2>/dev/null
    ip netns del "$B" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
ip netns add "$A" && ip netns add "$B" || exit 1
for ns in "$A" "$B"; do ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1; done
ip link add qa netns "$A" type veth peer name qb netns "$B" || exit 1
ip -n "$A" link set qa up && ip -n "$B" link set qb up || exit 1
inNs() { local ns=$1 state=$2; shift 2; exec ip netns exec "$ns" env QORA_MACHINE=host QORA_STATE_DIR="$T/$state" "$QORACTL" "$@"; }

for ((r = 1; r <= ROUNDS; r++)); do
    inNs "$B" sb nettest server qb > /dev/null 2>&1 &
    server=$!
    pids+=($server)
    sleep 0.5
    summary=$( (inNs "$A" sa nettest client qa --seconds "$SECONDS_EACH" --json) | tail -1)
    kill -TERM "$server"; wait "$server" 2>/dev/null
    echo "backend round $r: $summary"
    back=$(echo "$summary" | python3 -c 'import json,sys; print(json.load(sys.stdin)["back"])')
    echo "$back" >> "$T/backend"
    echo "$summary" | python3 -c 'import json,sys; j=json.load(sys.stdin)["rtt_us"]; print(j["median"], j["p99"])' >> "$T/backend.rtt"

    ip netns exec "$B" "$PINGPONG" echo qb &
    echo_pid=$!
    pids+=($echo_pid)
    sleep 0.2
    raw=$(ip netns exec "$A" "$PINGPONG" ping qa "$SECONDS_EACH")
    kill "$echo_pid"; wait "$echo_pid" 2>/dev/null
    echo "raw socket round $r: $raw"
    echo "$raw" >> "$T/raw"
done
python3 - "$T" "$SECONDS_EACH" <<'PY'
import json, sys
t, s = sys.argv[1], float(sys.argv[2])
backend = sum(int(l) for l in open(t + "/backend")) / (s * sum(1 for _ in open(t + "/backend")))
raws = [json.loads(l) for l in open(t + "/raw")]
raw = sum(r["perSec"] for r in raws) / len(raws)
rtts = [tuple(map(float, l.split())) for l in open(t + "/backend.rtt")]
print(f"host backend: {backend:.0f} round trips/s, median {sum(m for m, _ in rtts) / len(rtts):.1f} us, "
      f"p99 {sum(p for _, p in rtts) / len(rtts):.1f} us")
print(f"raw socket:   {raw:.0f} round trips/s, median {sum(r['medianUs'] for r in raws) / len(raws):.1f} us, "
      f"p99 {sum(r['p99Us'] for r in raws) / len(raws):.1f} us")
print(f"ratio {backend / raw:.2f} (goal >= 0.80)")
PY
