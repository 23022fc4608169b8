#!/usr/bin/env bash
# Installs what is missing, builds and starts QORADiag on the embedded default machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
QORADiag needs a display, and none is set (DISPLAY is empty).
  - On a desktop, run this command from a terminal inside the desktop session.
  - Headless, start a virtual one:  apt-get install xvfb && xvfb-run -a scripts/run.sh
  - Or run without showing anything: QT_QPA_PLATFORM=offscreen scripts/run.sh
MSG
  exit 1
fi
scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target QORADiag QORAMon qora_control
export QORA_MACHINE="${QORA_MACHINE:-default}"
exec build/dev/bin/QORADiag "$@"
