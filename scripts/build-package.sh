#!/usr/bin/env bash
# Builds the program and its Debian package; prints the package's path as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
build_dir=${BUILD_DIR:-build}
BUILD_DIR=$build_dir scripts/build.sh >&2
rm -f "$build_dir"/oven-controller_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
realpath "$build_dir"/oven-controller_*.deb
