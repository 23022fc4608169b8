# The driver's own self-test through qoractl against ethtool on the same NIC: as many results,
# the same code for each, the same verdict (the offline test on QEMU's emulated hardware fails
# its register and loopback tests), and the link back afterwards.
compare_codes() {  # mode: online|offline
    local mode=$1 truth ours rc
    truth=$(tb_ethtool_test eth0 "$mode")
    echo "ethtool -t eth0 $mode:"; echo "$truth"
    tb_wait_link eth0 20 >/dev/null
    local flag=""
    [ "$mode" = offline ] && flag=--offline
    ours=$(qa diag eth0 --driver-test $flag --json 2>&1)
    rc=$?
    echo "$ours" > "/tb/driver-test-$mode.json"
    local codes
    codes=$(echo "$ours" | python3 -c 'import json,sys; print(" ".join(str(r["result"]) for r in json.load(sys.stdin)["results"]))' 2>&1)
    tb_expect "driver test ($mode): the codes ethtool shows, in its order" \
        "$(echo "$truth" | grep '|' | cut -d'|' -f2 | tr '\n' ' ' | sed 's/ $//')" "$codes"
    local verdict expected_rc
    verdict=$(echo "$truth" | sed -n 's/^result //p')
    [ "$verdict" = PASS ] && expected_rc=0 || expected_rc=1
    tb_expect "driver test ($mode): exit code follows ethtool's $verdict" "$expected_rc" "$rc"
    tb_expect "driver test ($mode): the verdict is ethtool's" "$(echo "$verdict" | tr A-Z a-z)" \
        "$(echo "$ours" | python3 -c 'import json,sys; print(json.load(sys.stdin)["result"])' 2>&1)"
}
vm_main() {
    ip link set eth0 up
    tb_wait_link eth0 || { tb_fail "link" "eth0 has no link"; return; }
    compare_codes offline
    tb_check "the link is back after the offline test" tb_wait_link eth0 20
    compare_codes online
}
