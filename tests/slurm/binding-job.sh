#!/bin/bash
#SBATCH -N 3 -n 6
#SBATCH -J tavrel-binding
#SBATCH -t 20
# The binding under Slurm, in a batch job of 3 hosts and 6 ranks as a user
# would submit one (scripts/cluster.sh slurm-test submits it):
#
#   sbatch binding-job.sh SOURCE BUILD PREFIX
#
# 1. The example Hello of the installation PREFIX, as a user's program:
#    started by mpirun, which takes the hosts and slots from Slurm, then by
#    srun --mpi=pmix, where Slurm starts the ranks and Open MPI learns their
#    places through PMIx. Each job is checked as tests/mpijob checks a test
#    job: its exit status, no JNI warning, every rank's sum, more than one
#    host.
# 2. The JVM tests of the binding in the build BUILD of the source tree
#    SOURCE (ctest -L jvm: the binding's, the communicators', the
#    point-to-point and the examples' tests): each test job an mpirun inside
#    this allocation (tests/mpijob takes the hosts from Slurm and proves the
#    spread), then those of one program again with srun starting the ranks.
#
# Open MPI's transport settings come from the OMPI_MCA_* variables of the
# environment sbatch passes on. Ends with status 1 when anything failed.
set -u
src=$1 build=$2 prefix=$3
examples=$prefix/share/doc/tavrel/examples
fails=0

echo "slurm-job: job $SLURM_JOB_ID, nodes $SLURM_JOB_NODELIST, $SLURM_NTASKS tasks ($SLURM_TASKS_PER_NODE per node)"

# hello HOW OUTPUT STATUS: judges a job of Hello on the 6 ranks.
hello() {
  local how=$1 out=$2 rc=$3 ranks hosts
  cat "$out"
  ranks=$(grep -c -E '^rank [0-5] of 6 on [^ :]+: sum of ranks 15$' "$out")
  hosts=$(grep -E '^rank [0-5] of 6 on [^ :]+: sum of ranks 15$' "$out" | awk '{ sub(":", "", $6); print $6 }' |
          sort -u | tr '\n' ' ')
  if [ "$rc" -ne 0 ]; then
    echo "slurm-job: FAIL: $how Hello ended with status $rc"
  elif grep -q -E '^(WARNING in native method|WARNING: JNI local refs|Warning: Calling other JNI functions)' "$out"; then
    echo "slurm-job: FAIL: $how Hello: the JVM reported a JNI warning"
  elif [ "$ranks" -ne 6 ]; then
    echo "slurm-job: FAIL: $how Hello: $ranks of the 6 ranks printed the right sum"
  elif [ "$(echo "$hosts" | wc -w)" -lt 2 ]; then
    echo "slurm-job: FAIL: $how Hello: all ranks ran on $hosts"
  else
    echo "slurm-job: $how Hello: 6 ranks on $hosts"
    return 0
  fi
  fails=$((fails + 1))
}

out=$(mktemp)
trap 'rm -f "$out"' EXIT

echo "== mpirun tavrel-java Hello"
mpirun "$prefix/bin/tavrel-java" -Xcheck:jni -cp "$examples/binding_examples.jar" Hello >"$out" 2>&1
hello mpirun "$out" $?

echo "== srun --mpi=pmix tavrel-java Hello"
srun --mpi=pmix "$prefix/bin/tavrel-java" -Xcheck:jni -cp "$examples/binding_examples.jar" Hello >"$out" 2>&1
hello srun "$out" $?

# The binding's tests; the device's are not the binding's, and those of
# label onehost test many ranks on one host.
tests='^(binding|comm|p2p|example)_'
not_binding='^example_device_'

echo "== the binding's JVM tests, each test job started by mpirun"
ctest --test-dir "$build" -L jvm -LE onehost -R "$tests" -E "$not_binding" --output-on-failure || fails=$((fails + 1))

# srun starts one program per job: the jobs with a C peer (label mpmd) need
# mpirun.
echo "== the binding's JVM tests, the ranks of each job started by srun"
TAVREL_LAUNCH=srun ctest --test-dir "$build" -L jvm -LE "onehost|mpmd" -R "$tests" -E "$not_binding" \
  --output-on-failure ||
  fails=$((fails + 1))

if [ $fails -gt 0 ]; then
  echo "slurm-job: $fails part(s) FAILED"
  exit 1
fi
echo "slurm-job: every part passed (source $src)"
