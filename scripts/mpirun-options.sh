# shellcheck shell=bash
# Sourced by tests/mpijob and bench/*/run.sh: the mpirun options that say
# where the ranks run and how they talk, taken from the environment.
#
#   TAVREL_MPIRUN_OPTS  extra mpirun options, split at white space (no quoting).
#                       Unset: shared memory on this machine,
#                       "--mca btl self,vader --mca btl_vader_single_copy_mechanism none".
#                       Set but empty: Open MPI's own choice.
#   TAVREL_HOSTFILE     a hostfile: the job runs on its hosts (--hostfile).
#
# Always: --oversubscribe and --bind-to none (the machine is shared), the
# working folder of every rank is the caller's (-wdir: a rank whose folder is
# missing on its host would start in $HOME), and the variables the ranks need
# that are set here (TAVREL_JAVA, LD_LIBRARY_PATH) are passed on with -x,
# since ranks on other hosts do not see mpirun's environment.

tavrel_shared_memory_opts="--mca btl self,vader --mca btl_vader_single_copy_mechanism none"

# Fills the array mpirun_opts.
tavrel_mpirun_options() {
  mpirun_opts=(--oversubscribe --bind-to none)
  local extra
  # shellcheck disable=SC2206
  extra=(${TAVREL_MPIRUN_OPTS-$tavrel_shared_memory_opts})
  mpirun_opts+=("${extra[@]+"${extra[@]}"}")
  if [ -n "${TAVREL_HOSTFILE:-}" ]; then
    mpirun_opts+=(--hostfile "$TAVREL_HOSTFILE")
  fi
  mpirun_opts+=(-wdir "$PWD")
  local v
  for v in TAVREL_JAVA LD_LIBRARY_PATH; do
    if [ -n "${!v:-}" ]; then
      mpirun_opts+=(-x "$v")
    fi
  done
}
