#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $BUILD_DIR) and runs each for
# $FUZZ_SECONDS (default 60) from its committed corpus. New inputs go to a scratch corpus
# beside the build; a crash, leak, sanitizer report or broken property fails the run and
# leaves its input in the build directory. Name targets to run only those.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(setup_file log_setup_file discovery)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DOVEN_FUZZ=ON -DOVEN_BUILD_TESTS=OFF -DOVEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
for target in "${targets[@]}"; do
  scratch="$build_dir/corpus/$target"
  mkdir -p "$scratch"
  echo "== fuzz_$target: $seconds s"
  (cd "$build_dir" && QT_QPA_PLATFORM=offscreen "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 "corpus/$target" "$root/fuzz/corpus/$target")
done
