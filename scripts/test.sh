#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
# The host tests load the plug-in as a host would, which may open a display connection.
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a ctest --test-dir build --output-on-failure --timeout 600
fi
ctest --test-dir build --output-on-failure --timeout 600
