#!/usr/bin/env bash
# "qoractl metrics" read by the Prometheus tools themselves, against a temporary default
# machine. One part per run, so that each is skipped (77) on its own where its tool is missing:
#   promtool   the output passes "promtool check metrics" (default and host machines)
#   prometheus a Prometheus server scrapes --listen; its HTTP API sees the counters move with
#              the simulated traffic and, once the traffic stops, the frame count qoractl stats shows
#   textfile   the node exporter's textfile collector reads what --textfile wrote
#   module     without the module that writes the format, qoractl metrics says so (exit 1)
#   listener   --listen with clients that send nothing, trickle or ask for other things, with the
#              machine's state broken and mended, on [::1], on a port in use, and as root
# Every server started here is on loopback, bounded in time and stopped on exit. The tools come
# with scripts/install-deps.sh: a missing one fails the part.
set -u
QORACTL=$1
PART=$2
HERE=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$T"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed (scripts/install-deps.sh installs it)"; exit 1; }; }
need python3
need curl

export QORA_MACHINE=default QORA_STATE_DIR="$T/state" QORA_WIRE_DIR="$T/wire"
GE=2                                           # the default machine's gigabit adapter in "qoractl list"
GE_SERVICE='{6A3B0F21-7C41-4E55-9B1D-2F8C0A1E1001}'
freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
waitFor() {  # seconds, command...: until the command succeeds
    local i limit=$(($1 * 10))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
# The Frames Rx OK value of "qoractl stats".
statsFramesRx() {
    "$QORACTL" stats "$GE" --json | python3 -c '
import json, sys
print(next(r["value"] for r in json.load(sys.stdin)["rows"] if r["oid"] == "0x00020102"))'
}

case "$PART" in
promtool)
    need promtool
    # No cable analysis or echo test yet: none of their series.
    "$QORACTL" metrics >"$T/before.prom" || fail "qoractl metrics exited $?"
    grep -q '^qora_\(cable\|echo\)_' "$T/before.prom" && fail "cable or echo series without a run"
    # A cable analysis (before the fault below takes the link down), and a short echo test
    # against the peer machine on the same wire.
    "$QORACTL" cable "$GE" >/dev/null || fail "qoractl cable exited $?"
    QORA_MACHINE=peer QORA_STATE_DIR="$T/peer" timeout 30 "$QORACTL" nettest server 1 >"$T/server.out" 2>&1 &
    pids+=($!)
    waitFor 10 grep -q . "$T/server.out"
    timeout 30 "$QORACTL" nettest client "$GE" --seconds 1 >/dev/null || fail "qoractl nettest client exited $?"
    stat -c %a "$QORA_STATE_DIR"/last-results-*.json | grep -qx 600 || fail "the last results are not private"
    # A failed loopback row and passing ones, so the self-test families are in the output too.
    export QORA_TIME_SCALE=20 QORA_MSGBOX_ANSWER=yes
    "$QORACTL" diag "$GE" --times 1 >/dev/null
    "$QORACTL" sim "$GE" fault=loopback-lost && "$QORACTL" diag "$GE" --tests loopback >/dev/null
    unset QORA_TIME_SCALE
    "$QORACTL" metrics >"$T/default.prom" || fail "qoractl metrics exited $?"
    promtool check metrics <"$T/default.prom" || fail "promtool rejects the default machine's metrics"
    for family in qora_link_up qora_link_speed_bytes_per_second qora_link_full_duplex qora_receive_ok_frames_total \
        qora_transmit_bytes_total qora_receive_alignment_errors_total qora_selftest_passed \
        qora_selftest_last_run_timestamp_seconds qora_cable_snr_margin_db qora_cable_loss_margin_db \
        qora_cable_analysis_timestamp_seconds qora_echo_round_trip_median_seconds qora_echo_frames_lost \
        qora_echo_duplicates qora_echo_last_run_timestamp_seconds; do
        grep -q "^$family{" "$T/default.prom" || fail "no $family"
    done
    grep -q "^qora_selftest_passed{.*service=\"$GE_SERVICE\",test=\"loopback\"} 0$" "$T/default.prom" ||
        fail "the failed loopback run is not 0: $(grep selftest_passed "$T/default.prom")"
    grep -q "^qora_selftest_passed{.*service=\"$GE_SERVICE\",test=\"mac\"} 1$" "$T/default.prom" ||
        fail "the passed MAC run is not 1"
    grep -q "^qora_cable_snr_margin_db{.*service=\"$GE_SERVICE\",pair=\"A\"} " "$T/default.prom" ||
        fail "no SNR margin for pair A: $(grep cable_snr "$T/default.prom")"
    grep -q "^qora_echo_frames_lost{.*service=\"$GE_SERVICE\"} 0$" "$T/default.prom" ||
        fail "the echo test's loss is not 0: $(grep echo_frames_lost "$T/default.prom")"
    # Figures as measured: no single-precision tails (5.550000190734863) on the cable's margins,
    # which the analysis keeps in single precision. (An echo time is a double as measured.)
    grep -E '^qora_cable_[a-z_]+\{.*\} -?[0-9]+\.[0-9]{9,}$' "$T/default.prom" &&
        fail "values with a float tail: $(grep -E '^qora_cable_.*\.[0-9]{9,}$' "$T/default.prom" | head -3)"
    grep -q "^qora_adapter_info{.*service=\"$GE_SERVICE\",driver=\"[^\"]*\",driver_version=\"[0-9.]*\",address=\"00:1f:3d:[0-9a-f:]*\"} 1$" \
        "$T/default.prom" || fail "no info series: $(grep adapter_info "$T/default.prom")"
    # A VLAN name holding escape sequences in the state: visible in the label, never raw.
    QORA_TIME_SCALE=20 "$QORACTL" vlan add "$GE" 7 MARK >/dev/null || fail "vlan add exited $?"
    python3 - "$QORA_STATE_DIR/state.json" <<'PY'
