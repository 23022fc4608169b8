#!/usr/bin/env bash
# "qoractl metrics" read by the Prometheus tools themselves, against a temporary default
# machine. One part per run, so that each is skipped (77) on its own where its tool is missing:
#   promtool   the output passes "promtool check metrics" (default and host machines)
#   prometheus a Prometheus server scrapes --listen; its HTTP API sees the counters move with
#              the simulated traffic and, once the traffic stops, the frame count qoractl stats shows
#   textfile   the node exporter's textfile collector reads what --textfile wrote
#   module     without the module that writes the format, qoractl metrics says so (exit 1)
# Every server started here is on loopback, bounded in time and stopped on exit.
set -u
QORACTL=$1
PART=$2
SKIP=77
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
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (scripts/install-deps.sh --metrics)"; exit $SKIP; }; }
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
    # A damaged record costs its series, never the output.
    printf '{"echo": {' >"$QORA_STATE_DIR"/last-results-*.json
    "$QORACTL" metrics >"$T/damaged.prom" || fail "qoractl metrics on a damaged record exited $?"
    grep -q '^qora_link_up{' "$T/damaged.prom" || fail "a damaged record cost the other series"
    # The host's own interfaces, whatever they are.
    QORA_MACHINE=host QORA_STATE_DIR="$T/host" "$QORACTL" metrics --all >"$T/host.prom" || fail "host: exited $?"
    promtool check metrics <"$T/host.prom" || fail "promtool rejects the host's metrics"
    grep -q '^qora_adapters ' "$T/host.prom" || fail "host: no qora_adapters"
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
        { echo "SKIP: the node exporter is not installed (scripts/install-deps.sh --metrics)"; exit $SKIP; }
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
*)
    echo "usage: $0 QORACTL promtool|prometheus|textfile|module" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] && echo "metrics $PART: ok"
[ "$failures" -eq 0 ]
