# Helpers of the test bed scenarios, in the VM (vm_main) and on the host (host_check).
# Each check prints one line, "PASS name", "FAIL name: why" or "SKIP name: why", into the
# console and the run's results file; tb_finish turns them into the exit code.
TB_FAILS=0 TB_PASSES=0 TB_SKIPS=0
tb_result() {  # PASS|FAIL|SKIP, name, text...
    local kind=$1 name=$2
    shift 2
    local line="$kind $name${*:+: $*}"
    echo "$line"
    echo "$line" >> "$TB_OUT/results"
    case "$kind" in
        PASS) TB_PASSES=$((TB_PASSES + 1)) ;;
        FAIL) TB_FAILS=$((TB_FAILS + 1)) ;;
        SKIP) TB_SKIPS=$((TB_SKIPS + 1)) ;;
    esac
}
tb_pass() { tb_result PASS "$@"; }
tb_fail() { tb_result FAIL "$@"; }
tb_skip() { tb_result SKIP "$@"; }
# tb_check name command...: PASS when the command exits 0, otherwise FAIL with its output.
tb_check() {
    local name=$1 out
    shift
    if out=$("$@" 2>&1); then tb_pass "$name"; else tb_fail "$name" "$(echo "$out" | tail -5)"; fi
}
# tb_expect name expected actual
tb_expect() {
    if [ "$2" = "$3" ]; then tb_pass "$1"; else tb_fail "$1" "expected '$2', got '$3'"; fi
}
tb_finish() {
    echo "testbed: $TB_PASSES passed, $TB_FAILS failed, $TB_SKIPS skipped"
    [ "$TB_FAILS" -eq 0 ] || return 1
    [ "$TB_PASSES" -gt 0 ] || [ "$TB_SKIPS" -eq 0 ] || return 77
    return 0
}

# In the VM ---------------------------------------------------------------------------------
tb_driver() { basename "$(readlink "/sys/class/net/$1/device/driver")"; }
# qoractl on the host backend, with a machine state of its own: qa for this side, qb for the peer.
qa() { env QORA_MACHINE=host QORA_STATE_DIR=/tmp/qora/a "$TB_BUILD/bin/qoractl" "$@"; }
qb() { ip netns exec peer env QORA_MACHINE=host QORA_STATE_DIR=/tmp/qora/b "$TB_BUILD/bin/qoractl" "$@"; }
# The peer: eth1 in a network namespace of its own, so frames between the two cross the wire.
TB_NET=192.168.77
tb_peer() {
    mkdir -p /tmp/qora && chmod 700 /tmp/qora
    ip netns add peer || return 1
    ip link set eth1 netns peer || return 1
    ip -n peer link set lo up
    ip -n peer link set eth1 up
    ip link set eth0 up
    ip addr add $TB_NET.1/24 dev eth0
    ip -n peer addr add $TB_NET.2/24 dev eth1
    tb_wait_link eth0 && ip netns exec peer sh -c "$(declare -f tb_wait_link); tb_wait_link eth1"
}
tb_wait_link() {  # interface [seconds]
    local i
    for ((i = 0; i < ${2:-10} * 10; i++)); do
        [ "$(cat "/sys/class/net/$1/carrier" 2>/dev/null)" = 1 ] && return 0
        sleep 0.1
    done
    echo "no link on $1 after ${2:-10} s"
    return 1
}

# On the host -------------------------------------------------------------------------------
# tb_pcap filter-free summary of the wire: one line per frame, "dst src type [vlan-id inner-type]".
tb_frames() { python3 "$TB_SRC/tests/testbed/frames.py" "$TB_OUT/wire.pcap"; }