import sys
p = sys.argv[1]
text = open(p, encoding="utf-8").read()
open(p, "w", encoding="utf-8").write(text.replace('"MARK"', '"A\\u001b[31mB\\u009b\\"q"'))
PY
    "$QORACTL" metrics >"$T/vlan.prom" || fail "qoractl metrics with a VLAN exited $?"
    LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$T/vlan.prom" && fail "a control character reached the output raw"
    grep -qF 'qora_link_up{adapter="A\\x1B[31mB\\xC2\\x9B\"q (VLAN ID : 7)"' "$T/vlan.prom" ||
        fail "the VLAN's label: $(grep -a 'VLAN ID' "$T/vlan.prom" | head -1)"
    promtool check metrics <"$T/vlan.prom" || fail "promtool rejects the escaped VLAN name"
    QORA_TIME_SCALE=20 "$QORACTL" vlan remove "$GE" 7 >/dev/null 2>&1
    # A damaged record costs its series, never the output.
    printf '{"echo": {' >"$QORA_STATE_DIR"/last-results-*.json
    "$QORACTL" metrics >"$T/damaged.prom" || fail "qoractl metrics on a damaged record exited $?"
    grep -q '^qora_link_up{' "$T/damaged.prom" || fail "a damaged record cost the other series"
    # The host's own interfaces, whatever they are.
    QORA_MACHINE=host QORA_STATE_DIR="$T/host" "$QORACTL" metrics --all >"$T/host.prom" || fail "host: exited $?"
    promtool check metrics <"$T/host.prom" || fail "promtool rejects the host's metrics"
    grep -q '^qora_adapters ' "$T/host.prom" || fail "host: no qora_adapters"
    # Each host interface's series carry its name, as the node exporter's do.
    for dev in $(sed -n 's/^qora_adapter_info{adapter="\([^"]*\)",.*/\1/p' "$T/host.prom"); do
        grep -q "^qora_link_up{adapter=\"$dev\",service=\"[^\"]*\",device=\"$dev\"}" "$T/host.prom" ||
            fail "host: $dev has no device label: $(grep "^qora_link_up{adapter=\"$dev\"" "$T/host.prom")"
    done
    ;;
