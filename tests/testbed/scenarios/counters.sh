# What the kernel measured, on a real driver: qoractl stats --driver lists the driver's own
# counters as ethtool -S does (same names, same order; a value the driver did not move between
# two ethtool readings is the same in qoractl's); the Statistics rows carry the kernel's
# totals and leave the kinds it does not count apart empty; the chart scale follows the link.
vm_main() {
    ip link set eth0 up && ip link set eth1 up
    tb_wait_link eth0 || { tb_fail "link" "no link on eth0"; return; }
    ip addr add $TB_NET.1/24 dev eth0
    # Frames on the wire: broadcast pings out of eth0, and the address requests of a ping to a
    # neighbour nobody answers for (sent whatever ping may do with broadcasts).
    ping -c 3 -i 0.2 -W 1 -b -I eth0 $TB_NET.255 > /dev/null 2>&1
    ping -c 2 -W 1 -I eth0 $TB_NET.77 > /dev/null 2>&1
    command -v ethtool > /dev/null || { tb_skip "driver counters" "ethtool is not installed in the VM's root"; return; }
    ethtool -S eth0 > /tmp/before.txt 2>&1
    qa stats eth0 --driver --json > /tmp/qoractl.json 2> /tmp/qoractl.err || tb_fail "stats --driver exit" "$(cat /tmp/qoractl.err)"
    ethtool -S eth0 > /tmp/after.txt 2>&1
    tb_check "stats --driver agrees with ethtool -S" python3 - /tmp/before.txt /tmp/after.txt /tmp/qoractl.json <<'PY'
import json, sys
def ethtool(path):
    out = []
    for line in open(path).read().splitlines()[1:]:
        name, _, value = line.strip().rpartition(":")
        out.append((name.strip(), int(value)))
    return out
before, after = ethtool(sys.argv[1]), ethtool(sys.argv[2])
ours = [(c["name"], c["value"]) for c in json.load(open(sys.argv[3]))["driver_counters"]]
if [n for n, _ in ours] != [n for n, _ in before]:
    sys.exit("names differ: %s vs %s" % ([n for n, _ in ours][:5], [n for n, _ in before][:5]))
bad = [(n, v, b) for (n, v), (_, b), (_, a) in zip(ours, before, after) if a == b and v != b]
print("%d counters" % len(ours))
sys.exit("values differ: %s" % bad[:5] if bad else 0)
PY
    local tx0 tx1
    tx0=$(cat /sys/class/net/eth0/statistics/tx_packets)
    qa stats eth0 --json > /tmp/stats.json
    tx1=$(cat /sys/class/net/eth0/statistics/tx_packets)
    tb_check "directed rows empty with the reason, totals counted" python3 - /tmp/stats.json "$tx0" "$tx1" <<'PY'
import json, sys
rows = {r["oid"]: r for r in json.load(open(sys.argv[1]))["rows"]}
# Frames Tx OK is the kernel's count of frames sent, read between the two readings around it.
assert int(sys.argv[2]) <= rows["0x00020101"]["value"] <= int(sys.argv[3]), (rows["0x00020101"], sys.argv[2:])
for oid in ("0x00020201", "0x00020202", "0x00020207", "0x00020208", "0x0002020C"):
    r = rows[oid]
    assert r["value"] is None and "Not counted apart" in r.get("reason", ""), r
for oid in ("0x0002021A",):
    assert rows[oid]["value"] > 0 or int(sys.argv[3]) == 0, rows[oid]
for oid in ("0x00020102", "0x00020219"):
    assert rows[oid]["value"] is not None, rows[oid]
PY
}
