# Setting page parameters on the real driver: each one written with qoractl, applied by the
# device restart, and read back from the driver with ethtool and ip.
ring() {  # RX|TX: the driver's current ring size
    ethtool -g eth0 | awk -v k="$1:" '/^Current hardware settings/ {cur = 1} cur && $1 == k {print $2; exit}'
}
vm_main() {
    ip link set eth0 up
    tb_wait_link eth0 || { tb_fail "link" "eth0 has no link"; return; }
    tb_check "params set ReceiveBuffers 512" qa params eth0 set ReceiveBuffers 512
    tb_expect "the driver's receive ring is 512" 512 "$(ring RX)"
    tb_check "params set TransmitBuffers 1024" qa params eth0 set TransmitBuffers 1024
    tb_expect "the driver's send ring is 1024" 1024 "$(ring TX)"
    tb_expect "the receive ring stays 512" 512 "$(ring RX)"
    tb_check "params set MaxFrameSize 9014" qa params eth0 set MaxFrameSize 9014
    tb_expect "eth0's MTU is 9000" 9000 "$(cat /sys/class/net/eth0/mtu)"
    tb_check "params set NetworkAddress 02AABBCC0001" qa params eth0 set NetworkAddress 02AABBCC0001
    tb_expect "eth0's address is 02:aa:bb:cc:00:01" 02:aa:bb:cc:00:01 "$(cat /sys/class/net/eth0/address)"
    tb_check "eth0 has its link again" tb_wait_link eth0 20
    # A ring the driver cannot take: refused with the reason, the old one stays.
    local out rc
    out=$(qa params eth0 set ReceiveBuffers 5000 2>&1)
    rc=$?
    [ $rc -ne 0 ] && tb_pass "a receive ring past the driver's maximum is refused" ||
        tb_fail "a receive ring past the driver's maximum is refused" "exit 0: $out"
    tb_expect "the receive ring stays 512 after the refusal" 512 "$(ring RX)"
}
