#!/usr/bin/env bash
# Renders the README's pictures of the main window at 1024 x 700, the Events and Trends windows
# and of oven-fleet into docs/ from a scripted run on the simulated oven (headless, virtual time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
QT_QPA_PLATFORM=offscreen "${BUILD_DIR:-build}/tests/docs_screenshots" docs
