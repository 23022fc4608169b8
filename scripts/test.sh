#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
#   scripts/test.sh            the regular build and its tests
#   scripts/test.sh asan|tsan  the sanitizer builds instead
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
scripts/install-deps.sh
# Hits independent of the checkout path: sibling work trees and clean clones share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j 2
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset"
