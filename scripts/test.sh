#!/usr/bin/env bash
# Builds everything and runs every test (unit and integration) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SCRIVAN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DSCRIVAN_DEMO=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
