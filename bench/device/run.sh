#!/usr/bin/env bash
# Builds and runs the device benchmarks under mpirun and prints their tables:
#   1. the plain C ping-pong on its own (no JVM), as a reference;
#   2. the device ping-pong of two Java ranks, each round paired with a C MPI
#      round of the same messages in the same processes;
#   3. the memory run: many two-message isends, resident set over time;
#   4. the cost of each JNI operation that the device makes per frame.
#
#   bench/device/run.sh [build-folder]     (default: build-devbench)
#
# Environment: REPS (repetitions per row, default 11), SCALE (iterations per
# round, multiplier, default 1), RUNS (times the ping-pong is run, default 1),
# ONLY (run only ping-pong rows whose label contains this text), PROTO
# (false: leave out the rows of the prototype with fewer copies),
# MEM_ITERS (isends of the memory run, default 100000), JOBS (build jobs, 4),
# JVM_OPTS (options of the ping-pong JVMs, default "-Xms1g -Xmx1g
# -XX:+AlwaysPreTouch": a resident heap, so that no first touch of a heap page
# falls into a timed round),
# SKIP (words among "c mem jni": parts to leave out), CPUS ("a,b": bind the main
# thread of the ping-pong's rank 0 to CPU a and of rank 1 to CPU b),
# TAVREL_MPIRUN_OPTS and TAVREL_HOSTFILE (transport and hosts, as for the
# tests: see scripts/mpirun-options.sh; the JNI costs run on one rank here). Plain
# MPI latency between two cores can differ by 3x with the pair of cores (on
# a virtual machine, also over time), so compare the "added us" column, the
# device's own cost, between runs rather than the ratios alone.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
build=${1:-$root/build-devbench}
case $build in /*) ;; *) build=$PWD/$build ;; esac

bench_build "$build" devbench_all

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# The settings of the test jobs: by default shared memory only, one copy
# through the shared segment, ranks not bound to cores (the machine is
# shared); TAVREL_MPIRUN_OPTS and TAVREL_HOSTFILE choose others.
. "$root/scripts/mpirun-options.sh"
tavrel_mpirun_options
mpi=(mpirun "${mpirun_opts[@]}" -np 2)
jvm=("$root/tests/jvm" -Dtavrel.library.path="$build/lib"
     -cp "$build/jars/tavrel.jar:$build/jars/devbench.jar")

skip=" ${SKIP:-} "
if [ "${skip#* c }" = "$skip" ]; then
  echo "== plain C ping-pong, no JVM"
  "${mpi[@]}" "$build/bin/c_pingpong" "${REPS:-11}"
  echo
fi

for run in $(seq 1 "${RUNS:-1}"); do
  echo "== device ping-pong, run $run of ${RUNS:-1}"
  # shellcheck disable=SC2086
  "${mpi[@]}" "${jvm[@]}" ${JVM_OPTS--Xms1g -Xmx1g -XX:+AlwaysPreTouch} -Ddevbench.reps="${REPS:-11}" \
    -Ddevbench.scale="${SCALE:-1}" -Ddevbench.only="${ONLY:-}" -Ddevbench.cpus="${CPUS:-}" \
    -Ddevbench.proto="${PROTO:-true}" devbench.PingPong
  echo
done

if [ "${skip#* mem }" = "$skip" ]; then
  echo "== memory over two-message isends"
  "${mpi[@]}" "${jvm[@]}" -Xms256m -Xmx256m -XX:+AlwaysPreTouch -XX:+UseSerialGC \
    -Ddevbench.iters="${MEM_ITERS:-100000}" devbench.MemoryBench
fi

if [ "${skip#* jni }" = "$skip" ]; then
  echo
  echo "== JNI operations per frame"
  mpirun --oversubscribe --bind-to none -np 1 "${jvm[@]}" -Xms1g -Xmx1g -XX:+AlwaysPreTouch devbench.JniCosts
fi
