#!/usr/bin/env bash
# Builds everything into build/ and runs nothing: the libraries, the jars,
# the launcher, pairscore, the examples, the tests and the API
# documentation (scripts/test.sh builds the same, then tests).
#
#   scripts/build.sh [build-folder]     (default: build)
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