prometheus)
    need prometheus
    "$QORACTL" metrics --listen 0 >"$T/listen.out" 2>&1 &
    pids+=($!)
    waitFor 10 grep -q '/metrics' "$T/listen.out" || { fail "qoractl metrics --listen: $(cat "$T/listen.out")"; exit 1; }
    target=$(sed -n 's|^serving http://\(.*\)/metrics$|\1|p' "$T/listen.out")
    cat >"$T/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: qora
    static_configs:
      - targets: ['$target']
EOF
    port=$(freePort)
    timeout 120 prometheus --config.file="$T/prometheus.yml" --storage.tsdb.path="$T/tsdb" \
        --web.listen-address="127.0.0.1:$port" --log.level=warn >"$T/prometheus.log" 2>&1 &
    pids+=($!)
    api="http://127.0.0.1:$port/api/v1/query"
    query() {  # the one value of an instant query, or nothing
        curl -s -m 2 "$api" --data-urlencode "query=$1" | python3 -c '
import json, sys
r = json.load(sys.stdin)["data"]["result"]
if len(r) == 1: print(int(float(r[0]["value"][1])))'
    }
    series="qora_receive_ok_frames_total{service=\"$GE_SERVICE\"}"
    hasValue() { [ -n "$(query "$series")" ]; }
    waitFor 30 hasValue || { fail "Prometheus never scraped a frame count: $(tail -5 "$T/prometheus.log")"; exit 1; }

    # Traffic on: the scraped count grows.
    "$QORACTL" sim "$GE" traffic=2000,2000 || fail "sim traffic"
    before=$(query "$series")
    grows() { [ "$(query "$series")" -gt "$before" ]; }
    waitFor 10 grows || fail "the scraped frame count stays at $before under traffic"

    # Traffic off: after the next scrapes Prometheus holds the count qoractl stats reads.
    "$QORACTL" sim "$GE" traffic=0,0 || fail "sim traffic off"
    expected=$(statsFramesRx)
    same() { [ "$(query "$series")" = "$expected" ]; }
    waitFor 10 same || fail "Prometheus has $(query "$series"), qoractl stats $expected"
    # Every adapter of the machine is a series.
    [ "$(curl -s -m 2 "$api" --data-urlencode 'query=count(qora_link_up)' | python3 -c '
import json, sys; print(json.load(sys.stdin)["data"]["result"][0]["value"][1])')" = 2 ] ||
        fail "Prometheus does not see both adapters' link state"
    ;;
textfile)
    exporter=$(command -v prometheus-node-exporter || command -v node_exporter) ||
        { echo "FAIL: the node exporter is not installed (scripts/install-deps.sh installs it)"; exit 1; }
    mkdir -p "$T/textfile"
    "$QORACTL" metrics --textfile "$T/textfile" || fail "qoractl metrics --textfile exited $?"
    [ -z "$(ls -A "$T/textfile" | grep -v '^qora.prom$')" ] || fail "left behind: $(ls -A "$T/textfile")"
    "$QORACTL" metrics --textfile "$T/missing" 2>/dev/null && fail "--textfile into a missing folder succeeded"
    port=$(freePort)
    timeout 60 "$exporter" --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$T/textfile" --web.listen-address="127.0.0.1:$port" >"$T/exporter.log" 2>&1 &
    pids+=($!)
    scrape() { curl -s -m 2 "http://127.0.0.1:$port/metrics" >"$T/exporter.prom"; }
    waitFor 15 scrape || { fail "the node exporter does not answer: $(tail -5 "$T/exporter.log")"; exit 1; }
    grep -q "^qora_receive_ok_frames_total{adapter=.*service=\"$GE_SERVICE\"}" "$T/exporter.prom" ||
        fail "the node exporter does not serve the frame counter"
    grep -q '^node_textfile_scrape_error 0$' "$T/exporter.prom" ||
        fail "the node exporter reports a textfile error: $(grep textfile "$T/exporter.prom" "$T/exporter.log")"
    ;;
