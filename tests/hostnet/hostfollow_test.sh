#!/usr/bin/env bash
# The machine of the host's interfaces follows the host: interfaces added, renamed and deleted
# in a network namespace made here (and always removed again) between runs of qoractl are
# listed and configurable at once, with one state folder throughout; a gone one leaves nothing
# in the state, the others keep their settings. Skips (77) where namespaces cannot be made.
set -u
QORACTL=$1
SKIP=77
[ "$(id -u)" -eq 0 ] || { echo "SKIP: creating network namespaces needs root"; exit $SKIP; }
command -v ip >/dev/null || { echo "SKIP: the ip tool (iproute2) is not installed"; exit $SKIP; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit $SKIP; }

Y=qora$$f
T=$(mktemp -d)
cleanup() {
    ip netns del "$Y" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
ip netns add "$Y" 2>/dev/null || { echo "SKIP: cannot create network namespaces here"; exit $SKIP; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
q() { ip netns exec "$Y" env QORA_MACHINE=host QORA_STATE_DIR="$T/s" "$QORACTL" "$@"; }
listed() { q list --json | python3 -c 'import json,sys; print(" ".join(sorted(a.get("display_name", a.get("displayName", "")) for a in json.load(sys.stdin))))'; }
mtuOf() { ip -n "$Y" -o link show "$1" | sed -n 's/.* mtu \([0-9]*\) .*/\1/p'; }
# What the state keeps of an interface: its driver key, device, component or TCP/IP values.
stateNames() {
    python3 - "$T/s/state.json" "$1" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
name = sys.argv[2]
sys.exit(0 if ("hostnet\\\\" + name + '"') in text.lower() or ("HOSTNET\\\\" + name + '"') in text else 1)
PY
}

# The state is made while the namespace has no interface of its own.
[ -z "$(listed)" ] || fail "interfaces listed in an empty namespace: $(listed)"

ip -n "$Y" link add name c type veth peer name d || { echo "SKIP: cannot create a veth pair"; exit $SKIP; }
ip -n "$Y" link set dev c up
[ "$(listed)" = "c d" ] || fail "after adding c and d: '$(listed)'"
q params c > "$T/params.out" 2>&1 || fail "params of an interface added later: $(cat "$T/params.out")"
grep -q "Largest Frame = '1514'" "$T/params.out" || fail "params c: $(cat "$T/params.out")"
q params c set MaxFrameSize 2014 > "$T/set.out" 2>&1 || fail "set on an interface added later: $(cat "$T/set.out")"
[ "$(mtuOf c)" = 2000 ] || fail "c's MTU after the restart: $(mtuOf c)"

# A third interface: listed and configurable at once; c keeps its setting.
ip -n "$Y" link add name e type veth peer name f
[ "$(listed)" = "c d e f" ] || fail "after adding e and f: '$(listed)'"
q params e set MaxFrameSize 1614 > "$T/set.out" 2>&1 || fail "set on the third interface: $(cat "$T/set.out")"
[ "$(mtuOf e)" = 1600 ] || fail "e's MTU after the restart: $(mtuOf e)"
q params c | grep -q "Largest Frame = '2014'" || fail "c lost its setting when e came"

# Renamed: the new name is listed and configurable, nothing of the old one stays.
ip -n "$Y" link set dev e name g
[ "$(listed)" = "c d f g" ] || fail "after renaming e to g: '$(listed)'"
q params g > "$T/params.out" 2>&1 || fail "params of a renamed interface: $(cat "$T/params.out")"
grep -q "Largest Frame = '1614'" "$T/params.out" || fail "params g (the interface's MTU): $(cat "$T/params.out")"
stateNames e && fail "the state keeps the renamed interface's old name e"

# Deleted: gone from the list and from the state; the others keep their settings.
ip -n "$Y" link del dev c
[ "$(listed)" = "f g" ] || fail "after deleting c and d: '$(listed)'"
stateNames c && fail "the state keeps the deleted interface c"
stateNames d && fail "the state keeps the deleted interface d"
stateNames g || fail "the state does not record g"
# Back under the old name: a new interface, with nothing of the old one's settings.
ip -n "$Y" link add name c type veth peer name d
[ "$(listed)" = "c d f g" ] || fail "after adding c again: '$(listed)'"
q params c | grep -q "Largest Frame = '1514'" || fail "the new c took the old one's setting: $(q params c)"
q params g | grep -q "Largest Frame = '1614'" || fail "g lost its setting"

# Driver instance numbers stay unique: no two interfaces share a driver key.
python3 - "$T/s/state.json" <<'PY' || fail "driver keys shared"
import json, sys, collections
s = json.load(open(sys.argv[1]))
drivers = collections.Counter(d.get("driver") for d in s.get("devices", []) if d.get("driver"))
dup = [k for k, n in drivers.items() if n > 1]
sys.exit("shared: %s" % dup if dup else 0)
PY

# Metrics of the interfaces as they are now: the kernel's totals, and no kind of frame it does
# not count apart (no cast="directed" standing for the totals).
ip -n "$Y" link set dev d up
ip netns exec "$Y" ping -c 2 -W 1 -I c ff02::1 > /dev/null 2>&1
q metrics > "$T/metrics.out" 2>&1 || fail "metrics: $(tail -2 "$T/metrics.out")"
grep -q 'cast="directed"' "$T/metrics.out" && fail "metrics count totals as directed: $(grep directed "$T/metrics.out")"
grep -q '^qora_transmit_ok_bytes_total{' "$T/metrics.out" || fail "no byte totals in metrics: $(grep bytes "$T/metrics.out")"

[ $failures -eq 0 ] && echo "PASS" || exit 1
