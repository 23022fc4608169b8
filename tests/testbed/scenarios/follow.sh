# The host machine follows the host: an interface that comes after the machine's state was
# made is listed and configurable at once, a renamed one under its new name, a removed one
# no more; the settings of eth0, which stays, are kept throughout.
listed() { qa list --all 2>&1 | grep -qE "(^|[^a-z0-9.])$1([^a-z0-9.]|$)"; }
vm_main() {
    tb_peer || { tb_fail "peer" "cannot set up the peer"; return; }
    tb_check "eth0: params set ReceiveBuffers 512" qa params eth0 set ReceiveBuffers 512
    listed eth1 && tb_fail "eth1 is not listed while in the peer's namespace" || tb_pass "eth1 is not listed while in the peer's namespace"

    ip -n peer link set eth1 netns 1 && ip link set eth1 up
    listed eth1 && tb_pass "eth1 is listed once it is back" || tb_fail "eth1 is listed once it is back" "$(qa list --all 2>&1 | tail -5)"
    local out
    out=$(qa params eth1 2>&1)
    echo "$out" | grep -q "^ReceiveBuffers " && tb_pass "eth1's parameters can be read" ||
        tb_fail "eth1's parameters can be read" "$(echo "$out" | tail -3)"
    tb_check "eth1: params set TransmitBuffers 512" qa params eth1 set TransmitBuffers 512

    ip link set eth1 down && ip link set eth1 name lab1
    listed lab1 && tb_pass "a renamed interface is listed under its new name" ||
        tb_fail "a renamed interface is listed under its new name" "$(qa list --all 2>&1 | tail -5)"
    listed eth1 && tb_fail "the old name is gone" "$(qa list --all 2>&1 | tail -5)" || tb_pass "the old name is gone"

    ip link set lab1 netns peer
    listed lab1 && tb_fail "an interface that left is no longer listed" || tb_pass "an interface that left is no longer listed"
    qa params eth0 2>&1 | grep -q "^ReceiveBuffers .*= '512'" && tb_pass "eth0 keeps its receive ring setting" ||
        tb_fail "eth0 keeps its receive ring setting" "$(qa params eth0 2>&1 | grep ReceiveBuffers)"
}
