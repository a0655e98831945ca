#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $BUILD_DIR) and runs each for
# $FUZZ_SECONDS (default 25) from its committed corpus, two at a time ($FUZZ_JOBS). New
# inputs go to a scratch corpus beside the build; a crash, leak, sanitizer report or broken property fails the run and
# leaves its input in the build directory. Name targets to run only those. With
# FUZZ_MERGE=1 the inputs a run found that reach code the committed corpus does not are
# merged into fuzz/corpus/<target>/. Ends with each target's inputs and inputs per second.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-25}
targets=("$@")
# The fast targets (one file's parsing and checking code each), then the whole program.
[ ${#targets[@]} -gt 0 ] || targets=(setup_record log_setup_record journal watchdog_file pci_board discovery mqtt_config password_file profile scenario startup)

scripts/install-deps.sh clang
BUILD_DIR=$build_dir BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="${targets[*]/#/fuzz_}" scripts/build.sh \
  -DCMAKE_CXX_COMPILER=clang++-14 -DOVEN_FUZZ=ON -DOVEN_BUILD_TESTS=OFF -DOVEN_BUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
# Runs one target; its output goes to its log, its exit status to the log's ".failed" beside it.
fuzz_one() {
  local target=$1 log="$build_dir/fuzz_$1.log"
  mkdir -p "$build_dir/corpus/$target"
  rm -f "$log.failed"
  (cd "$build_dir" && QT_QPA_PLATFORM=offscreen "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 "corpus/$target" "$root/fuzz/corpus/$target") >"$log" 2>&1 \
    || touch "$log.failed"
}

# Two targets at a time, one per processor; each target is one process of libFuzzer.
parallel=${FUZZ_JOBS:-2}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== fuzz_$target: $seconds s"
  fuzz_one "$target" &
done
wait

summary=()
failed=0
for target in "${targets[@]}"; do
  log="$build_dir/fuzz_$target.log"
  if [ -e "$log.failed" ]; then
    tail -n 60 "$log"
    echo "fuzz_$target failed; its input is in $build_dir/, the whole output in $log" >&2
    failed=1
    continue
  fi
  grep -v '^#[0-9]' "$log" || true
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    QT_QPA_PLATFORM=offscreen "$build_dir/fuzz/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$build_dir/corpus/$target" 2>&1 \
      | grep -E '^MERGE-OUTER: [0-9]+ new files' || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$(printf '%-22s %10s inputs %8s inputs/s' "fuzz_$target" "$runs" "$rate")")
done
printf '%s\n' "== Fuzzing: $seconds s per target, $parallel at a time" "${summary[@]}"
exit "$failed"
