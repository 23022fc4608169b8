# VLANs on the real 802.1Q module: qoractl adds VLAN 5 "Sales" on eth0, the peer (eth1 in its
# namespace, with its own VLAN interface) answers a ping across it; rename, change of ID to 6
# (the peer answers across that one too), removal. The wire must carry 802.1Q frames with
# IDs 5 and 6 between the two addresses, and nothing of ours is left afterwards.
vlan_peer() {  # id: the peer's VLAN interface with .2 in its own subnet
    ip -n peer link add link eth1 name "eth1.$1" type vlan id "$1" &&
        ip -n peer addr add "192.168.$1.2/24" dev "eth1.$1" && ip -n peer link set "eth1.$1" up
}
ping_across() {  # id, interface of ours
    ip addr add "192.168.$1.1/24" dev "$2" || return 1
    busybox ping -c 3 -W 3 -w 20 "192.168.$1.2"
}
vm_main() {
    tb_peer || { tb_fail "peer" "cannot set up the peer"; return; }
    vlan_peer 5 && vlan_peer 6 || { tb_fail "peer VLANs" "cannot make the peer's VLAN interfaces"; return; }

    tb_check "vlan add eth0 5 Sales" qa vlan add eth0 5 Sales --yes
    tb_expect "eth0.5 is an 802.1Q interface with ID 5" "5" \
        "$(ip -d -o link show eth0.5 2>&1 | sed -n 's/.*vlan protocol 802.1Q id \([0-9]*\).*/\1/p')"
    tb_expect "eth0.5's alias is the VLAN's name" "Sales" "$(cat /sys/class/net/eth0.5/ifalias 2>&1)"
    tb_check "eth0.5 is up" sh -c "ip -o link show eth0.5 | grep -q '[<,]UP[,>]'"
    tb_check "vlan list shows 5 Sales" sh -c "$(declare -f qa); qa vlan list eth0 | grep -E '\\b5\\b.*Sales|Sales.*\\b5\\b'"
    tb_check "the peer answers across VLAN 5" ping_across 5 eth0.5

    tb_check "vlan change eth0 5 --name Marketing" qa vlan change eth0 5 --name Marketing --yes
    tb_expect "the alias follows the new name" "Marketing" "$(cat /sys/class/net/eth0.5/ifalias 2>&1)"

    tb_check "vlan change eth0 5 --id 6" qa vlan change eth0 5 --id 6 --yes
    tb_expect "eth0.6 carries ID 6" "6" \
        "$(ip -d -o link show eth0.6 2>&1 | sed -n 's/.*vlan protocol 802.1Q id \([0-9]*\).*/\1/p')"
    tb_check "eth0.5 is gone after the change of ID" sh -c "! ip link show eth0.5 2>/dev/null"
    tb_expect "eth0.6 keeps the name" "Marketing" "$(cat /sys/class/net/eth0.6/ifalias 2>&1)"
    tb_check "the peer answers across VLAN 6" ping_across 6 eth0.6

    tb_check "vlan remove eth0 6" qa vlan remove eth0 6 --yes
    tb_expect "no VLAN interface left on eth0" "" "$(ip -o link show type vlan 2>&1)"
    tb_check "vlan list shows no VLAN on eth0" sh -c "$(declare -f qa); ! qa vlan list eth0 | grep -q -E 'Sales|Marketing'"
    # No address of a removed VLAN lingers on eth0 itself.
    tb_expect "eth0 keeps only its own address" "$TB_NET.1/24" \
        "$(ip -o -4 addr show dev eth0 | awk '{print $4}' | tr '\n' ' ' | sed 's/ $//')"
}
host_check() {
    local frames
    frames=$(tb_frames) || { tb_fail "wire.pcap" "cannot read it"; return; }
    for id in 5 6; do
        # ICMP (1) request and reply, tagged with the VLAN's ID, between the two addresses.
        if echo "$frames" | grep -q "^52:54:00:7b:00:02 52:54:00:7b:00:01 8100 vlan $id 0800 .* ipv4 192.168.$id.1 192.168.$id.2 1 " &&
            echo "$frames" | grep -q "^52:54:00:7b:00:01 52:54:00:7b:00:02 8100 vlan $id 0800 .* ipv4 192.168.$id.2 192.168.$id.1 1 "; then
            tb_pass "the wire carries the ping across VLAN $id tagged with ID $id"
        else
            tb_fail "the wire carries the ping across VLAN $id tagged with ID $id" \
                "$(echo "$frames" | cut -d' ' -f1-12 | sort | uniq -c | head -20)"
        fi
    done
    # Nothing tagged crosses untagged: no ICMP of the VLAN subnets without a tag.
    if echo "$frames" | grep -E "^[^ ]+ [^ ]+ 0800 .* ipv4 192\.168\.[56]\." >/dev/null; then
        tb_fail "no VLAN traffic leaves untagged" "$(echo "$frames" | grep -E ' 0800 .* 192\.168\.[56]\.' | head -3)"
    else
        tb_pass "no VLAN traffic leaves untagged"
    fi
}
