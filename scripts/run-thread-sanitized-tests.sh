#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer into build-tsan/ (or $BUILD_DIR) and runs it;
# any report fails the run. The suppressions (scripts/tsan.supp) cover Qt's own internals only.
# die_after_fork=0: the tests start processes (the broker, the guard, the program) through
# QProcess and fork, whose child execs at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-tsan}
BUILD_DIR=$build_dir BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} scripts/build.sh -DOVEN_SANITIZE_THREAD=ON -DOVEN_BUILD_TESTS=ON -DOVEN_BUILD_BENCH=OFF "$@"
export TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
# The safety soak simulates 4 hours per seed here instead of 8: every path it drives is still
# driven many times under the sanitizer, in half the time.
export OVEN_SOAK_HOURS=${OVEN_SOAK_HOURS:-4}
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
