#!/usr/bin/env bash
# Many ranks on one host: builds the benchmark and prints, for jobs of 16, 32
# and 64 ranks of a small program (bench/manyranks: Allreduce, Bcast, a ring
# of Sendrecv and some garbage per round) under several sets of JVM options,
# the job's time (mpirun's start to its end, the JVMs' start-up included),
# the time of the rounds, the resident memory per rank at the end and at its
# peak, the JVM's threads per rank, and the peak of the whole job.
#
#   bench/manyranks/run.sh [build-folder]     (default: build-manyranks)
#
# The heap options are those the launcher chooses for N local ranks: at most
# half the machine's memory for all the heaps (-Xmx = memory / 2N) and the
# initial heap of one JVM's default shared among them (-Xms = memory / 64N).
# The rows "launcher defaults" give no option, and the launcher picks its
# defaults (launcher/tavrel-java.in); all other rows run with
# TAVREL_JVM_DEFAULTS=off, so that the JVM gets exactly the options shown.
#
# Environment: RANKS (default "16 32 64"), RUNS (times the table is run,
# default 1), ROUNDS (default 200), ONLY (rows whose label contains this
# text), NOYIELD ("16 32 64" by default: rank counts that also run once without
# mpi_yield_when_idle; empty for none), TIMEOUT (seconds per job, default
# 300; a job without mpi_yield_when_idle gets at most 120), JOBS (build jobs).
# mpirun gets --oversubscribe --bind-to none, shared memory, and
# --mca mpi_yield_when_idle 1 (the ranks outnumber the cores).
#
# Besides the table, every job prints a line
# "MANYRANKS<TAB>ranks<TAB>label<TAB>options<TAB>job s<TAB>work ms<TAB>RSS KiB<TAB>peak KiB<TAB>threads"
# for bench/report.py ("-" for a job that failed or timed out).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/bench.sh"
build=${1:-$root/build-manyranks}
case $build in /*) ;; *) build=$PWD/$build ;; esac
ranks_list=${RANKS:-16 32 64}
runs=${RUNS:-1}
rounds=${ROUNDS:-200}
noyield=${NOYIELD-16 32 64}
timeout_s=${TIMEOUT:-300}

bench_build "$build" manyranks_all

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mem_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
cores=$(nproc)
# shellcheck disable=SC2054
shm=(--oversubscribe --bind-to none --mca btl self,vader --mca btl_vader_single_copy_mechanism none)

# The option sets: "label|options"; HEAP stands for -Xmx and -Xms of N ranks.
sets=(
  "JVM defaults|"
  "-Xmx|XMX"
  "-Xmx -Xms|HEAP"
  "-Xmx -Xms SerialGC|HEAP -XX:+UseSerialGC"
  "-Xmx -Xms SerialGC C1|HEAP -XX:+UseSerialGC -XX:TieredStopAtLevel=1"
  "-Xmx -Xms SerialGC -Xss256k|HEAP -XX:+UseSerialGC -Xss256k"
  "-Xmx -Xms SerialGC ActiveProcessorCount=1|HEAP -XX:+UseSerialGC -XX:ActiveProcessorCount=1"
  "launcher defaults|DEFAULTS"
)

# job N LABEL YIELD OPTIONS...: runs one job and prints its row.
job() {
  local n=$1 label=$2 yield=$3 limit=$timeout_s env=(env TAVREL_JVM_DEFAULTS=off) out start end rc
  shift 3
  local opts=("$@")
  if [ "${opts[0]:-}" = DEFAULTS ]; then env=(env -u TAVREL_JVM_DEFAULTS); opts=(); fi
  local mca=(--mca mpi_yield_when_idle 1)
  if [ "$yield" = no ]; then mca=(); [ "$limit" -gt 120 ] && limit=120; fi
  out=$(mktemp)
  start=$(date +%s.%N)
  "${env[@]}" timeout --kill-after=10 "$limit" mpirun "${shm[@]}" "${mca[@]+"${mca[@]}"}" -np "$n" \
    "$build/bin/tavrel-java" "${opts[@]+"${opts[@]}"}" -Dmanyranks.rounds="$rounds" \
    -cp "$build/jars/manyranks.jar" manyranks.ManyRanks >"$out" 2>&1 </dev/null
  rc=$?
  end=$(date +%s.%N)
  local line shown=${opts[*]:-(none)}
  line=$(grep '^manyranks: ' "$out" || true)
  if [ $rc -ne 0 ] || [ -z "$line" ]; then
    local why="failed (status $rc)"
    [ $rc -eq 124 ] || [ $rc -eq 137 ] && why="did not finish in $limit s"
    printf '%-5s %-44s %s\n' "$n" "$label" "$why"
    printf 'MANYRANKS\t%s\t%s\t%s\t-\t-\t-\t-\t-\n' "$n" "$label" "$shown"
    tail -3 "$out" | sed 's/^/      /'
  else
    # manyranks: ranks N rounds R work-ms T rss-mean-kib A rss-max-kib B hwm-mean-kib C hwm-max-kib D threads-mean E
    echo "$line" | awk -v n="$n" -v label="$label" -v shown="$shown" -v s="$start" -v e="$end" '{
      job = e - s
      printf "%-5s %-44s %7.2f %9.0f %9.1f %9.1f %8.1f %9.2f\n", n, label, job, $7, $9 / 1024, $13 / 1024, $17,
        $13 * n / 1048576
      printf "MANYRANKS\t%s\t%s\t%s\t%.2f\t%.0f\t%s\t%s\t%s\n", n, label, shown, job, $7, $9, $13, $17
    }'
  fi
  rm -f "$out"
}

for run in $(seq 1 "$runs"); do
  echo "== many ranks on one host, run $run of $runs, $(date -u '+%Y-%m-%d %H:%M UTC'): $cores cores," \
       "$((mem_kib / 1024)) MiB of memory, $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-5s %-44s %7s %9s %9s %9s %8s %9s\n' ranks options "job s" "rounds ms" "RSS MiB" "peak MiB" threads \
    "job GiB"
  for n in $ranks_list; do
    xmx=$((mem_kib / 2 / n / 1024)) xms=$((mem_kib / 64 / n / 1024))
    for set in "${sets[@]}"; do
      label=${set%%|*} words=${set#*|}
      [ -n "${ONLY:-}" ] && case $label in *"$ONLY"*) ;; *) continue ;; esac
      words=${words//XMX/-Xmx${xmx}m}
      words=${words//HEAP/-Xmx${xmx}m -Xms${xms}m}
      # shellcheck disable=SC2086
      job "$n" "$label" yes $words
    done
    if [ "$run" -eq 1 ] && [[ " $noyield " == *" $n "* ]]; then
      job "$n" "launcher defaults, no mpi_yield_when_idle" no DEFAULTS
    fi
  done
  echo "(RSS and peak: per rank, the mean over the ranks; threads: the JVM's threads per rank; job GiB: the peaks of all ranks)"
done