module)
    # The text format and the server come from libqora_metrics.so beside qoractl, loaded only by
    # this command: a copy of qoractl in a folder without it says so, and writes nothing.
    mkdir "$T/alone" "$T/textfile"
    cp "$QORACTL" "$T/alone/qoractl"
    for lib in "$(dirname "$QORACTL")"/lib*.so; do
        [ "$(basename "$lib")" = libqora_metrics.so ] || ln -s "$lib" "$T/alone/"
    done
    for args in "" "--textfile $T/textfile" "--listen 0"; do
        "$T/alone/qoractl" metrics $args >"$T/alone.out" 2>"$T/alone.err"
        rc=$?
        [ "$rc" -eq 1 ] || fail "metrics $args without the module exited $rc"
        grep -q "^qoractl metrics: cannot load libqora_metrics.so: $T/alone/libqora_metrics.so: " "$T/alone.err" ||
            fail "metrics $args without the module: $(cat "$T/alone.err")"
        [ -s "$T/alone.out" ] && fail "metrics $args without the module wrote: $(head -3 "$T/alone.out")"
    done
    [ -z "$(ls -A "$T/textfile")" ] || fail "a textfile was written without the module: $(ls -A "$T/textfile")"
    # Beside the real qoractl it is found.
    "$QORACTL" metrics >"$T/default.prom" || fail "qoractl metrics exited $?"
    grep -q '^qora_link_up{' "$T/default.prom" || fail "no qora_link_up series: $(head -3 "$T/default.prom")"
    ;;
