#!/usr/bin/env bash
# Builds everything and runs the demonstration job: three local ranks
# exchanging buffers through the message device.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# The launcher puts the project's jars and libraries in place.
exec mpirun --oversubscribe -np 3 build/bin/tavrel-java -cp build/jars/examples.jar DeviceDemo
