#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh          the normal build (folder build/)
#   scripts/test.sh --asan   the native libraries under AddressSanitizer
#                            (folder build-asan/), with the JVM tests
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=build; extra=(); filter=()
if [ "${1:-}" = "--asan" ]; then
  build=build-asan; extra=(-DTAVREL_ASAN=ON); filter=(-L jvm)
fi
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]+"${extra[@]}"}"
cmake --build "$build" -j "$jobs"
# MPI jobs oversubscribe the cores already; a few at a time keeps them quick.
par=$(( jobs < 4 ? 2 : 4 ))
ctest --test-dir "$build" --output-on-failure -j "$par" "${filter[@]+"${filter[@]}"}"
