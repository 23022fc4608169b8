#!/usr/bin/env bash
# The test bed: Debian's own kernel with its real e1000 and e1000e drivers, booted under QEMU
# (software emulation: no KVM needed) from a busybox initramfs made here, running the freshly
# built programs of a build tree against the NICs of the emulated machine.
#
#   scripts/testbed.sh prepare BUILD_DIR            kernel and initramfs into BUILD_DIR/testbed/cache
#   scripts/testbed.sh run BUILD_DIR SCENARIO [--nic e1000|e1000e] [--timeout SECONDS] [--shell]
#
# SCENARIO is a file of tests/testbed/scenarios (name without .sh, or a path). The machine has
# two NICs on one wire: eth0 (the model under test, --nic, default e1000) and eth1 (the other
# model), which the scenario's helpers move into a network namespace of its own: the peer.
# QEMU writes the wire as eth0 sees it to wire.pcap. The VM sees /usr and /etc of this
# machine and the source and build trees read-only, at their own paths, so the programs and
# their libraries are the host's; everything it writes goes to a fresh /tmp or to the run's
# folder, BUILD_DIR/testbed/runs/SCENARIO-NIC (console.log, wire.pcap, results, rc).
#
# Exit codes: 0 every check passed, 1 a check failed (or the VM did not finish in time),
# 77 the test bed cannot run here (no QEMU, busybox or kernel package; the reason is printed).
set -uo pipefail
SKIP=77
here=$(cd "$(dirname "$0")/.." && pwd)
scenarios="$here/tests/testbed/scenarios"

skip() { echo "SKIP: $*"; exit $SKIP; }
die() { echo "testbed: $*" >&2; exit 1; }

# Modules the VM loads, their dependencies first (read from each module's own list).
wanted_modules=(virtio_pci 9pnet_virtio 9p e1000 e1000e 8021q)

fetch_kernel() {  # cache folder: the kernel package (downloaded once), its version in kernel.deb
    local cache=$1 meta pkg
    [ -s "$cache/kernel.deb" ] && return 0
    command -v apt-get >/dev/null || skip "apt-get is missing: cannot download Debian's kernel package"
    mkdir -p "$cache/dl" && cd "$cache/dl" || return 1
    rm -f ./*.deb
    apt-get download linux-image-amd64 >/dev/null 2>apt.err ||
        skip "cannot download linux-image-amd64 (no network or package lists?): $(tail -1 apt.err)"
    meta=$(ls linux-image-amd64_*.deb)
    # The meta package names the versioned image package it stands for.
    pkg=$(dpkg-deb -f "$meta" Depends | tr ',' '\n' | sed -n 's/^ *\(linux-image-[^ ]*\) .*/\1/p' | head -1)
    [ -n "$pkg" ] || die "$meta names no kernel image package"
    apt-get download "$pkg" >/dev/null 2>apt.err || skip "cannot download $pkg: $(tail -1 apt.err)"
    mv "$(ls "${pkg}"_*.deb)" ../kernel.deb.part && mv ../kernel.deb.part ../kernel.deb
    cd - >/dev/null && rm -rf "$cache/dl"
}

