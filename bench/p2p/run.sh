#!/usr/bin/env bash
# Builds and runs the point-to-point benchmark and prints its tables:
#   1. ping-pong of Send/Recv (1 int, 1 KiB, 64 KiB, 1 MiB) with int[] and
#      with direct ByteBuffers, Irecv/Isend/Waitall of 1 int, and a
#      ping-pong of 1 int and 1 KiB through persistent requests (beside
#      Send/Recv), on 2 ranks;
#   2. allreduce, bcast and alltoall of 1 Mi ints, and iallreduce + wait of
#      1 int and 1 Mi ints, on direct ByteBuffers and int[], on 4 ranks;
#   each against the same loop in plain C MPI in the same processes (rounds
#   alternate, their order rotating), and against mpi4py with numpy arrays in
#   a job started right after with the same mpirun options, ranks and CPUs,
#   whose rounds alternate with the same C loops in its own processes;
#   3. large messages: a ping-pong of Send/Recv of 1, 8 and 64 MiB of
#      doubles, double[] against direct ByteBuffers, on 2 ranks; a ping-pong
#      of int[] from 64 B to 1 MiB lent in place and copied (where lending
#      in place pays); a ring of 8 MiB blocks of doubles (Sendrecv to the
#      next rank) on 4 ranks;
#   4. the collectives as a program calls them: Allreduce, Bcast, Alltoall,
#      Allgather and Alltoallv of 1, 1 Ki and 1 Mi ints per process, int[]
#      and direct ByteBuffers, on 4 ranks;
#   (3 and 4 against C and mpi4py as above)
#   5. first calls: the first call of each point-to-point call and each
#      collective in a fresh JVM, against the same calls in a fresh C job
#      (the JVM with its own default options, as a program starts);
#   6. the profile of a call of 1 int: the pieces of a call through the
#      binding timed alone, beside the same calls from C (1 rank);
#   7. memory: resident set and heaps over 10^6 Recvs that return new
#      statuses, over 10^5 Isend/Irecv/Wait of fresh 64 KiB arrays, and over
#      10^5 starts of a pair of persistent requests; and the native memory
#      kept after each kind of large call, and its peak;
#   8. object messages (MPI.OBJECT, java/p2pbench/ObjectRows.java) against
#      mpi4py's comm.send/comm.recv of the same data (pickle protocol 5): a
#      short String, a HashMap of 1 000 entries, an ArrayList of 10^4 small
#      objects, an object holding a 1 MiB double[] (and the double[] sent as
#      it is), on 2 ranks; Bcast and Gather of the HashMap on 4 ranks (their
#      rows end the point-to-point and the collectives jobs).
#
#   bench/p2p/run.sh [--csv FILE] [build-folder]     (default: build-p2pbench)
#
# --csv FILE (or P2P_CSV=FILE) also writes the timings as CSV lines (one per
# run, row and implementation: medians, spread, MB/s, ratios to C and to
# mpi4py) and the memory samples into FILE's name with -memory before the
# extension. The raw rounds stay in the build folder (p2p-raw.csv).
#
# Settings (environment):
REPS=${REPS:-9}            # rounds per row
SCALE=${SCALE:-1}          # multiplier of the calls per round
RUNS=${RUNS:-1}            # times the timed jobs (Java/C, then mpi4py) are run
ONLY=${ONLY:-}             # only rows whose label contains this text ("send/recv 1 MiB", "isend", "allreduce", ...)
SKIP=${SKIP:-}             # words among "p2p coll large threshold ring user first profile mem py": parts to leave out
LEVEL=${LEVEL:-single}     # thread level of the timed Java jobs: single (MPI.Init) or multiple
COLL_RANKS=${COLL_RANKS:-4}   # ranks of the collectives
MEM_RECVS=${MEM_RECVS:-1000000}   # Recvs of the memory run
MEM_ISENDS=${MEM_ISENDS:-100000}  # Isend/Irecv exchanges of the memory run
MEM_PSTARTS=${MEM_PSTARTS:-100000}  # persistent exchanges of the memory run
JOBS=${JOBS:-4}            # build jobs
# CPUS: the CPUs that the main threads of the ranks (which run the Java, C
# and mpi4py loops) are bound to, "a,b,..." for ranks 0, 1, ... Latency and
# bandwidth between two cores can differ 3-4x with the pair of cores here, so
# the Java/C job and the mpi4py job of a run use the same ones. "auto" (the
# default): the CPUs that were idlest over one second at the start of each
# run; "none": not bound (the default with TAVREL_HOSTFILE).
CPUS=${CPUS:-auto}
# JVM options of the timed jobs: a resident heap, so that no first touch of a
# heap page falls into a timed round.
JVM_OPTS=${JVM_OPTS:--Xms512m -Xmx512m -XX:+AlwaysPreTouch -XX:+UseSerialGC}
PYTHON=${PYTHON:-/usr/bin/python3}   # the Python of Debian's python3-mpi4py and python3-numpy
# mpirun: --oversubscribe --bind-to none always (the machine is shared), then
# TAVREL_MPIRUN_OPTS (split at white space) in place of the shared-memory
# transport options below when it is set (set but empty: Open MPI's choice),
# and --hostfile TAVREL_HOSTFILE when that is set.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
csv=${P2P_CSV:-}
build=
while [ $# -gt 0 ]; do
  case $1 in
    --csv) csv=$2; shift 2 ;;
    --csv=*) csv=${1#--csv=}; shift ;;
    *) build=$1; shift ;;
  esac
