#!/usr/bin/env bash
# Installs what is needed, builds the benchmark in Release into build-bench/ (or $BUILD_DIR)
# and runs it (its arguments go to oven-bench): a Markdown table of the figures on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVEN_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target oven-bench oven-bench-startup
echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build_dir/bench/oven-bench" "$@"  # e.g. --fleet, --window, --guard
