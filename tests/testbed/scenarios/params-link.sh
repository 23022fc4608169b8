# Parameters the link or the driver may not follow, read back after the restart: a forced
# speed exits 0 only where the link runs at it afterwards, and otherwise 1 saying the speed
# it runs at; the answer names the value as written; flow control as the driver then reports
# it; wake-on-LAN offered as a parameter exactly where the driver has modes.
speed() { ethtool eth0 | sed -n 's/^\tSpeed: \([0-9]*\)Mb\/s/\1/p'; }
duplex() { ethtool eth0 | sed -n 's/^\tDuplex: //p'; }
vm_main() {
    ip link set eth0 up
    tb_wait_link eth0 || { tb_fail "link" "eth0 has no link"; return; }
    local out rc
    out=$(qa params eth0 set SpeedDuplex "100Mbps/Full Duplex" 2>&1)
    rc=$?
    echo "$out"
    tb_wait_link eth0 10 >/dev/null
    local s d
    s=$(speed) d=$(duplex)
    echo "ethtool: ${s:-?} Mb/s $d"
    if [ "$s" = 100 ] && [ "$d" = Full ]; then
        tb_expect "forced 100 Mbit/s: the link follows and the set exits 0" 0 "$rc"
        if echo "$out" | grep -qF "100Mbps/Full Duplex"; then
            tb_pass "the answer names the value as written"
        else
            tb_fail "the answer names the value as written" "$out"
        fi
    else
        tb_expect "forced 100 Mbit/s: the link runs at ${s:-?} Mb/s, so the set exits 1" 1 "$rc"
        if [ -n "$s" ] && echo "$out" | grep -q "$s"; then
            tb_pass "the refusal says the link runs at $s Mbit/s"
        else
            tb_fail "the refusal says the link runs at ${s:-?} Mbit/s" "$out"
        fi
    fi
    qa params eth0 set SpeedDuplex "Auto Negotiation" >/dev/null 2>&1
    tb_wait_link eth0 10 >/dev/null

    # Flow control: whatever the set answers, it agrees with what the driver then reports.
    out=$(qa params eth0 set FlowControl "Rx & Tx Enabled" 2>&1)
    rc=$?
    local pause
    pause=$(ethtool -a eth0 | awk '$1 == "RX:" {rx = $2} $1 == "TX:" {tx = $2} END {print rx "/" tx}')
    if [ "$pause" = on/on ]; then
        tb_expect "flow control Rx & Tx: the driver took it and the set exits 0" 0 "$rc"
    else
        tb_expect "flow control Rx & Tx: the driver reports $pause, so the set exits 1" 1 "$rc"
    fi

    # Wake-on-LAN: a parameter where the driver offers modes, none where it offers none.
    local modes offered
    modes=$(ethtool eth0 | sed -n 's/^\tSupports Wake-on: //p')
    offered=$(qa params eth0 --json | python3 -c '
import json, sys
print(" ".join(p["name"] for p in json.load(sys.stdin) if "wake" in (p["name"] + p["description"]).lower()))' 2>&1)
    if [ -n "$modes" ] && [ "$modes" != d ]; then
        [ -n "$offered" ] && tb_pass "wake-on-LAN is a parameter (driver modes $modes: $offered)" ||
            tb_fail "wake-on-LAN is a parameter" "the driver offers $modes, params offers none"
    else
        [ -z "$offered" ] && tb_pass "no wake-on-LAN parameter (the driver has no modes)" ||
            tb_fail "no wake-on-LAN parameter" "the driver has no modes, params offers $offered"
    fi
}
