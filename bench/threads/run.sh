#!/usr/bin/env bash
# Builds and runs the benchmark of the cost of MPI_THREAD_MULTIPLE and prints
# its table: ping-pong of 1 int on 2 ranks (one-way latency, half a round
# trip) and Allreduce (sum) of 1 int on RANKS ranks, with MPI started at
# THREAD_SINGLE and at THREAD_MULTIPLE, in plain C MPI (threadcost_c) and
# through the binding (threadcost.ThreadCost, MPI.Init_thread). One thread
# calls MPI in every job: the level alone differs. A level holds for the
# whole process, so each level is a job of its own; each run makes the eight
# jobs one after the other (the order of the levels alternates between runs)
# on the same CPUs, and the table gives the median over the runs of each
# job's median round, with the smallest and largest, and the ratio
# MULTIPLE / SINGLE of each run.
#
#   bench/threads/run.sh [build-folder]     (default: build-threadbench)
#
# Environment: RUNS (default 3), REPS (rounds per job, default 9), ITERS
# (operations per round, default 20000), RANKS (ranks of the Allreduce,
# default 4), JOBS (build jobs, 4), CPUS ("a,b,...": rank i of every job runs
# on CPU i of the list; "auto", the default: the CPUs idlest over one second
# at the start of each run; "none": not bound, the default with
# TAVREL_HOSTFILE), TAVREL_MPIRUN_OPTS and TAVREL_HOSTFILE (transport and
# hosts, as for the tests: see scripts/mpirun-options.sh).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
build=${1:-$root/build-threadbench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
RUNS=${RUNS:-3}
REPS=${REPS:-9}
ITERS=${ITERS:-20000}
RANKS=${RANKS:-4}
CPUS=${CPUS:-auto}
if [ -n "${TAVREL_HOSTFILE:-}" ] && [ "$CPUS" = auto ]; then CPUS=none; fi

bench_build "$build" threadbench_all

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
. "$root/scripts/mpirun-options.sh"
tavrel_mpirun_options
c_prog=("$build/bin/threadcost_c")
java_prog=("$root/tests/jvm" -Dtavrel.library.path="$build/lib" -Xms256m -Xmx256m -XX:+UseSerialGC
           -cp "$build/jars/mpibind.jar:$build/jars/threadcost.jar" threadcost.ThreadCost)


# job IMPL LEVEL ROW RANKS CPUS: one job; rank 0's line goes to stdout.
job() {
  local impl=$1 level=$2 row=$3 np=$4 cpus=$5 prog
  if [ "$impl" = c ]; then prog=("${c_prog[@]}"); else prog=("${java_prog[@]}"); fi
  local apps=() i cpu
  if [ -n "$cpus" ]; then
    IFS=, read -r -a cpu <<<"$cpus"
    for ((i = 0; i < np; i++)); do
      [ $i -gt 0 ] && apps+=(:)
      apps+=(-np 1 taskset -c "${cpu[$i]}" "${prog[@]}" "$level" "$row" "$ITERS" "$REPS")
    done
  else
    apps=(-np "$np" "${prog[@]}" "$level" "$row" "$ITERS" "$REPS")
  fi
  mpirun "${mpirun_opts[@]}" "${apps[@]}" | grep '^threadcost'
}

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
most=$(( RANKS > 2 ? RANKS : 2 ))
for run in $(seq 1 "$RUNS"); do
  case $CPUS in
    none) cpus= ;;
    auto) cpus=$(idlest_cpus "$most") ;;
    *) cpus=$CPUS ;;
  esac
  echo "== run $run of $RUNS${cpus:+: rank i on CPU i of $cpus}"
  levels="single multiple"
  [ $((run % 2)) -eq 0 ] && levels="multiple single"
  for row in pingpong allreduce; do
    np=2
    [ $row = allreduce ] && np=$RANKS
    for impl in c java; do
      for level in $levels; do
        job "$impl" "$level" "$row" "$np" "$cpus" | sed "s/^/$run\t/" | tee -a "$raw"
      done
    done
  done
done

# The table: per row and implementation, the median of the runs' medians at
# each level (smallest..largest), and MULTIPLE / SINGLE run by run.
echo
/usr/bin/python3 - "$raw" "$RUNS" "$REPS" "$ITERS" <<'PY'
import statistics, sys
raw, runs, reps, iters = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
us = {}
for line in open(raw):
    run, _, impl, level, row, ranks, med, lo, hi = line.split("\t")
    us.setdefault((row, int(ranks), impl), {}).setdefault(level, {})[run] = float(med)
def span(values, fmt="{:.3f}"):
    return (fmt + " (" + fmt + ".." + fmt + ")").format(statistics.median(values), min(values), max(values))
print(f"cost of MPI_THREAD_MULTIPLE: {runs} runs, each job {reps} rounds of {iters} operations; us per operation "
      "(pingpong: one-way latency) as the median over the runs (smallest..largest); x: MULTIPLE / SINGLE in the "
      "same run")
print(f"{'row':<18} {'ranks':>5}  {'impl':<5} {'THREAD_SINGLE':>24} {'THREAD_MULTIPLE':>24} {'x':>18}")
for (row, ranks, impl), levels in sorted(us.items(), key=lambda kv: (kv[0][0] != "pingpong", kv[0][2] != "c")):
    s, m = levels.get("single", {}), levels.get("multiple", {})
    both = sorted(set(s) & set(m))
    ratio = [m[r] / s[r] for r in both if s[r] > 0]
    label = ("pingpong" if row == "pingpong" else "allreduce") + " 1 int"
    print(f"{label:<18} {ranks:>5}  {impl:<5} {span(list(s.values())):>24} {span(list(m.values())):>24} "
          f"{span(ratio, '{:.2f}') if ratio else '-':>18}")
PY
