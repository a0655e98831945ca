#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $BUILD_DIR), every target or
# those named in $BUILD_TARGETS; uses ccache when it is installed. Arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # ccache caches files that use a precompiled header only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
read -ra targets <<<"${BUILD_TARGETS:-}"
cmake --build "$build_dir" ${targets[@]/#/--target=}