build_initramfs() {  # cache folder
    local cache=$1 tree="$1/unpacked" root="$1/initramfs.d" kver moddir busybox
    busybox=$(command -v busybox) || skip "busybox is missing (package busybox-static)"
    [[ "$(ldd "$busybox" 2>&1)" == *"not a dynamic executable"* ]] ||
        skip "$busybox is not statically linked (package busybox-static)"
    rm -rf "$tree" "$root" && mkdir -p "$tree" "$root" || return 1
    # Only the kernel and the module folders our modules can come from.
    dpkg-deb --fsys-tarfile "$cache/kernel.deb" |
        tar -x -C "$tree" --wildcards './boot/vmlinuz-*' './lib/modules/*/kernel/net' './lib/modules/*/kernel/drivers/net' \
            './lib/modules/*/kernel/drivers/virtio' './lib/modules/*/kernel/drivers/ptp' './lib/modules/*/kernel/drivers/pps' \
            './lib/modules/*/kernel/fs' './lib/modules/*/kernel/lib' './lib/modules/*/kernel/crypto' ||
        die "cannot unpack $cache/kernel.deb"
    kver=$(ls "$tree/lib/modules")
    moddir="$tree/lib/modules/$kver/kernel"
    mkdir -p "$root"/{bin,dev,proc,sys,newroot,tb,modules}
    cp "$busybox" "$root/bin/busybox"
    for a in sh mount umount mkdir insmod chroot poweroff sleep cat echo ln mknod; do ln -s busybox "$root/bin/$a"; done
    # Load order: a module after every module it depends on.
    local -A path_of=() seen=()
    local f n order=()
    while IFS= read -r f; do
        n=$(basename "$f"); n=${n%%.ko*}; path_of[${n//-/_}]=$f
    done < <(find "$moddir" -name '*.ko*')
    visit() {
        local m=${1//-/_} f d deps
        [ -n "${seen[$m]:-}" ] && return 0
        seen[$m]=1
        f=${path_of[$m]:-}
        [ -n "$f" ] || return 0  # built into the kernel
        case "$f" in
            *.ko.xz) xz -dc "$f" > "$root/modules/$m.ko" ;;
            *.ko.zst) zstd -qdc "$f" > "$root/modules/$m.ko" ;;
            *.ko.gz) gzip -dc "$f" > "$root/modules/$m.ko" ;;
            *) cp "$f" "$root/modules/$m.ko" ;;
        esac || die "cannot copy module $f"
        deps=$(busybox strings -a "$root/modules/$m.ko" | sed -n 's/^depends=//p' | head -1)
        for d in ${deps//,/ }; do visit "$d"; done
        order+=("$m")
    }
    for n in "${wanted_modules[@]}"; do
        [ -n "${path_of[$n]:-}" ] || die "kernel $kver has no module $n"
        visit "$n"
    done
    printf '%s\n' "${order[@]}" > "$root/modules/order"
    cp "$here/tests/testbed/init" "$root/init" && chmod 755 "$root/init"
    cp "$tree/boot/vmlinuz-$kver" "$cache/vmlinuz"
    (cd "$root" && find . | busybox cpio -o -H newc | gzip -1) > "$cache/initramfs.gz" || die "cannot pack the initramfs"
    echo "$kver" > "$cache/kernel.version"
    # The init script is part of the initramfs: a change to it makes a new one.
    cp "$here/tests/testbed/init" "$cache/init.used"
    rm -rf "$tree" "$root"
    echo "testbed: kernel $kver, modules in load order: ${order[*]}"
}

prepare() {  # build dir
    local cache
    mkdir -p "$1/testbed/cache" && cache=$(cd "$1/testbed/cache" && pwd) || die "cannot create $1/testbed/cache"
    command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is missing (package qemu-system-x86)"
    # One maker of the cache at a time; the others use what it made.
    exec 9> "$cache/.lock" && flock 9 || die "cannot lock $cache"
    fetch_kernel "$cache" || die "cannot fetch the kernel package"
    if [ ! -s "$cache/initramfs.gz" ] || [ ! -s "$cache/vmlinuz" ] || ! cmp -s "$here/tests/testbed/init" "$cache/init.used"; then
        build_initramfs "$cache" || die "cannot build the initramfs"
    fi
    exec 9>&-
}

