#!/usr/bin/env bash
# How the host backend scales with the number of interfaces: for N = 125, 250, 500, 1000
# (or the counts given), builds N veth interfaces (N/2 pairs) in a network namespace of its
# own, then measures in it
#   list   QORA_MACHINE=host qoractl list --all (median of 5 runs, a new state folder each):
#          wall time and processor time (user + system)
#   diag   QORADiag under xvfb-run from its start until its main window is mapped (the
#          frame fills the adapter tree before it shows), median of 3: wall time and the
#          processor time it used until then
#   idle   QORADiag's CPU time (ms) over 5 s of idling, from 2 s after it is ready
# and prints each figure with its ratio to the previous N (the goal: at most 2.2 per doubling).
# On a machine others use too, the wall times follow their load; the processor times hardly.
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

runList() {  # prints "wall_ms cpu_ms" for one listing with a fresh state folder
    local s=$T/list$RANDOM t0 t1 cpu
    local TIMEFORMAT="%3U %3S"
    t0=$(nowMs)
    { time ip netns exec "$NS" env QORA_MACHINE=host QORA_STATE_DIR="$s" "$QORACTL" list --all \
        > "$T/list.out"; } 2> "$T/list.time" || return 1
    t1=$(nowMs)
    cpu=$(awk '{printf "%d", ($1 + $2) * 1000}' "$T/list.time")
    rm -rf "$s"
    echo "$((t1 - t0)) $cpu"
}

runDiag() {  # prints "startup_ms startup_cpu_ms idle_cpu_ms" for one QORADiag start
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
        ready=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
        sleep 2
        a=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
        sleep 5
        b=$(awk "{print \$14 + \$15}" /proc/$pid/stat)
        kill $pid
        wait $pid 2>/dev/null
        echo "$((t1 - t0)) $((ready * 1000 / hz)) $(((b - a) * 1000 / hz))"
    ' bash "$DIAG"
    rm -rf "$s"
}

ratio() {  # a / b with two decimals, or "-" without a previous figure
    if [ -n "$2" ] && [ "$2" != "-" ] && [ "$1" != "-" ]; then
        awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / (b ? b : 1)}'
    else
        echo "-"
    fi
}

ip netns add "$NS" || exit 1
have=0
prev=(- - - -)
printf "%6s %8s %6s %8s %6s %8s %6s %8s %6s %10s\n" N list_ms ratio list_cpu ratio diag_ms ratio diag_cpu ratio idle_cpu/5s
for n in "${COUNTS[@]}"; do
    # Grow the namespace to n interfaces (pairs keep both ends in the namespace).
    { for ((i = have / 2; i < n / 2; i++)); do echo "link add s${i}a type veth peer name s${i}b"; done; } |
        ip -n "$NS" -batch - || exit 1
    have=$n
    for r in 1 2 3 4 5; do runList; done > "$T/list"
    grep -q "s0a" "$T/list.out" || { echo "the listing lacks the namespace's interfaces"; exit 1; }
    now=("$(awk '{print $1}' "$T/list" | median)" "$(awk '{print $2}' "$T/list" | median)" - -)
    idleMs="-"
    if [ -x "$DIAG" ] && command -v xvfb-run > /dev/null; then
        for r in 1 2 3; do runDiag; done > "$T/diag"
        now[2]=$(awk '{print $1}' "$T/diag" | median)
        now[3]=$(awk '{print $2}' "$T/diag" | median)
        idleMs=$(awk '{print $3}' "$T/diag" | median)
    fi
    printf "%6d %8s %6s %8s %6s %8s %6s %8s %6s %10s\n" "$n" \
        "${now[0]}" "$(ratio "${now[0]}" "${prev[0]}")" "${now[1]}" "$(ratio "${now[1]}" "${prev[1]}")" \
        "${now[2]}" "$(ratio "${now[2]}" "${prev[2]}")" "${now[3]}" "$(ratio "${now[3]}" "${prev[3]}")" "$idleMs"
    prev=("${now[@]}")
done
