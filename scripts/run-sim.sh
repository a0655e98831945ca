#!/usr/bin/env bash
# Installs what is needed, builds, and starts the oven controller on the simulated oven.
# Options after the script name go to the simulator, e.g. --output-board=8 (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. To run the simulated oven on a virtual display:"
  echo "  sudo apt-get install -y xvfb && xvfb-run -a build/oven-controller-sim"
  exit 1
fi
exec build/oven-controller-sim "$@"
