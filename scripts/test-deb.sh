#!/usr/bin/env bash
# Installs the suite's Debian package into a clean Debian 12 root and uses it as a new user
# would: qoractl on the default machine, QORADiag offscreen, the manual page, the desktop
# entries; then removes the package and checks that nothing of it is left.
#   scripts/test-deb.sh [PACKAGE.deb]     (as root: debootstrap and chroot)
# Without a package it builds one from build/dev. QORA_DEB_MIRROR picks the Debian mirror;
# QORA_DEB_ROOT keeps a prepared root between runs (it is cleaned of the package at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "test-deb.sh: needs root (debootstrap and chroot)" >&2; exit 2; }
mirror="${QORA_DEB_MIRROR:-http://deb.debian.org/debian}"

deb="${1:-}"
if [ -z "$deb" ]; then
  cmake --build build/dev --target package >/dev/null 2>&1
  deb=$(ls -t build/dev/qora-utilities_*.deb | head -n1)
fi
[ -f "$deb" ] || { echo "test-deb.sh: no package $deb" >&2; exit 2; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null

root="${QORA_DEB_ROOT:-}"
keep=1
if [ -z "$root" ]; then root=$(mktemp -d /var/tmp/qora-clean-root.XXXXXX); keep=0; fi
cleanup() {
  umount -l "$root/proc" 2>/dev/null || true
  [ $keep = 1 ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== clean Debian 12 root in $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; exit 1; }
  rm -f "$root.debootstrap.log"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== install $(basename "$deb")"
cp "$deb" "$root/tmp/qora.deb"
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends man-db /tmp/qora.deb \
  >"$root/tmp/install.log" 2>&1 || { tail -n 30 "$root/tmp/install.log"; exit 1; }

echo "== qoractl list"
in_root qoractl list
in_root qoractl info 1 >/dev/null

echo "== QORADiag offscreen"
in_root sh -c 'QT_QPA_PLATFORM=offscreen QORADiag >/tmp/diag.log 2>&1 & pid=$!; sleep 5;
  if kill -0 $pid 2>/dev/null; then kill $pid; wait $pid 2>/dev/null; echo "running after 5 s"; else
  wait $pid; echo "QORADiag ended early with $?"; cat /tmp/diag.log; exit 1; fi'
in_root QORADiag --help | head -n1

echo "== manual pages and desktop entries"
for page in qoractl QORADiag QORAMon PnpSetup CardSetup; do in_root man -w "$page" >/dev/null; done
for entry in /usr/share/applications/qoradiag.desktop /usr/share/applications/qoramon.desktop; do
  [ -f "$root$entry" ] || { echo "missing $entry"; ls "$root/usr/share/applications"; exit 1; }
done

echo "== remove"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q qora-utilities >/dev/null 2>&1
left=$(in_root sh -c 'ls -d /usr/lib/qora /usr/share/qora /usr/bin/qoractl /usr/bin/QORADiag 2>/dev/null' || true)
[ -z "$left" ] || { echo "left behind after removal: $left"; exit 1; }
echo "the package installs, runs and removes cleanly in a clean Debian 12 root"
