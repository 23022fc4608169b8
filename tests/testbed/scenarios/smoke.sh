# The harness itself: the VM runs the build's qoractl on the real drivers and lists both NICs.
vm_main() {
    tb_expect "eth0 driver" "$TB_NIC" "$(tb_driver eth0)"
    tb_expect "eth1 driver" "$TB_PEER_NIC" "$(tb_driver eth1)"
    local out
    out=$(qa list 2>&1)
    echo "$out"
    if echo "$out" | grep -q eth0 && echo "$out" | grep -q eth1; then
        tb_pass "qoractl list shows eth0 and eth1"
    else
        tb_fail "qoractl list shows eth0 and eth1" "$out"
    fi
}
