#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a while (default 60 s).
# clang 14 cannot compile libstdc++ 12's std::expected, so this uses clang 16 with libc++.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DSCRIVAN_BUILD_FUZZ=ON \
  -DSCRIVAN_BUILD_DICTATION_AUDIO=OFF -DSCRIVAN_BUILD_CONFIGURATION=OFF \
  -DSCRIVAN_BUILD_FRAMEWORK=OFF -DSCRIVAN_BUILD_APP=OFF -DSCRIVAN_BUILD_BENCH=OFF
cmake --build build-fuzz --target scrivan_url_fuzz
mkdir -p build-fuzz/corpus/url
build-fuzz/libs/url/fuzz/scrivan_url_fuzz -max_total_time="$seconds" build-fuzz/corpus/url
