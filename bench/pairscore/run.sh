#!/usr/bin/env bash
# Benchmark of pairscore on a generated model of 100 variables with 20 values
# each and 100 000 records.
#
#   bench/pairscore/run.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build/ at the top of the tree (configured
# if needed); RUNS (default 5) runs of each program, the fastest counts.
# Reports records per second, the time of loading, reading, scoring and
# printing, and the ratio of pairscore's time to the bare fscanf/printf loop.
#
# With INSTRUCTIONS=1 it also counts the instructions both programs execute
# on the same files (valgrind's callgrind; some minutes each), a figure that
# does not depend on the load of the machine.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
variables=100 values=20 records=100000

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j4 --target pairscore_bench >/dev/null
bin=$build/bin
data=$build/bench-pairscore
mkdir -p "$data"
model=$data/model-$variables-$values.txt
assignments=$data/records-$records.txt
if [ ! -f "$model" ] || [ ! -f "$assignments" ]; then
  "$bin/pairscore_genmodel" "$model" "$assignments" $variables $values $records 1
fi

# The timed build must print what the program prints.
"$bin/pairscore" "$model" "$assignments" >"$data/pairscore.out"
"$bin/pairscore_phases" "$model" "$assignments" >"$data/phases.out" 2>/dev/null
cmp -s "$data/pairscore.out" "$data/phases.out" || { echo "pairscore_phases prints other lines than pairscore" >&2; exit 1; }
rm -f "$data/pairscore.out" "$data/phases.out"

# Wall time of one run, in seconds, output discarded.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.4f\n", $1 / 1e6 }'
}

best_pairscore= best_bare= best_phases=
for _ in $(seq 1 "$runs"); do
  t=$(seconds "$bin/pairscore" "$model" "$assignments")
  best_pairscore=$(awk -v a="$t" -v b="${best_pairscore:-$t}" 'BEGIN { print (a < b ? a : b) }')
  t=$(seconds "$bin/pairscore_bare" "$model" "$assignments")
  best_bare=$(awk -v a="$t" -v b="${best_bare:-$t}" 'BEGIN { print (a < b ? a : b) }')
  "$bin/pairscore_phases" "$model" "$assignments" 2>"$data/phases.txt" >/dev/null
  t=$(awk '$1 == "total_s" { print $2 }' "$data/phases.txt")
  if [ -z "$best_phases" ] || awk -v a="$t" -v b="$best_phases" 'BEGIN { exit !(a < b) }'; then
    best_phases=$t; cp "$data/phases.txt" "$data/phases-best.txt"
  fi
done

echo "model: $variables variables x $values values; $records records; fastest of $runs runs"
awk -v p="$best_pairscore" -v b="$best_bare" -v r="$records" '
  $1 == "loading_s"  { load = $2 }   $1 == "reading_s" { read = $2 }
  $1 == "scoring_s"  { score = $2 }  $1 == "printing_s" { print_ = $2 }
  $1 == "scoring_ns_per_record" { per = $2 }
  END {
    printf "pairscore          %.3f s   %.0f records/s\n", p, r / p
    printf "bare fscanf loop   %.3f s\n", b
    printf "ratio              %.2f\n", p / b
    printf "phases (timed build): loading %.3f s, reading %.3f s, scoring %.3f s (%.1f us/record), printing %.3f s\n",
           load, read, score, per / 1000, print_
  }' "$data/phases-best.txt"

if [ "${INSTRUCTIONS:-0}" = 1 ]; then
  # Instructions executed, from callgrind's "Collected" line.
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected :/ { print $NF }'
  }
  ir_pairscore=$(instructions "$bin/pairscore" "$model" "$assignments")
  ir_bare=$(instructions "$bin/pairscore_bare" "$model" "$assignments")
  awk -v p="$ir_pairscore" -v b="$ir_bare" 'BEGIN {
    printf "instructions: pairscore %.2f G, bare fscanf loop %.2f G, ratio %.2f\n", p / 1e9, b / 1e9, p / b
  }'
fi
