#!/usr/bin/env bash
# Configures and builds everything (plug-in bundles, renderer, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" "$@"
