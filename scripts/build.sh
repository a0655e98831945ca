#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $BUILD_DIR), every target or
# those named in $BUILD_TARGETS; uses ccache when it is installed. Arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
read -ra targets <<<"${BUILD_TARGETS:-}"
cmake --build "$build_dir" ${targets[@]/#/--target=}
