#!/bin/bash
# Runs inside the test bed VM, in the root made by the init: names the NICs, then runs the
# scenario's vm_main and leaves its exit code in the run's folder.
set -u
. /tb/env
export TB_OUT=/tb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME=/root LANG=C.UTF-8
export TB_SRC TB_BUILD TB_SCENARIO TB_NIC TB_PEER_NIC
. "$TB_SRC/tests/testbed/lib.sh"
ip link set lo up
# Drivers name their interfaces in the order they load: name them by their addresses
# instead, eth0 the NIC under test and eth1 the peer's.
for i in /sys/class/net/*; do
    case "$(cat "$i/address")" in
        52:54:00:7b:00:01) ip link set "${i##*/}" name tb0 ;;
        52:54:00:7b:00:02) ip link set "${i##*/}" name tb1 ;;
    esac
done
ip link set tb0 name eth0 && ip link set tb1 name eth1 || echo "testbed: cannot name the NICs: $(ip -o link)"
echo "testbed: $(uname -r), eth0 $(tb_driver eth0), eth1 $(tb_driver eth1); scenario $(basename "$TB_SCENARIO")"
if [ "${TB_SHELL:-0}" = 1 ]; then
    echo "testbed: a shell in the VM (the helpers of lib.sh are loaded; exit powers off)"
    setsid -c bash -i
    echo 0 > /tb/rc
    exit 0
fi
. "$TB_SCENARIO"
t0=$(date +%s%N)
vm_main
tb_finish
rc=$?
echo "testbed: the scenario ran $(( ($(date +%s%N) - t0) / 1000000 )) ms in the VM"
echo $rc > /tb/rc
