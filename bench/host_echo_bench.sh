#!/usr/bin/env bash
# Echo round trips per second across a veth pair between two network namespaces, each kind
# in turn in every round, in the same namespaces:
#   nettest   the echo test (qoractl nettest client and server) through the packet driver's host backend
#   raw       the floor: a bare packet-socket ping-pong of 1514-byte frames (host_pingpong)
#   pcap      the same ping-pong reading through libpcap in immediate mode (the other receive path)
#   hostport  the floor's pinger against qorapkt_echo: one side through the host backend's
#             packet socket, reads and completion routines, without the echo test's runtime
# Prints the median over the rounds of each kind's rate, round-trip median and p99, and each
# kind's ratio to the floor. Run as root:
#   bench/host_echo_bench.sh build/dev [SECONDS] [ROUNDS]
set -u
BUILD=${1:?usage: host_echo_bench.sh BUILD_DIR [SECONDS] [ROUNDS]}
SECONDS_EACH=${2:-3}
ROUNDS=${3:-3}
QORACTL=$BUILD/bin/qoractl
PINGPONG=$BUILD/bin/host_pingpong
ECHO=$BUILD/bin/qorapkt_echo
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
inNs() { local ns=$1 state=$2; shift 2; exec ip netns exec "$ns" env QORA_MACHINE=host QORA_STATE_DIR="$T/$state" "$@"; }
SERVICE_B=$( (inNs "$B" sb "$QORACTL" list --json) | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["service"])')

# kind, then the ping-pong's JSON: one line per round in $T/results.
pingpong() {  # kind, echo command...
    local kind=$1
    shift
    "$@" &
    local echo_pid=$!
    pids+=($echo_pid)
    sleep 0.3
    local extra=()
    [ "$kind" = pcap ] && extra=(--pcap)
    local r
    r=$(ip netns exec "$A" "$PINGPONG" ping qa "$SECONDS_EACH" "${extra[@]}")
    kill "$echo_pid"
    wait "$echo_pid" 2>/dev/null
    echo "$kind $r" >> "$T/results"
    echo "round $round $kind: $r"
}

for ((round = 1; round <= ROUNDS; round++)); do
    inNs "$B" sb "$QORACTL" nettest server qb > /dev/null 2>&1 &
    server=$!
    pids+=($server)
    sleep 0.5
    summary=$( (inNs "$A" sa "$QORACTL" nettest client qa --seconds "$SECONDS_EACH" --json) | tail -1)
    kill -TERM "$server"
    wait "$server" 2>/dev/null
    echo "$summary" | python3 -c '
import json, sys
j = json.load(sys.stdin); s = float(sys.argv[1])
print("nettest", json.dumps({"trips": j["back"], "perSec": j["back"] / s, "medianUs": j["rtt_us"]["median"],
                             "p99Us": j["rtt_us"]["p99"], "lost": j["lost"], "corrupted": j["corrupted"]}))' \
        "$SECONDS_EACH" >> "$T/results"
    echo "round $round nettest: $(tail -1 "$T/results")"
    pingpong raw ip netns exec "$B" "$PINGPONG" echo qb
    pingpong pcap ip netns exec "$B" "$PINGPONG" echo qb --pcap
    pingpong hostport inNs "$B" sb "$ECHO" "$SERVICE_B" "$T/ready" 1000000000 60
done
python3 - "$T/results" <<'PY'
import json, statistics, sys
by = {}
for line in open(sys.argv[1]):
    kind, data = line.split(" ", 1)
    by.setdefault(kind, []).append(json.loads(data))
med = lambda kind, key: statistics.median(r[key] for r in by[kind])
floor = med("raw", "perSec")
for kind in ("nettest", "raw", "pcap", "hostport"):
    if kind not in by:
        continue
    print(f"{kind:9} {med(kind, 'perSec'):8.0f} round trips/s  median {med(kind, 'medianUs'):6.1f} us  "
          f"p99 {med(kind, 'p99Us'):7.1f} us  ratio to raw {med(kind, 'perSec') / floor:.2f}")
print("(medians over %d rounds; goal for nettest: ratio >= 0.80)" % len(by["raw"]))
PY
