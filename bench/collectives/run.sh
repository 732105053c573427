#!/usr/bin/env bash
# Builds and runs the collectives benchmark on 4 ranks and prints its table:
# allreduce, bcast and alltoall of 1 and 1Mi ints through the binding, each
# round paired with the same collective from C in the same processes; then
# reductions of MPI.OBJECT with user operations (Strings, HashMaps), beside
# Allgather_object of the same maps and a C allreduce of about their bytes.
#
#   bench/collectives/run.sh [build-folder]     (default: build-collbench)
#
# Environment: RANKS (default 4), REPS (rounds per row, default 7), SCALE
# (iteration multiplier, default 1), RUNS (times the whole table is run,
# default 1), ONLY (rows whose label contains this text), JOBS (build jobs, 4),
# TAVREL_MPIRUN_OPTS and TAVREL_HOSTFILE (transport and hosts, as for the
# tests: see scripts/mpirun-options.sh).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
build=${1:-$root/build-collbench}
case $build in /*) ;; *) build=$PWD/$build ;; esac

bench_build "$build" collbench_all

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# The settings of the test jobs: by default shared memory only, ranks not
# bound; TAVREL_MPIRUN_OPTS and TAVREL_HOSTFILE choose others.
. "$root/scripts/mpirun-options.sh"
tavrel_mpirun_options
mpi=(mpirun "${mpirun_opts[@]}" -np "${RANKS:-4}")
jvm=("$root/tests/jvm" -Dtavrel.library.path="$build/lib" -Xms1g -Xmx2g -XX:+UseSerialGC
     -cp "$build/jars/mpibind.jar:$build/jars/collbench.jar")

for run in $(seq 1 "${RUNS:-1}"); do
  echo "== run $run of ${RUNS:-1}"
  "${mpi[@]}" "${jvm[@]}" -Dcollbench.reps="${REPS:-7}" -Dcollbench.scale="${SCALE:-1}" \
    -Dcollbench.only="${ONLY:-}" collbench.CollBench
done
