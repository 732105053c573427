#!/usr/bin/env bash
# Runs every benchmark and writes the performance report: docs/performance.md
# with its tables, and PNG plots and the raw outputs in docs/performance/.
#
#   bench/report.sh [build-folder] [tcp-folder]
#
# build-folder: where the benchmarks are built (default build/, configured
# if needed). tcp-folder: tables measured over TCP on a (simulated) cluster,
# such as scripts/cluster.sh bench writes them; default: $TCP_DIR, else
# build-folder/cluster-bench when it exists. Each *.txt file there is the
# output of the device or the collectives benchmark (by its name: "device"
# or "coll" in it); others are shown as they are.
#
# Benchmarks: the device (bench/device/run.sh), the collectives
# (bench/collectives/run.sh), point-to-point (bench/p2p/run.sh, when
# present: its tables come from its CSV, raw/p2p.csv, and its first-call
# and profile lines), the cost of THREAD_MULTIPLE (bench/threads/run.sh),
# pairscore (bench/pairscore/run.sh) and many ranks on one host
# (bench/manyranks/run.sh). Environment: RUNS (times the device,
# collectives, point-to-point, thread-level and many-ranks tables are run, default 3),
# PAIRSCORE_RUNS (default 5), OUT (the report, default docs/performance.md),
# BENCHES (the names of the benchmarks to run, "device collectives p2p
# threads pairscore manyranks" by default: the raw outputs of the others,
# and the machine's description, stay as the last run left them, and the
# report is written from all of them); the other settings of each benchmark
# script pass through (REPS, SCALE, ...).
#
# A benchmark may print lines "PLOT<TAB>figure<TAB>series<TAB>bytes<TAB>us"
# (one-way latency in microseconds of a message of that many bytes): they
# are drawn as figure's latency and bandwidth plots. bench/p2p/run.sh's
# output is shown as it is, and plotted through such lines when it has them
# (Java against C and mpi4py, say).
#
# The plots need matplotlib for /usr/bin/python3: Debian's
# python3-matplotlib, installed here with apt-get when missing and root.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
tcp=${2:-${TCP_DIR:-}}
if [ -z "$tcp" ] && [ -d "$build/cluster-bench" ]; then tcp=$build/cluster-bench; fi
case $tcp in ''|/*) ;; *) tcp=$PWD/$tcp ;; esac
out=${OUT:-$root/docs/performance.md}
case $out in /*) ;; *) out=$PWD/$out ;; esac
figs=$(dirname "$out")/performance
runs=${RUNS:-3}

py=/usr/bin/python3
if ! "$py" -c 'import matplotlib' 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "report: installing python3-matplotlib"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends python3-matplotlib >/dev/null
  else
    echo "report: matplotlib is missing: sudo apt-get install python3-matplotlib" >&2
    exit 1
  fi
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
raw=$figs/raw
mkdir -p "$raw"
all="device collectives p2p threads pairscore manyranks"
benches=${BENCHES:-$all}
chosen() { [[ " $benches " == *" $1 "* ]]; }
rm -f "$figs"/*.png
for b in $all; do
  chosen "$b" && rm -f "$raw/$b.txt"
done

step() { echo "report: $*" >&2; }
# The machine, at the start: the figures depend on how busy it is. A run of
# some benchmarks only keeps the description of the run that made the others.
describe_machine() {
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "cores: $(nproc)"
  echo "memory: $(free -g | awk '/^Mem:/ { print $2 " GiB" }')"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "kernel: $(uname -r)"
  echo "mpi: $(mpirun --version 2>/dev/null | head -1)"
  echo "java: $(java -version 2>&1 | head -1)"
  echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "runs: $runs"
}
if [ "$benches" != "$all" ] && [ -f "$raw/machine.txt" ]; then
  step "running $benches only; the other outputs in $raw stay"
else
  describe_machine >"$raw/machine.txt"
fi

# bench NAME COMMAND...: runs one benchmark (when BENCHES names it), its
# output into raw/NAME.txt.
bench() {
  local name=$1; shift
  chosen "$name" || return 0
  step "$name benchmark"
  if ! "$@" >"$raw/$name.txt" 2>&1; then
    tail -20 "$raw/$name.txt" >&2
    echo "report: the $name benchmark failed (output in $raw/$name.txt)" >&2
    exit 1
  fi
}
RUNS=$runs bench device bash "$root/bench/device/run.sh" "$build"
RUNS=$runs bench collectives bash "$root/bench/collectives/run.sh" "$build"
if [ -f "$root/bench/p2p/run.sh" ]; then
  RUNS=$runs bench p2p bash "$root/bench/p2p/run.sh" --csv "$raw/p2p.csv" "$build"
else
  step "no bench/p2p/run.sh: the point-to-point section is left out"
fi
RUNS=$runs bench threads bash "$root/bench/threads/run.sh" "$build"
bench pairscore bash "$root/bench/pairscore/run.sh" "$build" "${PAIRSCORE_RUNS:-5}"
RUNS=$runs bench manyranks bash "$root/bench/manyranks/run.sh" "$build"
if [ "$benches" = "$all" ]; then
  echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$raw/machine.txt"
fi

if [ -n "$tcp" ] || [ "$benches" = "$all" ]; then rm -rf "$raw/tcp"; fi
if [ -n "$tcp" ]; then
  [ -d "$tcp" ] || { echo "report: no folder $tcp" >&2; exit 1; }
  mkdir -p "$raw/tcp"
  cp "$tcp"/*.txt "$raw/tcp/" 2>/dev/null || step "no tables in $tcp"
fi

"$py" "$root/bench/report.py" "$raw" "$out"
step "wrote $out"
