# The remote tools between this machine and the peer across the wire: the echo test (server on
# the peer, client here, no frame lost), a Magic Packet for the peer's address on the wire, and
# the metrics of eth0 against the driver's own counters.
PEER_MAC=52:54:00:7b:00:02
vm_main() {
    tb_peer || { tb_fail "peer" "cannot set up the peer"; return; }

    qb nettest server eth1 --seconds 60 > /tmp/server.out 2>&1 &
    local server=$!
    sleep 2
    local out rc
    out=$(qa nettest client eth0 --seconds 3 --json 2>&1)
    rc=$?
    echo "$out" | tail -3
    if [ $rc -eq 0 ] && echo "$out" | grep -q '"lost":0' && echo "$out" | grep -q '"corrupted":0' &&
        ! echo "$out" | grep -q '"sent":0\b'; then
        tb_pass "echo test: the peer echoes every frame"
    else
        tb_fail "echo test: the peer echoes every frame" "exit $rc: $(echo "$out" | tail -3) / server: $(tail -3 /tmp/server.out)"
    fi
    kill -TERM $server 2>/dev/null
    wait $server 2>/dev/null

    tb_check "wake eth0 --magic $PEER_MAC" qa wake eth0 --magic "${PEER_MAC//:/-}"

    # Metrics: eth0's frame counters lie between the driver's counts read before and after.
    local before after m
    before=$(ethtool -S eth0 | awk '$1 == "tx_packets:" {print $2}')
    m=$(qa metrics 2>&1)
    rc=$?
    after=$(ethtool -S eth0 | awk '$1 == "tx_packets:" {print $2}')
    echo "$m" | grep eth0 | head -40
    echo "$m" > /tb/metrics.txt
    [ $rc -eq 0 ] && tb_pass "qoractl metrics exits 0" || tb_fail "qoractl metrics exits 0" "exit $rc: $(echo "$m" | tail -3)"
    local sent
    # The kernel's total of frames sent (not split by destination: the kernel does not count so).
    sent=$(echo "$m" | awk '/^qora_transmit_ok_frames_total\{adapter="eth0",/ {s += $NF} END {print s + 0}')
    if [ "$sent" -ge "$before" ] && [ "$sent" -le "$after" ] && [ "$after" -gt 0 ]; then
        tb_pass "metrics count eth0's sent frames as the driver does ($sent)"
    else
        tb_fail "metrics count eth0's sent frames as the driver does" "metrics $sent, driver tx_packets $before..$after"
    fi
}
host_check() {
    local frames magic
    frames=$(tb_frames) || { tb_fail "wire.pcap" "cannot read it"; return; }
    magic="ffffffffffff$(printf '%.0s5254007b0002' {1..16})"
    if echo "$frames" | grep "^[^ ]* 52:54:00:7b:00:01 " | grep -q "frame .*$magic"; then
        tb_pass "the wire carries a Magic Packet for the peer's address from eth0"
    else
        tb_fail "the wire carries a Magic Packet for the peer's address from eth0" \
            "$(echo "$frames" | grep -v ' 5047 ' | cut -c1-160 | head -10)"
    fi
    # The echo test's frames (type 0x5047) went both ways.
    local out back
    out=$(echo "$frames" | grep -c '^52:54:00:7b:00:02 52:54:00:7b:00:01 5047 ')
    back=$(echo "$frames" | grep -c '^52:54:00:7b:00:01 52:54:00:7b:00:02 5047 ')
    if [ "$out" -gt 0 ] && [ "$back" -gt 0 ]; then
        tb_pass "the echo test's frames cross the wire both ways ($out out, $back back)"
    else
        tb_fail "the echo test's frames cross the wire both ways" "$out out, $back back"
    fi
}
