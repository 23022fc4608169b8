#!/usr/bin/env bash
# How the host backend scales with the number of interfaces: for N = 125, 250, 500, 1000
# (or the counts given), builds N veth interfaces (N/2 pairs) in a network namespace of its
# own, then measures in it
#   list   QORA_MACHINE=host qoractl list --all (median of 5 runs, a new state folder each)
#   diag   QORADiag under xvfb-run from its start until its main window is mapped (the
#          frame fills the adapter tree before it shows), median of 3
#   idle   QORADiag's CPU time (ms) over 10 s of idling, from 2 s after it is ready
# and prints each figure with its ratio to the previous N (the goal: at most 2.2 per doubling).
# Run as root:  bench/host_scale_bench.sh BUILD_DIR [N...]
set -u
BUILD=${1:?usage: host_scale_bench.sh BUILD_DIR [N...]}
shift
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(125 250 500 1000)
QORACTL=$BUILD/bin/qoractl
DIAG=$BUILD/bin/QORADiag
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)"; exit 2; }
NS=qscale$$
T=$(mktemp -d)
cleanup() {
    ip netns pids "$NS" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
    ip netns del "$NS" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
nowMs() { date +%s%3N; }

runList() {  # prints milliseconds for one listing with a fresh state folder
    local s=$T/list$RANDOM t0 t1
    t0=$(nowMs)
    ip netns exec "$NS" env QORA_MACHINE=host QORA_STATE_DIR="$s" "$QORACTL" list --all > "$T/list.out" || return 1
    t1=$(nowMs)
    rm -rf "$s"
    echo $((t1 - t0))
}

runDiag() {  # prints "startup_ms idle_cpu_ms" for one QORADiag start
    local s=$T/diag$RANDOM
    ip netns exec "$NS" env QORA_MACHINE=host QORA_STATE_DIR="$s" xvfb-run -a bash -c '
        diag=$1
        t0=$(date +%s%3N)
        "$diag" > /dev/null 2>&1 &
        pid=$!
        # Ready: the main window (class QORADiag) is mapped; the frame fills the tree before it shows.
        for ((i = 0; i < 1000; i++)); do
            xwininfo -root -tree 2>/dev/null | grep -q "(\"QORADiag\"" && break
            sleep 0.005
        done
        t1=$(date +%s%3N)
        hz=$(getconf CLK_TCK)
        sleep 2
        a=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
        sleep 10
        b=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
        kill $pid
        wait $pid 2>/dev/null
        echo "$((t1 - t0)) $(((b - a) * 1000 / hz))"
    ' bash "$DIAG"
    rm -rf "$s"
}

ip netns add "$NS" || exit 1
have=0
prevList="" prevDiag=""
printf "%6s %10s %7s %11s %7s %14s\n" N list_ms ratio diag_ms ratio idle_cpu_ms/10s
for n in "${COUNTS[@]}"; do
    # Grow the namespace to n interfaces (pairs keep both ends in the namespace).
    { for ((i = have / 2; i < n / 2; i++)); do echo "link add s${i}a type veth peer name s${i}b"; done; } |
        ip -n "$NS" -batch - || exit 1
    have=$n
    listMs=$(for r in 1 2 3 4 5; do runList; done | median)
    grep -q "s0a" "$T/list.out" || { echo "the listing lacks the namespace's interfaces"; exit 1; }
    diagMs="-" idleMs="-"
    if [ -x "$DIAG" ] && command -v xvfb-run > /dev/null; then
        for r in 1 2 3; do runDiag; done > "$T/diag"
        diagMs=$(awk '{print $1}' "$T/diag" | median)
        idleMs=$(awk '{print $2}' "$T/diag" | median)
    fi
    lr="-" dr="-"
    [ -n "$prevList" ] && lr=$(awk -v a="$listMs" -v b="$prevList" 'BEGIN {printf "%.2f", a / (b ? b : 1)}')
    [ -n "$prevDiag" ] && [ "$diagMs" != "-" ] && dr=$(awk -v a="$diagMs" -v b="$prevDiag" 'BEGIN {printf "%.2f", a / (b ? b : 1)}')
    printf "%6d %10s %7s %11s %7s %14s\n" "$n" "$listMs" "$lr" "$diagMs" "$dr" "$idleMs"
    prevList=$listMs prevDiag=$diagMs
done
