#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) and runs each for a bounded
# time, seeded from its corpus folder and the project's fixtures.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      (default: all, 60 s each)
# Each harness first runs every seed once (SECONDS 0: only that), then fuzzes for SECONDS.
# New inputs found go to build/fuzz/corpus/<target> (the seed folders stay untouched); a
# crash leaves its input as build/fuzz/crash-<target>-*: fix it, then copy the input into
# tests/fuzz/corpus/<target>/ so the normal test run keeps it as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-all}"
seconds="${2:-60}"
jobs="${FUZZ_BUILD_JOBS:-2}"

cmake --preset fuzz >/dev/null
list=build/fuzz/fuzz-targets.txt
if [ "$target" = all ]; then
  names=$(cut -d' ' -f1 "$list")
else
  grep -q "^$target " "$list" || { echo "fuzz.sh: no target '$target' (have: $(cut -d' ' -f1 "$list" | tr '\n' ' '))" >&2; exit 2; }
  names="$target"
fi
cmake --build build/fuzz -j "$jobs" --target $(for n in $names; do printf 'fuzz_%s ' "$n"; done)

status=0
for n in $names; do
  seeds=$(grep "^$n " "$list" | cut -d' ' -f2-)
  work="build/fuzz/corpus/$n"
  mkdir -p "$work"
  log="build/fuzz/$n.log"
  # Every kept input first, on its own: a reader change that crashes on one fails here,
  # however short the timed run.
  if ! build/fuzz/bin/fuzz_"$n" -runs=0 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build/fuzz/crash-$n-" $seeds >"$log.seeds" 2>&1; then
    status=1
    echo "== $n: CRASH on a kept input: see $log.seeds and build/fuzz/crash-$n-*"
    continue
  fi
  [ "$seconds" -gt 0 ] || { echo "== $n: seeds pass"; continue; }
  echo "== $n: seeds pass, ${seconds}s"
  if ! build/fuzz/bin/fuzz_"$n" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/crash-$n-" "$work" $seeds >"$log" 2>&1; then
    status=1
    echo "   CRASH: see $log and build/fuzz/crash-$n-*"
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$log" | sed 's/^/   /' || true
done
exit $status
