#!/usr/bin/env bash
# Two network namespaces joined by a veth pair, made here and always removed again: the echo
# test and the wake-up frames through the packet driver's host backend, and an interface
# deleted while the echo test runs. Skips (77) where namespaces cannot be made.
set -u
QORACTL=$1
SKIP=77
[ "$(id -u)" -eq 0 ] || { echo "SKIP: creating network namespaces needs root"; exit $SKIP; }
command -v ip >/dev/null || { echo "SKIP: the ip tool (iproute2) is not installed"; exit $SKIP; }
command -v python3 >/dev/null || { echo "SKIP: python3 (the peer-side capture) is not installed"; exit $SKIP; }

A=qora$$a B=qora$$b
T=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$A" 2>/dev/null
    ip netns del "$B" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
ip netns add "$A" 2>/dev/null || { echo "SKIP: cannot create network namespaces here"; exit $SKIP; }
ip netns add "$B" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The address of the default machine's first adapter, so that our frames can be compared
# byte for byte with the simulated ones.
MAC_A=00:1f:3d:10:01:01
makeLink() {
    for ns in "$A" "$B"; do
        ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    done
    ip link add qa netns "$A" address "$MAC_A" type veth peer name qb netns "$B" ||
        { echo "SKIP: cannot create a veth pair"; exit $SKIP; }
    ip -n "$A" link set qa up && ip -n "$B" link set qb up || exit 1
}
inNs() {  # namespace, machine state folder, qoractl arguments...
    local ns=$1 state=$2
    shift 2
    exec ip netns exec "$ns" env QORA_MACHINE=host QORA_STATE_DIR="$T/$state" "$QORACTL" "$@"
}
waitFor() {  # file, text, seconds
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

makeLink

# The host profile lists the namespace's one interface.
(inNs "$A" sa list --all --json) > "$T/list.json" || fail "list"
grep -q '"qa"' "$T/list.json" || fail "qa not listed: $(cat "$T/list.json")"
# ... also without --all: the machine starts with "Show all NIC" on.
(inNs "$A" sa list --json) > "$T/list.json" || fail "list"
grep -q '"qa"' "$T/list.json" || fail "qa not listed without --all: $(cat "$T/list.json")"

# Setting page parameters act on the interface at the device restart that follows the write.
mtuOf() { ip -n "$A" -o link show qa | sed -n 's/.* mtu \([0-9]*\) .*/\1/p'; }
addressOf() { ip -n "$A" -o link show qa | sed -n 's/.*link\/ether \([0-9a-f:]*\) .*/\1/p'; }
(inNs "$A" sa params qa --json) > "$T/params.json" || fail "params"
grep -q '"MaxFrameSize"' "$T/params.json" || fail "no largest-frame parameter: $(cat "$T/params.json")"
# A veth pair's driver reports no link modes, pause or rings: none of them is offered.
for p in SpeedDuplex FlowControl ReceiveBuffers TransmitBuffers; do
    grep -q "\"$p\"" "$T/params.json" && fail "$p offered for a veth pair: $(cat "$T/params.json")"
done
(inNs "$A" sa params qa set MaxFrameSize 2014) > "$T/set.out" 2>&1 || fail "set MaxFrameSize: $(cat "$T/set.out")"
[ "$(mtuOf)" = 2000 ] || fail "MTU after the restart: $(mtuOf), expected 2000"
ip -n "$A" link show qa | grep -q "state UP" || fail "qa is not up again after the restart"
(inNs "$A" sa params qa set NetworkAddress 02AABBCCDDEE) > "$T/set.out" 2>&1 || fail "set address: $(cat "$T/set.out")"
[ "$(addressOf)" = 02:aa:bb:cc:dd:ee ] || fail "address after the restart: $(addressOf)"
# A multicast station address: the kernel refuses it, says why, and the old one stays (also on the page).
(inNs "$A" sa params qa set NetworkAddress 010203040506) > "$T/set.out" 2>&1 && fail "a refused value exited 0"
grep -q "did not take the new parameters: The kernel refused the network address 010203040506 on qa: Cannot assign requested address" \
    "$T/set.out" || fail "refusal not reported: $(cat "$T/set.out")"
[ "$(addressOf)" = 02:aa:bb:cc:dd:ee ] || fail "a refused address changed the interface: $(addressOf)"
ip -n "$A" link show qa | grep -q "state UP" || fail "qa is not up again after a refused value"
(inNs "$A" sa params qa) | grep -q "Network Address = '02AABBCCDDEE'" || fail "the page keeps the refused value"
# Without CAP_NET_ADMIN: nothing changes, neither the interface nor the page's value, and the message says why.
if command -v capsh > /dev/null; then
    ip netns exec "$A" capsh --drop=cap_net_admin -- -c \
        "QORA_MACHINE=host QORA_STATE_DIR='$T/sa' '$QORACTL' params qa set MaxFrameSize 1600" > "$T/nocap.out" 2>&1 &&
        fail "a change without the capability exited 0"
    grep -q "needs the CAP_NET_ADMIN capability" "$T/nocap.out" || fail "no capability message: $(cat "$T/nocap.out")"
    [ "$(mtuOf)" = 2000 ] || fail "MTU changed without the capability: $(mtuOf)"
    (inNs "$A" sa params qa) | grep -q "Largest Frame = '2014'" || fail "the value written without the capability stayed"
else
    echo "note: capsh is not installed; the run without CAP_NET_ADMIN is not tested"
fi
(inNs "$A" sa params qa set MaxFrameSize 1514) > /dev/null 2>&1
ip -n "$A" link set qa address "$MAC_A"

# Wake-on-LAN: a veth pair's driver has none, and details says so (the simulated adapters' drivers do not know the request).
(inNs "$A" sa details qa) > "$T/details.out" 2>&1 || fail "details: $(cat "$T/details.out")"
grep -q "^Wake-on-LAN  *not supported by the driver of qa$" "$T/details.out" || fail "details: $(tail -2 "$T/details.out")"
(inNs "$A" sa details qa --json) | python3 -c '
import json, sys
w = json.load(sys.stdin)["wake_on_lan"]
sys.exit(0 if w == {"supported": False, "reason": "not supported by the driver of qa"} else "wake_on_lan: %s" % w)' ||
    fail "details --json has no clear wake-on-LAN answer"

# A veth pair's driver offers no MII access: the PHY ID command says the driver lacks it.
(inNs "$A" sa phyid qa) > "$T/phyid.out" 2>&1 && fail "phyid succeeded on a veth pair"
grep -q "didn't support this function" "$T/phyid.out" || fail "phyid: $(cat "$T/phyid.out")"

# Self-tests on a veth pair: the cable-link row follows the link (pass while the peer is up,
# fail once it is down); the MAC and PHY register rows and the loopback row are "not
# supported" with the driver's reason, and never counted as passes.
diagRows() {  # expected cable pass, cable fail, expected exit code
    local rc
    (inNs "$A" sa diag qa --times 2 --json) > "$T/diag.json" 2> "$T/diag.err"
    rc=$?
    [ $rc -eq "$3" ] || fail "diag exited $rc, expected $3: $(cat "$T/diag.json" "$T/diag.err")"
    python3 - "$T/diag.json" "$1" "$2" <<'PY' || fail "diag rows: $(cat "$T/diag.json")"
import json, sys
j = json.load(open(sys.argv[1]))
rows = j["rows"]
reasons = {"mac": "gives no access to the MAC registers", "phy": "gives no access to the PHY registers",
           "loopback": "has no loopback mode"}
for row, reason in reasons.items():
    r = rows[row]
    assert "pass" not in r and "fail" not in r, (row, r)
    assert r["result"] == "not_supported", (row, r)
    assert r["reason"] == "The driver of qa %s." % reason, (row, r)
assert (rows["cable"]["pass"], rows["cable"]["fail"]) == (int(sys.argv[2]), int(sys.argv[3])), rows["cable"]
assert j["result"] == ("pass" if int(sys.argv[2]) else "fail"), j["result"]
PY
}
diagRows 2 0 0
(inNs "$A" sa diag qa --times 1) > "$T/diag.out" 2>&1
grep -q "^Loopback: Not supported (The driver of qa has no loopback mode.)$" "$T/diag.out" ||
    fail "diag text: $(cat "$T/diag.out")"
grep -q "all tests that ran passed; not supported: MAC Registers, PHY Registers, Loopback" "$T/diag.out" ||
    fail "diag summary: $(tail -1 "$T/diag.out")"
ip -n "$B" link set qb down
diagRows 0 2 1
ip -n "$B" link set qb up
# Only rows the driver cannot run: nothing was measured, which is no success.
(inNs "$A" sa diag qa --tests mac,phy,loopback --times 1 --json) > "$T/diag.json" 2>&1 &&
    fail "a run that measured nothing exited 0"
grep -q '"result": "not_run"' "$T/diag.json" || fail "nothing measured: $(cat "$T/diag.json")"
# The driver's own self-test: veth has none.
(inNs "$A" sa diag qa --driver-test) > "$T/selftest.out" 2>&1 && fail "driver test on veth exited 0"
grep -q "The driver of qa has no self-test." "$T/selftest.out" || fail "driver test: $(cat "$T/selftest.out")"
# The PHY's cable test: veth has no PHY to ask.
(inNs "$A" sa cable qa --termination) > "$T/cable.out" 2>&1 && fail "cable test on veth exited 0"
grep -q "The PHY of qa has no cable test.$" "$T/cable.out" || fail "cable test: $(cat "$T/cable.out")"
(inNs "$A" sa cable qa --termination --json) | grep -q '"cable_test": "not_supported"' ||
    fail "cable test --json says nothing of the missing cable test"

# Echo test: server in B, client in A.
inNs "$B" sb nettest server qb > "$T/server.out" 2>&1 &
pids+=($!)
server=$!
waitFor "$T/server.out" . 10
(inNs "$A" sa nettest client qa --seconds 2 --json) > "$T/client.out" 2> "$T/client.err"
rc=$?
[ $rc -eq 0 ] || fail "echo test client exited $rc: $(cat "$T/client.out" "$T/client.err")"
grep -q '"lost":0' "$T/client.out" || fail "echo test lost frames: $(tail -1 "$T/client.out")"
grep -q '"corrupted":0' "$T/client.out" || fail "echo test corrupted frames"
grep -q '"adapter_lost":false' "$T/client.out" || fail "echo test summary: $(tail -1 "$T/client.out")"
kill -TERM "$server"
timeout 10 tail --pid="$server" -f /dev/null || fail "the server did not stop on SIGTERM"

# Counters: each statistic lies between the kernel's counts read just before and just after
# it (the same reading serves one refresh).
ip netns exec "$A" python3 - "$QORACTL" "$T/sa" qa <<'PY' > "$T/stats.check" 2>&1 || fail "counters differ from the kernel's: $(cat "$T/stats.check")"
import json, os, subprocess, sys
qoractl, state, ifname = sys.argv[1:4]
def sysfs():
    d = "/sys/class/net/%s/statistics/" % ifname
    return {n: int(open(d + n).read()) for n in os.listdir(d)}
rows = {  # OID -> the kernel counters it is made of
    "0x00020101": ["tx_packets"], "0x00020102": ["rx_packets"], "0x00020103": ["tx_errors"],
    "0x00020104": ["rx_errors"], "0x00020105": ["rx_dropped", "rx_missed_errors"],
    "0x0002021A": ["tx_bytes"], "0x00020219": ["rx_bytes"],
    "0x0002020A": ["multicast"], "0x0002020D": ["rx_crc_errors"],
}
# What the kernel counts only in its totals: the rows stay, empty, with the reason.
apart = ["0x00020201", "0x00020202", "0x00020205", "0x00020206", "0x00020207", "0x00020208", "0x0002020C"]
before = sysfs()
env = dict(os.environ, QORA_MACHINE="host", QORA_STATE_DIR=state)
out = subprocess.run([qoractl, "stats", ifname, "--json"], env=env, capture_output=True, text=True, check=True).stdout
after = sysfs()
all_rows = json.loads(out)["rows"]
seen = {r["oid"]: r["value"] for r in all_rows}
bad = ["%s: %s" % (r["oid"], r) for r in all_rows
       if r["oid"] in apart and (r["value"] is not None or "Not counted apart" not in r.get("reason", ""))]
bad += [o + " missing" for o in apart if o not in seen]
for oid, names in rows.items():
    lo, hi = sum(before[n] for n in names), sum(after[n] for n in names)
    if oid not in seen or not (lo <= seen[oid] <= hi):
        bad.append("%s=%s, kernel %s..%s" % (oid, seen.get(oid), lo, hi))
if before["tx_packets"] == 0 or bad:
    sys.exit("; ".join(bad) or "no traffic counted")
PY

# Wake-up frames: the peer side sees exactly what the simulated wire carries.
ip netns exec "$B" python3 - qb "$T/ready" > "$T/host.hex" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.bind((sys.argv[1], 0))
open(sys.argv[2], "w").write("ready")
s.settimeout(10)
src = bytes.fromhex("001f3d100101")
while True:
    f = s.recv(65535)
    if f[6:12] == src:
        print(f.hex().upper())
        break
PY
cap=$!
pids+=($cap)
waitFor "$T/ready" ready 10 || fail "the peer capture did not start"
(inNs "$A" sa wake qa --magic 00-11-22-33-44-55) > "$T/wake.out" 2>&1 || fail "wake: $(cat "$T/wake.out")"
timeout 10 tail --pid="$cap" -f /dev/null
export QORA_MACHINE=default QORA_STATE_DIR="$T/sim" QORA_WIRE_DIR="$T/wire"
SIM_ADAPTER='{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}'
"$QORACTL" capture lab --count 1 --timeout 10000 > "$T/sim.hex" &
simcap=$!
pids+=($simcap)
# The tap attaches in the background: send until it has seen a frame.
for ((i = 0; i < 50; i++)); do
    "$QORACTL" wake "$SIM_ADAPTER" --magic 00-11-22-33-44-55 > /dev/null 2>&1
    [ -s "$T/sim.hex" ] && break
    sleep 0.1
done
unset QORA_MACHINE QORA_STATE_DIR QORA_WIRE_DIR
[ -s "$T/host.hex" ] || fail "no wake-up frame arrived on the peer side"
[ "$(head -1 "$T/host.hex")" = "$(head -1 "$T/sim.hex")" ] ||
    fail "wake-up frames differ: host $(head -1 "$T/host.hex") simulated $(head -1 "$T/sim.hex")"

# VLANs: qoractl makes a real 802.1Q interface on qa ("qa.<id>", its name as the alias); the
# peer's own VLAN interface (made with ip link) takes the tagged frames. A kernel without 802.1Q
# support refuses, and the refusal is said and recorded nowhere.
vlansOf() { (inNs "$A" sa vlan list qa --json) | python3 -c '
import json, sys
print(" ".join("%d:%s" % (v["id"], v["name"]) for v in json.load(sys.stdin)[0]["vlans"]))'; }
# A UDP datagram from qa's VLAN 5 address to the peer's; prints what the peer received.
acrossVlan() {
    ip netns exec "$B" python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.0.2.2", 5005))
s.settimeout(5)
open("'"$T"'/udp.ready", "w").write("ready")
print(s.recv(100).decode())' > "$T/udp.out" 2>&1 &
    local rx=$!
    pids+=($rx)
    waitFor "$T/udp.ready" ready 10
    for ((i = 0; i < 20; i++)); do
        ip netns exec "$A" python3 -c '
import socket
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"tagged 5", ("192.0.2.2", 5005))'
        grep -q "tagged 5" "$T/udp.out" && break
        sleep 0.2
    done
    wait $rx
    cat "$T/udp.out"
}
if ip -n "$A" link add link qa name qprobe type vlan id 4000 2> /dev/null; then
    ip -n "$A" link del qprobe
    (inNs "$A" sa vlan add qa 5 Sales) > "$T/vlan.out" 2>&1 || fail "vlan add: $(cat "$T/vlan.out")"
    ip -n "$A" -d link show qa.5 2> /dev/null | grep -q "vlan protocol 802.1Q id 5 " ||
        fail "no 802.1Q interface qa.5 after vlan add: $(ip -n "$A" -d -o link show)"
    ip -n "$A" link show qa.5 | grep -q "alias Sales" || fail "qa.5 has not the VLAN's name as alias"
    ip -n "$A" link show qa.5 | grep -q "state UP\|,UP" || fail "qa.5 is not up"
    [ "$(vlansOf)" = "5:Sales" ] || fail "vlan list: $(vlansOf)"
    (inNs "$A" sa list --json) | grep -q '"qa.5"' && fail "qa.5 is listed as an adapter of its own"
    ip -n "$B" link add link qb name qb.5 type vlan id 5 && ip -n "$B" link set qb.5 up || exit 1
    ip -n "$A" addr add 192.0.2.1/24 dev qa.5 && ip -n "$B" addr add 192.0.2.2/24 dev qb.5 || exit 1
    rx=$(ip netns exec "$B" cat /sys/class/net/qb.5/statistics/rx_packets)
    [ "$(acrossVlan)" = "tagged 5" ] || fail "no datagram across VLAN 5: $(cat "$T/udp.out")"
    [ "$(ip netns exec "$B" cat /sys/class/net/qb.5/statistics/rx_packets)" -gt "$rx" ] ||
        fail "the peer's VLAN 5 interface counted no frame"
    # The same ID again: refused with the kernel's reason.
    (inNs "$A" sa vlan add qa 5 Again) > "$T/vlan.out" 2>&1 && fail "a second VLAN 5 exited 0"
    grep -q "VLAN ID already exist\|already exists" "$T/vlan.out" || fail "second VLAN 5: $(cat "$T/vlan.out")"
    # Made outside: listed under qa by its alias (or its name), and not as an adapter.
    ip -n "$A" link add link qa name lab7 type vlan id 7 && ip -n "$A" link set lab7 alias Lab || exit 1
    [ "$(vlansOf)" = "7:Lab 5:Sales" ] || fail "vlan list with one made outside: $(vlansOf)"
    (inNs "$A" sa vlan change qa 5 --name Eng) > "$T/vlan.out" 2>&1 || fail "vlan change: $(cat "$T/vlan.out")"
    ip -n "$A" link show qa.5 | grep -q "alias Eng" || fail "the new name is not qa.5's alias"
    (inNs "$A" sa vlan change qa 7 --id 8) > "$T/vlan.out" 2>&1 || fail "vlan change --id: $(cat "$T/vlan.out")"
    ip -n "$A" -d link show qa.8 2> /dev/null | grep -q "id 8 " || fail "no qa.8 after the ID change"
    ip -n "$A" link show lab7 > /dev/null 2>&1 && fail "lab7 stayed after its ID changed"
    # Without CAP_NET_ADMIN a removal changes nothing and says why.
    if command -v capsh > /dev/null; then
        ip netns exec "$A" capsh --drop=cap_net_admin -- -c \
            "QORA_MACHINE=host QORA_STATE_DIR='$T/sa' '$QORACTL' vlan remove qa 5" > "$T/nocap.out" 2>&1 &&
            fail "a removal without the capability exited 0"
        grep -q "needs the CAP_NET_ADMIN capability" "$T/nocap.out" || fail "no capability message: $(cat "$T/nocap.out")"
        ip -n "$A" link show qa.5 > /dev/null 2>&1 || fail "qa.5 went without the capability"
        [ "$(vlansOf)" = "5:Eng 8:Lab" ] || fail "vlan list after a refused removal: $(vlansOf)"
    fi
    for id in 5 8; do
        (inNs "$A" sa vlan remove qa $id) > "$T/vlan.out" 2>&1 || fail "vlan remove $id: $(cat "$T/vlan.out")"
    done
    ip -n "$A" -o link show | grep -q "qa\.5\|qa\.8" && fail "VLAN interfaces left after removal: $(ip -n "$A" -o link show)"
    [ -z "$(vlansOf)" ] || fail "vlan list after removal: $(vlansOf)"
    ip -n "$B" link del qb.5
else
    echo "note: this kernel has no 802.1Q VLAN support; only its refusal is tested"
    (inNs "$A" sa vlan add qa 5 Sales) > "$T/vlan.out" 2>&1 && fail "vlan add exited 0 without 802.1Q support"
    grep -q "no 802.1Q VLAN support" "$T/vlan.out" || fail "refusal not explained: $(cat "$T/vlan.out")"
    [ -z "$(vlansOf)" ] || fail "a refused VLAN was recorded: $(vlansOf)"
fi
# Without CAP_NET_ADMIN an addition changes nothing and says why (on either kernel).
if command -v capsh > /dev/null; then
    ip netns exec "$A" capsh --drop=cap_net_admin -- -c \
        "QORA_MACHINE=host QORA_STATE_DIR='$T/sa' '$QORACTL' vlan add qa 6 Eng" > "$T/nocap.out" 2>&1 &&
        fail "vlan add without the capability exited 0"
    grep -q "needs the CAP_NET_ADMIN capability" "$T/nocap.out" || fail "no capability message: $(cat "$T/nocap.out")"
    ip -n "$A" -o link show | grep -q "qa\.6" && fail "qa.6 was made without the capability"
    [ -z "$(vlansOf)" ] || fail "a VLAN was recorded without the capability: $(vlansOf)"
    (inNs "$A" sa vlan add qa 9 Probe) 2>&1 | grep -q "repaired" && fail "the refused run left something to repair"
    (inNs "$A" sa vlan remove qa 9) > /dev/null 2>&1
fi

# The interface deleted while the echo test runs: with no time limit given, both sides end by
# themselves (no read can complete any more), report why, fail, and nothing crashes.
inNs "$B" sb nettest server qb > "$T/server2.out" 2>&1 &
server=$!
pids+=($server)
inNs "$A" sa nettest client qa --json > "$T/client2.out" 2>&1 &
client=$!
pids+=($client)
waitFor "$T/client2.out" '"counters"' 10 || fail "the second echo test did not connect"
ip -n "$A" link del qa
for p in $client $server; do
    if ! timeout 10 tail --pid="$p" -f /dev/null; then
        fail "a side still runs 10 s after its interface was deleted"
        kill -KILL "$p" 2>/dev/null  # so that the waits below end and the namespaces go
    fi
done
for side in client server; do
    if [ $side = client ]; then wait "$client"; else wait "$server"; fi
    rc=$?
    [ $rc -eq 1 ] || fail "the $side exited $rc after losing its interface: $(cat "$T/${side}2.out")"
    grep -q "no longer delivers frames" "$T/${side}2.out" || fail "the $side did not say why it ended"
done
grep -q "Echo Packets" "$T/server2.out" || fail "the server ended without its summary: $(cat "$T/server2.out")"
grep -q '"adapter_lost":true' "$T/client2.out" || fail "the client's summary: $(tail -1 "$T/client2.out")"

[ $failures -eq 0 ] && echo "PASS" || exit 1
