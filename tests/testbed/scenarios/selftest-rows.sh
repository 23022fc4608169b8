# The Diagnostics rows on the driver's own self-test, against ethtool on the same NIC: the
# tests named as the driver names them; MAC Registers from its register test, Loopback from its
# loopback test, Cable link from its link test, each passing where ethtool's passes and
# failing with its code where it fails; the driver's other tests shown too.
vm_main() {
    ip link set eth0 up
    tb_wait_link eth0 || { tb_fail "link" "eth0 has no link"; return; }
    local truth ours names
    truth=$(tb_ethtool_test eth0 offline)
    echo "ethtool -t eth0 offline:"; echo "$truth"
    tb_wait_link eth0 20 >/dev/null
    ours=$(qa diag eth0 --driver-test --offline --json 2>&1)
    echo "$ours" > /tb/driver-test.json
    names=$(echo "$ours" | python3 -c '
import json, sys
print("\n".join(" ".join(r["name"].split()) for r in json.load(sys.stdin)["results"]))' 2>&1)
    tb_expect "driver test: the names the driver gives" "$(echo "$truth" | grep '|' | cut -d'|' -f1)" "$names"
    tb_wait_link eth0 20 >/dev/null

    local rows text
    rows=$(qa diag eth0 --times 1 --json 2>&1)
    tb_wait_link eth0 20 >/dev/null
    text=$(qa diag eth0 --times 1 2>&1)
    echo "$rows" > /tb/diag.json
    echo "$text" > /tb/diag.txt
    echo "$text"
    local line name code row label
    while IFS='|' read -r name code; do
        case "$name" in
            *[Rr]egister*) row=mac label="MAC Registers" ;;
            *[Ll]oopback*) row=loopback label="Loopback" ;;
            *[Ll]ink*) row=cable label="Cable link" ;;
            *)
                # Another of the driver's tests (EEPROM, interrupt, ...): shown by its name.
                if echo "$text" | tr -s ' \t' '  ' | grep -qiF "$name"; then
                    tb_pass "diag shows the driver's '$name'"
                else
                    tb_fail "diag shows the driver's '$name'" "not in: $(echo "$text" | tail -8)"
                fi
                continue ;;
        esac
        local got
        got=$(echo "$rows" | python3 -c '
import json, sys
r = json.load(sys.stdin)["rows"]["'$row'"]
print("not supported" if "notSupported" in r else "pass" if r.get("pass", 0) and not r.get("fail", 0) else "fail" if r.get("fail", 0) and not r.get("pass", 0) else "mixed %s" % r)' 2>&1)
        if [ "$code" = 0 ]; then
            tb_expect "$label row passes as the driver's '$name' does" pass "$got"
        else
            tb_expect "$label row fails as the driver's '$name' does" fail "$got"
            if echo "$text" | grep "^$label" | grep -qw "$code"; then
                tb_pass "$label row shows the driver's code $code"
            else
                tb_fail "$label row shows the driver's code $code" "$(echo "$text" | grep "^$label" | tail -2)"
            fi
        fi
    done < <(echo "$truth" | grep '|')
}