done
build=${build:-$root/build-p2pbench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
case $csv in ''|/*) ;; *) csv=$PWD/$csv ;; esac

bench_build "$build" p2pbench_all

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
shared_memory="--mca btl self,vader --mca btl_vader_single_copy_mechanism none"
# shellcheck disable=SC2206
mpi=(mpirun --oversubscribe --bind-to none ${TAVREL_MPIRUN_OPTS-$shared_memory})
if [ -n "${TAVREL_HOSTFILE:-}" ]; then
  mpi+=(--hostfile "$TAVREL_HOSTFILE")
fi
mpi+=(-wdir "$PWD")
for v in TAVREL_JAVA LD_LIBRARY_PATH; do
  if [ -n "${!v:-}" ]; then mpi+=(-x "$v"); fi
done
# shellcheck disable=SC2206
jvm=("$root/tests/jvm" -Dtavrel.library.path="$build/lib" $JVM_OPTS
     -cp "$build/jars/mpibind.jar:$build/jars/p2pbench.jar")

if [ -n "${TAVREL_HOSTFILE:-}" ] && [ "$CPUS" = auto ]; then CPUS=none; fi
cpus_of_run() {
  case $CPUS in
    none) echo "" ;;
    auto) idlest_cpus "$(( COLL_RANKS > 2 ? COLL_RANKS : 2 ))" ;;
    *) echo "$CPUS" ;;
  esac
}

skip=" $SKIP "
skipped() { [ "${skip#* "$1" }" != "$skip" ]; }

# mpi4py: Debian's packages for Debian's Python, installed when missing and
# run as root; otherwise the mpi4py column stays empty.
py=true
has_mpi4py() {
  [ -x "$PYTHON" ] && "$PYTHON" -c 'import numpy, mpi4py; mpi4py.rc.initialize = False; from mpi4py import MPI' \
    2>/dev/null
}
if skipped py; then
  py=false
  echo "note: mpi4py left out (SKIP has py); its columns stay empty"
elif ! has_mpi4py; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null && [ "$PYTHON" = /usr/bin/python3 ]; then
    echo "installing python3-mpi4py and python3-numpy with apt-get"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-mpi4py python3-numpy >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-mpi4py \
          python3-numpy >/dev/null; } || true
  fi
  if ! has_mpi4py; then
    py=false
    echo "note: mpi4py with numpy is not importable by $PYTHON (Debian: python3-mpi4py, python3-numpy; as root" \
      "this script installs them); the mpi4py columns stay empty and the aims against mpi4py are not judged"
  fi
fi

# When and on what it ran: a report that reruns this benchmark alone keeps
# the other benchmarks' description of the machine.
echo "p2p benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null ||
  echo unknown), load $(cut -d' ' -f1-3 /proc/loadavg), runs $RUNS"

raw=$build/p2p-raw.csv
: >"$raw"
memcsv=
if [ -n "$csv" ]; then
  case $csv in *.csv) memcsv=${csv%.csv}-memory.csv ;; *) memcsv=$csv-memory ;; esac
  echo "run,test,ops,vmrss_kb,heap_used_kb,old_gen_kb,c_heap_kb,gcs,gc_ms,us_per_op" >"$memcsv"
fi

# One timed section: the Java/C job, then the mpi4py job on as many ranks
# and the same CPUs.
section() {  # name ranks run cpus
  "${mpi[@]}" -np "$2" "${jvm[@]}" -Dp2pbench.section="$1" -Dp2pbench.reps="$REPS" -Dp2pbench.scale="$SCALE" \
    -Dp2pbench.only="$ONLY" -Dp2pbench.run="$3" -Dp2pbench.raw="$raw" -Dp2pbench.cpus="$4" \
    -Dp2pbench.level="$LEVEL" p2pbench.P2PBench
  if $py; then
    "${mpi[@]}" -np "$2" "$PYTHON" "$root/bench/p2p/p2p_mpi4py.py" "$1" "$raw" "$3" "$REPS" "$SCALE" "$ONLY" "$4" \
      "$build/lib/libp2pbench.so"
  fi
}

# The section name of this run (run, on cpus) on ranks ranks, unless SKIP
# has it; what it times goes in the heading.
run_section() {  # name ranks what
  if ! skipped "$1"; then
    echo "== run $run of $RUNS: $3, $2 ranks"
    section "$1" "$2" "$run" "$cpus"
  fi
}

for run in $(seq 1 "$RUNS"); do
  cpus=$(cpus_of_run)
  run_section p2p 2 "point-to-point"
  run_section coll "$COLL_RANKS" "collectives"
  run_section large 2 "large messages"
  run_section threshold 2 "arrays lent in place or copied"
  run_section ring "$COLL_RANKS" "ring of 8 MiB blocks"
  run_section user "$COLL_RANKS" "collectives as a program calls them"
done

# First calls: fresh jobs, the Java one with the JVM's own defaults (as a
# program starts), then the C one, RUNS times each, alternating.
if ! skipped first; then
  echo
  echo "== first calls, 2 ranks: us of the first call and of the one after (FIRST lines: impl, call, first, second)"
  for run in $(seq 1 "$RUNS"); do
    "${mpi[@]}" -np 2 "$root/tests/jvm" -Dtavrel.library.path="$build/lib" \
      -cp "$build/jars/mpibind.jar:$build/jars/p2pbench.jar" p2pbench.FirstCall | sed "s/^FIRST\t/FIRST\t$run\t/"
    "${mpi[@]}" -np 2 "$build/bin/p2pbench_first" | sed "s/^FIRST\t/FIRST\t$run\t/"
  done
fi

# The profile of a call of 1 int, on one rank, RUNS times.
if ! skipped profile; then
  echo
  echo "== profile of a call of 1 int, 1 rank: ns per call (PROFILE lines: run, piece, median, smallest, largest)"
  for run in $(seq 1 "$RUNS"); do
    "${mpi[@]}" -np 1 "${jvm[@]}" -Dp2pbench.reps="$REPS" -Dp2pbench.scale="$SCALE" mpi.CallProfile |
      sed "s/^PROFILE\t/PROFILE\t$run\t/"
  done
fi

if [ -s "$raw" ]; then
  "$root/tests/jvm" -cp "$build/jars/p2pbench.jar" p2pbench.Report "$raw" ${csv:+--csv "$csv"}
  echo
  echo "aims: messages up to 1 KiB, the 1-int exchange, the persistent ping-pong and iallreduce of 1 int no" \
    "slower than mpi4py; 1 MiB at least 0.9x C's bandwidth with direct buffers, 0.3x with int[]; collectives" \
    "and iallreduce of 1 Mi on direct buffers within 1.2x C (alltoall on int[] within 2x); double[] at 1, 8" \
    "and 64 MiB at least 0.8x the bandwidth of direct buffers, the ring no slower than mpi4py; the" \
    "collectives as a program calls them: 1 int no slower than mpi4py, 1 Mi on int[] within 1.5x C, on direct" \
    "buffers within 1.1x C. Spread: smallest..largest ratio of rounds with the same number."
  echo "Java-C, mpi4py-C: median time above C in the binding's own processes. corrected: (C of the mpi4py job" \
    "+ Java - C) / mpi4py, round by round, which leaves out how fast MPI was where each job ran (plain MPI can" \
    "differ 3x between two jobs on the same CPUs of this virtual machine); the aims against mpi4py use it."
fi

if ! skipped mem; then
  echo
  echo "== memory, 2 ranks"
  "${mpi[@]}" -np 2 "$root/tests/jvm" -Dtavrel.library.path="$build/lib" -Xms256m -Xmx256m -XX:+AlwaysPreTouch \
    -XX:+UseSerialGC -cp "$build/jars/mpibind.jar:$build/jars/p2pbench.jar" -Dp2pbench.recvs="$MEM_RECVS" \
    -Dp2pbench.isends="$MEM_ISENDS" -Dp2pbench.pstarts="$MEM_PSTARTS" ${memcsv:+-Dp2pbench.memcsv="$memcsv"} p2pbench.MemoryBench
fi
if ! skipped mem; then
  echo
  echo "== memory kept after large calls, 2 ranks"
  "${mpi[@]}" -np 2 "$root/tests/jvm" -Dtavrel.library.path="$build/lib" -Xms1g -Xmx1g -XX:+UseSerialGC \
    -cp "$build/jars/mpibind.jar:$build/jars/p2pbench.jar" p2pbench.KeptBench
fi
if [ -n "$csv" ]; then
  echo
  echo "CSV: $csv${memcsv:+ and $memcsv}"
fi