listener)
    # Started with the clock 20 times faster: the listener reads the adapter tree again every
    # half second instead of every ten, and notices a deleted state folder that soon.
    listen() {  # ARGS...: a listener started; its address in $target, its pid in $listener
        rm -f "$T/listen.out" "$T/listen.err"
        QORA_TIME_SCALE=20 "$QORACTL" metrics "$@" >"$T/listen.out" 2>"$T/listen.err" &
        listener=$!
        pids+=($listener)
        waitFor 10 grep -q '/metrics' "$T/listen.out" || { fail "metrics $*: $(cat "$T/listen.err")"; exit 1; }
        target=$(sed -n 's|^serving http://\(.*\)/metrics$|\1|p' "$T/listen.out")
    }
    status() { curl -s -m 5 -o "$T/answer" -w '%{http_code}' "http://$target/metrics"; }
    listen --listen 0
    python3 "$HERE/listener_check.py" "${target%:*}" "${target##*:}" || fail "the listener's answers (above)"
    kill -0 "$listener" 2>/dev/null || fail "the listener is gone"

    # A half-written state: 503 with the reason, the listener stays, and answers again once mended.
    cp "$QORA_STATE_DIR/state.json" "$T/state.good"
    head -c 100 "$T/state.good" >"$QORA_STATE_DIR/state.json"
    [ "$(status)" = 503 ] || fail "a half-written state answers $(status)"
    grep -q '^qora_scrape_error 1$' "$T/answer" || fail "no qora_scrape_error 1: $(cat "$T/answer")"
    grep -q "^# the adapters' state could not be read: .*state.json" "$T/answer" || fail "no reason: $(cat "$T/answer")"
    cp "$T/state.good" "$QORA_STATE_DIR/state.json"
    [ "$(status)" = 200 ] || fail "the mended state answers $(status)"
    grep -q '^qora_scrape_error 0$' "$T/answer" || fail "no qora_scrape_error 0 once mended"
    # The state folder deleted (as one starts afresh): 503 within a second, 200 once a command made it again.
    rm -rf "$QORA_STATE_DIR"
    is503() { [ "$(status)" = 503 ]; }
    waitFor 5 is503 || fail "a deleted state folder answers $(status)"
    "$QORACTL" list >/dev/null || fail "qoractl list on a fresh state exited $?"
    [ "$(status)" = 200 ] || fail "the fresh state answers $(status): $(head -3 "$T/answer")"
    kill -0 "$listener" 2>/dev/null || fail "the listener is gone after the broken state"
    grep -q 'a scrape failed (answered 503)' "$T/listen.err" || fail "the failure is not in the log"
    grep -q 'readable again' "$T/listen.err" || fail "the recovery is not in the log"

    # A port in use: said plainly, exit 1.
    "$QORACTL" metrics --listen "$target" >/dev/null 2>"$T/busy.err"
    rc=$?
    [ "$rc" = 1 ] || fail "a port in use exited $rc"
    grep -qx "qoractl metrics: cannot listen on $target: address already in use" "$T/busy.err" ||
        fail "a port in use: $(cat "$T/busy.err")"
    # Only loopback: no warning; no qora_http_* series unless asked.
    grep -q warning "$T/listen.err" && fail "a warning on loopback: $(cat "$T/listen.err")"
    grep -q '^qora_http_\|^exposer_' "$T/answer" && fail "the listener's own series unasked"
    kill "$listener"

    # The listener's own series when asked for.
    listen --listen 0 --listener-series
    [ "$(status)" = 200 ] && grep -q '^qora_http_responses_total{code="200"} ' "$T/answer" ||
        fail "--listener-series: $(grep qora_http "$T/answer")"
    kill "$listener"

    # IPv6 loopback, where the machine has one.
    if python3 -c 'import socket; socket.socket(socket.AF_INET6).bind(("::1", 0))' 2>/dev/null; then
        listen --listen '[::1]:0'
        case "$target" in \[::1\]:*) ;; *) fail "[::1] serves on $target" ;; esac
        [ "$(status)" = 200 ] || fail "GET over [::1] answers $(status)"
        kill "$listener"
    else
        echo "note: no IPv6 loopback here, [::1] not tried"
    fi
    "$QORACTL" metrics --listen '::1:9' 2>"$T/v6.err"
    [ $? = 2 ] && grep -q 'brackets' "$T/v6.err" || fail "an IPv6 address without brackets: $(cat "$T/v6.err")"

    # Started as root: every capability gone once it listens.
    if [ "$(id -u)" = 0 ]; then
        listen --listen 0
        grep -q '^CapEff:\s*0*$' "/proc/$listener/status" && grep -q '^CapBnd:\s*0*$' "/proc/$listener/status" &&
            grep -q '^NoNewPrivs:\s*1$' "/proc/$listener/status" ||
            fail "the listener keeps capabilities: $(grep '^Cap\|NoNewPrivs' "/proc/$listener/status")"
        [ "$(status)" = 200 ] || fail "without capabilities it answers $(status)"
        kill "$listener"
    fi
    # A non-loopback address is warned about (tried in a network namespace of its own, where
    # it reaches no other machine).
    if unshare -rn true 2>/dev/null; then
        unshare -rn timeout 2 "$QORACTL" metrics --listen 0.0.0.0:0 >/dev/null 2>"$T/any.err"
        grep -q "warning: 0.0.0.0 is not a loopback address" "$T/any.err" || fail "no warning: $(cat "$T/any.err")"
    else
        echo "note: no network namespace to be had, 0.0.0.0 not tried"
    fi
    ;;
*)
    echo "usage: $0 QORACTL promtool|prometheus|textfile|module|listener" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "metrics $PART: ok"
[ "$failures" -eq 0 ]
