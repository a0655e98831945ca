#!/usr/bin/env bash
# Runs lintian on the Debian package (the path given, or a freshly built one) and fails on any
# error (E:) or warning (W:). Prints lintian's whole output, information (I:) included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package >&2
deb=${1:-$(scripts/build-package.sh | tail -n 1)}
report=$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges') || true
echo "lintian on $(basename "$deb"):"
echo "${report:-  (nothing to report)}"
if grep -Eq '^(E|W): ' <<<"$report"; then
  echo "lintian: the package has errors or warnings (lines above)" >&2
  exit 1
fi
echo "lintian: no errors, no warnings"
