# A capture on a host interface: qoractl capture on the peer's eth1 while this side sends a
# Magic Packet for the peer's address; the capture shows it, and so does its pcap file.
PEER_MAC=52:54:00:7b:00:02
vm_main() {
    tb_peer || { tb_fail "peer" "cannot set up the peer"; return; }
    qb capture eth1 --count 1 --timeout 20000 --write /tb/peer.pcap > /tmp/capture.out 2>&1 &
    local cap=$! rc magic
    sleep 2
    tb_check "wake eth0 --magic $PEER_MAC" qa wake eth0 --magic "${PEER_MAC//:/-}"
    wait $cap
    rc=$?
    magic="ffffffffffff$(printf '%.0s5254007b0002' {1..16})"
    if [ $rc -eq 0 ] && tr -d ' \n' < /tmp/capture.out | grep -qi "$magic"; then
        tb_pass "a capture on the peer's eth1 shows the Magic Packet"
    else
        tb_fail "a capture on the peer's eth1 shows the Magic Packet" "exit $rc: $(head -c 600 /tmp/capture.out)"
    fi
    if [ -s /tb/peer.pcap ] && python3 "$TB_SRC/tests/testbed/frames.py" /tb/peer.pcap | grep -q "frame .*$magic"; then
        tb_pass "the capture's pcap file holds the Magic Packet"
    else
        tb_fail "the capture's pcap file holds the Magic Packet" "$(python3 "$TB_SRC/tests/testbed/frames.py" /tb/peer.pcap 2>&1 | head -3)"
    fi
}
