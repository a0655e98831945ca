#!/usr/bin/env bash
# Renders the README's pictures of the main window at 1024 x 700, the Events, Trends and Alarms
# windows, the run's dialogs and panel, a run report's first page and oven-fleet into docs/ from
# a scripted run on the simulated oven (headless, virtual time). The report's page needs
# pdftoppm (poppler-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
QT_QPA_PLATFORM=offscreen "${BUILD_DIR:-build}/tests/docs_screenshots" docs
pdftoppm -png -r 60 -f 1 -l 1 -singlefile docs/run_report.pdf docs/run_report
rm docs/run_report.pdf
