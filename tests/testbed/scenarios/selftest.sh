# The driver's own self-test behind the Diagnostics rows: `ethtool -t eth0 offline` is the
# reference; `qoractl diag --driver-test --offline` must name the tests as the driver does
# with its codes (where two runs of the driver agree: under emulation its interrupt and
# loopback tests depend on timing), and `qoractl diag` must fail MAC Registers, Loopback and
# Cable link exactly where the same run of the driver fails its register, loopback and link
# tests (never "not supported" nor a pass), with the driver's other tests listed beside the
# rows.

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
    echo "$1" | python3 -c "import json,sys; r=json.load(sys.stdin)['rows']['$2']; print('notSupported' if r.get('result') == 'not_supported' else '%d %d' % (r['pass'], r['fail']))"
}
listed() {  # json, name: the driver's test listed with its result
    grep -F "\"$2: " <<< "$1" | grep -qE ': (passed|failed \(code [0-9]+\))"'
}
# A row's expected counts from the same run's line of the driver's test: "1 0" passed, "0 1" failed.
want_of() {  # json, word
    local line
    line=$(echo "$1" | grep -i "\"$2[^\"]*: " | head -1)
    case "$line" in
        *": passed"*) echo "1 0" ;;
        *": failed"*) echo "0 1" ;;
        *) echo notSupported ;;
    esac
}
vm_main() {
    mkdir -p /tmp/qora && chmod 700 /tmp/qora
    ip link set eth0 up && ip link set eth1 up
    tb_wait_link eth0 20 || { tb_fail "link" "eth0 has no link"; return; }
    # The driver's own self-test twice: under emulation some of its tests (interrupt, loopback)
    # depend on timing, so codes are compared where the driver gives the same code twice.
    local ref ref2 ours
    ref=$(ethtool_tests eth0 offline | sed -E 's/[[:space:]]+\t/\t/')
    echo "ethtool -t eth0 offline:"; echo "$ref"
    tb_wait_link eth0 20 >/dev/null
    ref2=$(ethtool_tests eth0 offline | sed -E 's/[[:space:]]+\t/\t/')
    tb_wait_link eth0 20 >/dev/null
    ours=$(qoractl_tests eth0)
    echo "qoractl diag eth0 --driver-test --offline:"; echo "$ours"
    [ -n "$ref" ] || { tb_fail "ethtool -t" "the driver gave no self-test"; return; }
    tb_expect "driver-test names the tests as the driver does" "$(echo "$ref" | cut -f1)" "$(echo "$ours" | cut -f1)"
    local name code code2 mine
    while IFS=$'\t' read -r name code; do
        code2=$(echo "$ref2" | grep -F "$name" | cut -f2)
        mine=$(echo "$ours" | grep -F "$(echo "$name" | sed 's/[[:space:]]*$//')" | cut -f2)
        if [ "$code" = "$code2" ]; then
            tb_expect "driver-test: $name gives the driver's code $code" "$code" "$mine"
        else
            echo "note: $name gave $code and $code2 in two runs of ethtool; ours gave $mine"
        fi
    done <<< "$ref"

    # The rows, against the driver's own results of the same run (listed beside them).
    tb_wait_link eth0 20 >/dev/null
    local j
    j=$(qa diag eth0 --times 1 --json 2>/dev/null)
    echo "$j"
    local row word
    for pair in mac:register loopback:loopback cable:link; do
        row=${pair%%:*} word=${pair#*:}
        tb_expect "row $row agrees with the driver's $word test of the same run" "$(want_of "$j" "$word")" \
            "$(row_json "$j" "$row" 2>&1)"
    done
    # PHY Registers has no driver test behind it: not supported, with the reason.
    tb_expect "row phy: not supported" notSupported "$(row_json "$j" phy 2>&1)"
    tb_check "row phy says why" grep -q '"reason": "The driver of eth0' <<< "$j"
    # Every test of the driver is listed, named as the driver names it.
    while IFS=$'\t' read -r name code; do
        name=$(echo "$name" | sed 's/[[:space:]]*$//')
        tb_check "diag lists the driver's '$name'" listed "$j" "$name"
    done <<< "$ref"
    # Where the driver's register test fails (as on the emulated hardware), the row fails.
    code=$(code_of "$ref" register)
    if [ "$code" = "$(code_of "$ref2" register)" ] && [ "$code" != 0 ]; then
        tb_expect "MAC Registers fails as the driver's register test does (code $code)" "0 1" "$(row_json "$j" mac)"
    fi
}
