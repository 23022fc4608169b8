#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
#   scripts/install-deps.sh             what the build and its tests need
#   scripts/install-deps.sh --metrics   also the Prometheus server, promtool and the node
#                                       exporter, for the tests of "qoractl metrics" (which
#                                       skip themselves without them)
#   scripts/install-deps.sh --testbed   also QEMU, busybox and the tools the test bed's VM runs
#                                       (scripts/testbed.sh downloads the kernel package itself)
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev nlohmann-json3-dev libpcap-dev libgtest-dev libgmock-dev libbenchmark-dev clang-format libnl-3-dev libnl-route-3-dev libnl-genl-3-dev iproute2 scdoc clang libclang-rt-14-dev ccache prometheus-cpp-dev libmimalloc-dev)
for arg in "$@"; do
  case "$arg" in
    --metrics) pkgs+=(prometheus prometheus-node-exporter) ;;
    --testbed) pkgs+=(qemu-system-x86 busybox-static ethtool python3) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all build packages are present"
  exit 0
fi
echo "install-deps: installing from Debian: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
