#!/usr/bin/env bash
# QORADiag driven by key presses alone (xdotool) on a virtual X server, on a simulated machine
# of its own: a diagnostics run to its end, a VLAN added and removed, a parameter changed.
# Each step is checked through qoractl on the same machine and pictured (import).
#   scripts/keyboard-walk.sh BUILD_DIR [SHOTS_DIR]      (needs xvfb-run, xdotool, imagemagick)
set -u
BIN=$(cd "${1:?build folder, e.g. build/dev}" && pwd)/bin
SHOTS=${2:-$(mktemp -d)}
for tool in xvfb-run xdotool import; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ -z "${DISPLAY:-}" ] || [ "${KEYBOARD_WALK_INNER:-}" != 1 ]; then
    exec env KEYBOARD_WALK_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$1" "$SHOTS"
fi
mkdir -p "$SHOTS"
STATE=$(mktemp -d)
export QORA_MACHINE=default QORA_STATE_DIR=$STATE/machine QORA_WIRE_DIR=$STATE/wire QORA_TIME_SCALE=20
export XDG_RUNTIME_DIR=$STATE/run HOME=$STATE/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
shot() { sleep 0.6; import -window root "$SHOTS/$1.png"; }
key() { xdotool key --clearmodifiers --delay 120 "$@"; sleep 0.4; }
# Without a window manager nobody gives the main window the keyboard back when a dialog closes.
refocus() { xdotool windowfocus --sync "$win" 2>/dev/null; sleep 0.3; }
qoractl() { "$BIN/qoractl" "$@"; }
waitUntil() {  # seconds, command...
    local n=$(($1 * 5)); shift
    for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}

"$BIN/QORADiag" >"$STATE/diag.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$STATE"' EXIT
win=$(xdotool search --sync --name '^PELTRO$' | head -1)
sleep 1
refocus
shot 01-start

# Diagnostics of the first adapter (selected at start): Ctrl+Tab to the page, Alt+T to Times,
# one cycle, Alt+S to start, Enter on the confirmation.
key ctrl+Tab ctrl+Tab ctrl+Tab
shot 02-diagnostics
key alt+t ctrl+a 1 Tab
key alt+s
shot 03-confirm
key Return
waitUntil 60 sh -c "'$BIN/qoractl' diag --history --json | grep -q '\"elapsed\"'" && ok "diagnostics run finished" ||
    fail "no diagnostics record: $(qoractl diag --history 2>&1 | tail -3)"
sleep 1
refocus
shot 04-diagnostics-done
# The rows read by keyboard: Alt+E (the tree), F6 twice (the list below it, then the page's
# first control: the test rows), Down to a row: its reason in the status bar.
key alt+e F6 F6
key Down Down
shot 05-row-selected

# A VLAN on the gigabit adapter: Alt+E (the Network Component pane: the tree), Down to it,
# Alt+N (its menu), V (Add / Remove VLAN ...), Alt+A (Add VLAN) with the proposed ID and
# name, Enter (Apply).
key alt+e Home Down Down
shot 06-gigabit
key alt+n v
shot 07-vlan-dialog
key alt+a
shot 08-vlan-added-row
key Return
hasVlan() { "$BIN/qoractl" vlan list | grep -Eq 'VLAN[0-9]{4}'; }
waitUntil 60 hasVlan && ok "VLAN added: $(qoractl vlan list | grep -E 'VLAN[0-9]{4}')" ||
    fail "no VLAN after Apply: $(qoractl vlan list 2>&1)"
sleep 2
refocus
shot 09-vlan-in-tree
# ... and removed: the VLAN item (last in the tree), Alt+V (its menu), R (Remove), Enter
# (Yes) on the confirmation and on the question about tagging.
key alt+e End
shot 10-vlan-selected
key alt+v r
shot 11-remove-confirm
key Return
sleep 1
shot 12-tagging-question
key Return
waitUntil 60 sh -c "! '$BIN/qoractl' vlan list | grep -Eq 'VLAN[0-9]{4}'" && ok "VLAN removed" ||
    fail "VLAN still there: $(qoractl vlan list 2>&1)"
sleep 2
refocus
shot 13-vlan-gone

# A parameter: the gigabit adapter's Setting page (Ctrl+Tab from General), F6 twice into it
# (its parameter tree), the second parameter, Tab to its choice, the one before, Alt+P (Apply).
before=$(qoractl params 2 2>&1)
key alt+e Home Down Down
key ctrl+Tab
key F6 F6
key Down Down
shot 14-setting-parameter
key Tab Up
shot 15-setting-changed
key alt+p
sleep 3
refocus
shot 16-setting-applied
after=$(qoractl params 2 2>&1)
[ "$before" != "$after" ] && ok "parameter changed: $(diff <(echo "$before") <(echo "$after") | grep '^>' | head -2)" ||
    fail "no parameter changed"

echo "pictures in $SHOTS"
[ $failures -eq 0 ] && echo "keyboard walk: all steps done" || echo "keyboard walk: $failures step(s) failed"
exit $((failures > 0))
