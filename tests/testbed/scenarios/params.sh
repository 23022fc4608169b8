# The Setting page's parameters on the real drivers through `qoractl params ... set`: each
# value is read back from the driver (ethtool, ip) afterwards, and the command exits 0 only
# where the driver and the link run with it; otherwise 1, saying what the link runs at.
# Wake-on-LAN is offered exactly where the driver has wake-up modes.
speed_of() { ethtool "$1" | sed -n 's/^[[:space:]]*Speed: \([0-9]*\)Mb\/s.*/\1/p'; }
vm_main() {
    mkdir -p /tmp/qora && chmod 700 /tmp/qora
    ip link set eth0 up && ip link set eth1 up
    tb_wait_link eth0 20 || { tb_fail "link" "eth0 has no link"; return; }
    local list out rc speed
    list=$(qa params eth0 2>&1)
    echo "$list"
    tb_check "SpeedDuplex is offered" grep -q "^SpeedDuplex " <<< "$list"
    tb_check "ReceiveBuffers is offered" grep -q "^ReceiveBuffers " <<< "$list"

    # Forced 100 Mbit/s full duplex: exit 0 only where the link then runs at 100.
    out=$(qa params eth0 set SpeedDuplex "100Mbps/Full Duplex" 2>&1); rc=$?
    echo "$out"; ethtool eth0 | grep -E "Speed|Duplex|Auto-negotiation"
    speed=$(speed_of eth0)
    if [ "$speed" = 100 ]; then
        tb_expect "forced 100 Mbit/s: the link runs at 100, exit 0" 0 "$rc"
        tb_check "the answer names the value as written" grep -qF "SpeedDuplex = '100Mbps/Full Duplex'" <<< "$out"
    else
        tb_expect "forced 100 Mbit/s: the link runs at ${speed:-?}, exit 1" 1 "$rc"
        tb_check "the answer says the link runs at ${speed:-?} Mbit/s" grep -qF "runs at $speed Mbit/s" <<< "$out"
    fi
    out=$(qa params eth0 set SpeedDuplex "Auto Negotiation" 2>&1); rc=$?
    echo "$out"
    tb_expect "back to autonegotiation, exit 0" 0 "$rc"
    tb_expect "autonegotiation is on again" on "$(ethtool eth0 | sed -n 's/^[[:space:]]*Auto-negotiation: //p')"

    out=$(qa params eth0 set ReceiveBuffers 512 2>&1); rc=$?
    echo "$out"
    tb_expect "receive ring 512: exit 0" 0 "$rc"
    tb_expect "the driver's receive ring is 512" 512 \
        "$(ethtool -g eth0 | sed -n '/^Current/,$p' | sed -n 's/^RX:[[:space:]]*//p' | head -1)"
    out=$(qa params eth0 set MaxFrameSize 2014 2>&1); rc=$?
    tb_expect "largest frame 2014: exit 0 ($out)" 0 "$rc"
    tb_expect "the MTU is 2000" 2000 "$(cat /sys/class/net/eth0/mtu)"
    out=$(qa params eth0 set NetworkAddress 02AABBCCDDEE 2>&1); rc=$?
    tb_expect "station address: exit 0 ($out)" 0 "$rc"
    tb_expect "the address is 02:aa:bb:cc:dd:ee" 02:aa:bb:cc:dd:ee "$(cat /sys/class/net/eth0/address)"

    local supports
    supports=$(ethtool eth0 | sed -n 's/^[[:space:]]*Supports Wake-on: //p')
    echo "Supports Wake-on: $supports"
    if [ -z "$supports" ] || [ "$supports" = d ]; then
        tb_check "no wake-on-LAN modes: none offered" sh -c "! grep -q '^WakeOnLan ' <<EOT
$list
EOT"
    else
        tb_check "wake-on-LAN is offered" grep -q "^WakeOnLan " <<< "$list"
        # The reference: whether the driver takes the mode from ethtool itself.
        local ref
        ethtool -s eth0 wol g 2>&1; ref=$?
        ethtool -s eth0 wol d 2>/dev/null
        out=$(qa params eth0 set WakeOnLan "Magic Packet" 2>&1); rc=$?
        echo "$out"
        if [ "$ref" = 0 ]; then
            tb_expect "wake on magic packet: exit 0" 0 "$rc"
            tb_expect "the driver wakes on magic packets" g "$(ethtool eth0 | sed -n 's/^[[:space:]]*Wake-on: //p')"
        else
            tb_expect "wake on magic packet, refused by the driver as by ethtool: exit 1" 1 "$rc"
            tb_check "the answer says the driver refused it" grep -qF "refused wake-on-LAN 'Magic Packet'" <<< "$out"
        fi
        out=$(qa params eth0 set WakeOnLan Disabled 2>&1); rc=$?
        tb_expect "wake-on-LAN off: exit 0" 0 "$rc"
        tb_expect "the driver wakes on nothing" d "$(ethtool eth0 | sed -n 's/^[[:space:]]*Wake-on: //p')"
    fi
}
