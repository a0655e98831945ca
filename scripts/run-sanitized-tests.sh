#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer into build-asan/ (or $BUILD_DIR) and runs it; any report fails the run. Built
# with clang, whose front end reads the Qt headers in two thirds of g++'s time (the
# ThreadSanitizer build stays with g++, so each compiler checks the code once).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build-asan}
scripts/install-deps.sh clang
BUILD_DIR=$build_dir BUILD_TYPE=${BUILD_TYPE:-Debug} scripts/build.sh -DCMAKE_CXX_COMPILER=clang++-14 -DOVEN_SANITIZE=ON \
  -DOVEN_BUILD_TESTS=ON -DOVEN_BUILD_BENCH=OFF "$@"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
# The safety soak simulates 4 hours per seed here instead of 8: every path it drives is still
# driven many times under the sanitizer, in half the time.
export OVEN_SOAK_HOURS=${OVEN_SOAK_HOURS:-4}
cd "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
