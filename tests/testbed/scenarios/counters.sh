# Counters as the kernel measures them: the driver's own named counters (ethtool -S) in
# qoractl stats --driver, and no frame counted as directed where the kernel gives only totals.
vm_main() {
    tb_peer || { tb_fail "peer" "cannot set up the peer"; return; }
    busybox ping -c 3 -W 3 $TB_NET.2 >/dev/null
    local truth ours missing=""
    truth=$(ethtool -S eth0 | awk 'NR > 1 {sub(/:$/, "", $1); print $1}')
    ours=$(qa stats eth0 --driver 2>&1)
    echo "$ours" | head -20
    for n in $truth; do
        echo "$ours" | grep -qw "$n" || missing="$missing $n"
    done
    [ -z "$missing" ] && tb_pass "stats --driver shows every counter of ethtool -S" ||
        tb_fail "stats --driver shows every counter of ethtool -S" "missing:$missing"
    local m
    m=$(qa metrics 2>&1)
    if echo "$m" | grep 'adapter="eth0"' | grep -q 'cast="directed"'; then
        tb_fail "metrics count no frame as directed" "$(echo "$m" | grep 'adapter="eth0"' | grep 'cast="directed"' | head -3)"
    else
        tb_pass "metrics count no frame as directed"
    fi
}
