#!/usr/bin/env bash
# Runs the built tests with HOME and the XDG folders pointing at a fresh empty folder and
# fails when anything is left in it afterwards: tests keep to their own temporary folders.
#   scripts/check-clean-home.sh [preset]   (default: dev; the build must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
status=0
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" QT_QPA_PLATFORM=offscreen ctest --preset "$preset" || status=$?
left="$(find "$home" -mindepth 1 | head -20)"
if [ -n "$left" ]; then
    echo "tests left files in their HOME ($home):" >&2
    echo "$left" >&2
    exit 1
fi
echo "HOME stayed empty"
exit "$status"