run() {  # build dir, scenario, options
    local build=$1 scenario=$2 nic=e1000 limit=240 shell=0
    shift 2
    while [ $# -gt 0 ]; do
        case "$1" in
            --nic) nic=$2; shift ;;
            --timeout) limit=$2; shift ;;
            --shell) shell=1 ;;
            *) die "unknown option $1" ;;
        esac
        shift
    done
    case "$nic" in
        e1000) peer=e1000e ;;
        e1000e) peer=e1000 ;;
        *) die "--nic is e1000 or e1000e, not $nic" ;;
    esac
    build=$(cd "$build" 2>/dev/null && pwd) || die "no build folder $1"
    case "$scenario" in
        */*) ;;
        *) scenario="$scenarios/$scenario.sh" ;;
    esac
    [ -f "$scenario" ] || die "no scenario $scenario"
    scenario=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
    prepare "$build"
    local cache=$build/testbed/cache name out t0
    name=$(basename "$scenario" .sh)-$nic
    out=$build/testbed/runs/$name
    rm -rf "$out" && mkdir -p "$out" || die "cannot create $out"
    # What the VM mounts (tag and path) and runs.
    {
        echo "usr /usr"
        echo "etc /etc"
        echo "src $here"
        case "$build/" in "$here"/*) ;; *) echo "build $build" ;; esac
    } > "$out/mounts"
    cat > "$out/env" <<EOF
TB_SRC=$here
TB_BUILD=$build
TB_SCENARIO=$scenario
TB_NIC=$nic
TB_PEER_NIC=$peer
TB_SHELL=$shell
EOF
    local virtfs=() tag path i=0
    while read -r tag path; do
        virtfs+=(-virtfs "local,path=$path,mount_tag=$tag,security_model=none,readonly=on,multidevs=remap")
    done < "$out/mounts"
    t0=$(date +%s%N)
    local stdin=/dev/null timeoutcmd=(timeout -k 5 "$limit")
    [ "$shell" = 1 ] && stdin=/dev/stdin timeoutcmd=()
    "${timeoutcmd[@]}" qemu-system-x86_64 -accel tcg -cpu max -smp 1 -m 768 -nodefaults -nographic -no-reboot \
        -serial stdio -monitor none \
        -kernel "$cache/vmlinuz" -initrd "$cache/initramfs.gz" \
        -append "console=ttyS0 panic=-1 quiet loglevel=3 no_timer_check mitigations=off" \
        -virtfs "local,path=$out,mount_tag=tb,security_model=none,multidevs=remap" "${virtfs[@]}" \
        -netdev hubport,id=w0,hubid=0 -netdev hubport,id=w1,hubid=0 \
        -device "$nic,netdev=w0,mac=52:54:00:7b:00:01,romfile=" -device "$peer,netdev=w1,mac=52:54:00:7b:00:02,romfile=" \
        -object "filter-dump,id=dump0,netdev=w0,file=$out/wire.pcap" \
        < "$stdin" 2>&1 | tee "$out/console.log" | tr -d '\r'
    local qrc=${PIPESTATUS[0]}
    local ms=$(( ($(date +%s%N) - t0) / 1000000 ))
    printf 'testbed: %s took %d.%d s\n' "$name" $((ms / 1000)) $((ms % 1000 / 100)) | tee "$out/time"
    [ "$qrc" = 124 ] && { echo "FAIL: $name: the VM did not finish within $limit s"; return 1; }
    [ -f "$out/rc" ] || { echo "FAIL: $name: the VM stopped without a result (QEMU exit $qrc)"; return 1; }
    local rc
    rc=$(cat "$out/rc")
    # Checks of the wire, run here on what QEMU wrote.
    if grep -q '^host_check()' "$scenario"; then
        (
            # shellcheck source=/dev/null
            . "$here/tests/testbed/lib.sh"
            . "$scenario"
            TB_OUT=$out TB_SRC=$here
            host_check
            tb_finish
        ) 2>&1 | tee -a "$out/results"
        local hrc=${PIPESTATUS[0]}
        [ "$hrc" = 0 ] || rc=1
    fi
    case "$rc" in
        0) echo "testbed: $name: every check passed" ;;
        77) echo "testbed: $name: skipped"; return $SKIP ;;
        *) echo "testbed: $name: FAILED (see $out)"; return 1 ;;
    esac
}

case "${1:-}" in
    prepare) [ $# -eq 2 ] || die "usage: $0 prepare BUILD_DIR"; prepare "$2" ;;
    run) [ $# -ge 3 ] || die "usage: $0 run BUILD_DIR SCENARIO [--nic e1000|e1000e] [--timeout S] [--shell]"; shift; run "$@" ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d'; exit 2 ;;
esac
