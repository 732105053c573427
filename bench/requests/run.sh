#!/usr/bin/env bash
# Builds and runs the requests benchmark on 2 ranks and prints its lines:
#   dropped-isends  3000 Isends of 1 MiB dropped once received: rank 0's VmRSS
#   dropped-irecvs  10000 Irecvs into fresh 64 KiB direct buffers, dropped,
#                   under -XX:MaxDirectMemorySize=64m: whether every round passes
#   dropped-types   5 000 000 Vector datatypes dropped, at the default heap: VmRSS
#   inflight        10000 and 20000 sends of 16 KiB freed at once while in
#                   flight: the time to post them, and the calls until no
#                   record is left
#   waitall         10^5 requests of 1 int: posts and Waitall, and Waitall
#                   alone once everything has arrived, against C (medians)
#
#   bench/requests/run.sh [build-folder] [parts...]   (default: build-reqbench, every part)
#
# LIB=DIR and JAR=FILE run the benchmark's classes against another build of
# the binding (its lib folder and mpibind.jar), to compare with an older one.
# Settings: ISENDS, ROUNDS, TYPES, INFLIGHT (N,N), WAITALL, REPS.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
build=${1:-$root/build-reqbench}
shift || true
parts=${*:-dropped-isends dropped-irecvs dropped-types inflight waitall}
case $build in /*) ;; *) build=$PWD/$build ;; esac
bench_build "$build" reqbench_all
lib=$(cd "${LIB:-$build/lib}" && pwd)
jar=$(realpath "${JAR:-$build/jars/mpibind.jar}")
# The benchmark's own JNI library stays the one of this build.
benchlib=$(mktemp -d)
trap 'rm -rf "$benchlib"' EXIT
cp "$build/lib/libreqbench.so" "$benchlib/"
for f in "$lib"/lib*.so; do ln -sf "$f" "$benchlib/"; done

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
shared_memory="--mca btl self,vader --mca btl_vader_single_copy_mechanism none"
# shellcheck disable=SC2206
mpi=(mpirun --oversubscribe --bind-to none ${TAVREL_MPIRUN_OPTS-$shared_memory} -np 2)
run() {  # part, JVM options...
  local part=$1; shift
  "${mpi[@]}" "$root/tests/jvm" -Dtavrel.library.path="$benchlib" -XX:+UseSerialGC "$@" \
    -cp "$jar:$build/jars/reqbench.jar" -Dreqbench.part="$part" -Dreqbench.isends="${ISENDS:-3000}" \
    -Dreqbench.rounds="${ROUNDS:-10000}" -Dreqbench.types="${TYPES:-5000000}" \
    -Dreqbench.inflight="${INFLIGHT:-10000,20000}" -Dreqbench.waitall="${WAITALL:-100000}" \
    -Dreqbench.reps="${REPS:-7}" reqbench.ReqBench
}
for p in $parts; do
  echo "== $p"
  case $p in
    dropped-isends) run "$p" -Xms256m -Xmx256m ;;
    dropped-irecvs) run "$p" -Xms256m -Xmx256m -XX:MaxDirectMemorySize=64m ;;
    dropped-types) run "$p" ;;  # the default heap, as a program would run
    inflight) run "$p" -Xms256m -Xmx256m ;;
    waitall) run "$p" -Xms1g -Xmx1g -XX:+AlwaysPreTouch ;;
    *) echo "unknown part $p"; exit 2 ;;
  esac
done
