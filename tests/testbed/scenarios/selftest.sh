# The driver's own self-test behind the Diagnostics rows: `ethtool -t eth0 offline` is the
# reference; `qoractl diag --driver-test --offline` must name the tests as the driver does
# with the same codes, and `qoractl diag` must fail MAC Registers, Loopback and Cable link
# exactly where the driver's register, loopback and link tests fail (never "not supported"
# nor a pass), with the driver's other tests listed beside the rows.

# "name<TAB>code" per test of `ethtool -t`, names as the driver gives them.
ethtool_tests() {
    ethtool -t "$1" "$2" | sed -n '/extra info/,$p' | sed '1d' | sed -E 's/[[:space:]]+([0-9]+)$/\t\1/'
}
# The same from qoractl's --driver-test --json.
qoractl_tests() {
    qa diag "$1" --driver-test --offline --json |
        python3 -c 'import json,sys; [print("%s\t%d" % (r["name"].rstrip(), r["result"])) for r in json.load(sys.stdin).get("results", [])]'
}
code_of() {  # tests, word: the code of the first test whose name has the word
    echo "$1" | grep -i "$2" | head -1 | cut -f2
}
row_json() {  # json, row: "pass fail" or "notSupported"
    echo "$1" | python3 -c "import json,sys; r=json.load(sys.stdin)['rows']['$2']; print('notSupported' if 'notSupported' in r else '%d %d' % (r['pass'], r['fail']))"
}
has_line() { grep -qF -- "$2" <<< "$1"; }
vm_main() {
    mkdir -p /tmp/qora && chmod 700 /tmp/qora
    ip link set eth0 up && ip link set eth1 up
    tb_wait_link eth0 20 || { tb_fail "link" "eth0 has no link"; return; }
    local ref ours
    ref=$(ethtool_tests eth0 offline | sed -E 's/[[:space:]]+\t/\t/')
    echo "ethtool -t eth0 offline:"; echo "$ref"
    tb_wait_link eth0 20 >/dev/null
    ours=$(qoractl_tests eth0)
    echo "qoractl diag eth0 --driver-test --offline:"; echo "$ours"
    [ -n "$ref" ] || { tb_fail "ethtool -t" "the driver gave no self-test"; return; }
    tb_expect "driver-test names the tests as the driver does" "$(echo "$ref" | cut -f1)" "$(echo "$ours" | cut -f1)"
    tb_expect "driver-test gives the driver's codes" "$(echo "$ref" | cut -f2)" "$(echo "$ours" | cut -f2)"

    tb_wait_link eth0 20 >/dev/null
    local j
    j=$(qa diag eth0 --tests mac,loopback,cable --times 1 --json 2>&1)
    echo "$j"
    local row word code want
    for pair in mac:register loopback:loopback cable:link; do
        row=${pair%%:*} word=${pair#*:}
        code=$(code_of "$ref" "$word")
        if [ -z "$code" ]; then
            want=notSupported
        elif [ "$code" = 0 ]; then
            want="1 0"
        else
            want="0 1"
        fi
        tb_expect "row $row agrees with the driver's $word test (code ${code:-none})" "$want" "$(row_json "$j" "$row" 2>&1)"
    done
    # Every row: PHY Registers has no driver test behind it: not supported, with the reason.
    tb_wait_link eth0 20 >/dev/null
    j=$(qa diag eth0 --times 1 --json 2>&1)
    echo "$j" | grep -A2 '"phy"'
    tb_expect "row phy: not supported" notSupported "$(row_json "$j" phy 2>&1)"
    tb_check "row phy says why" grep -q '"notSupported": "The driver of eth0' <<< "$j"
    local line
    while IFS=$'\t' read -r name code; do
        name=$(echo "$name" | sed 's/[[:space:]]*$//')
        if [ "$code" = 0 ]; then line="$name: passed"; else line="$name: failed (code $code)"; fi
        tb_check "diag lists '$line'" has_line "$j" "$line"
    done <<< "$ref"
}
