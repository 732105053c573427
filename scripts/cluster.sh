#!/usr/bin/env bash
# A simulated cluster of three hosts on this machine, and the JVM tests and
# the benchmarks run across it over TCP.
#
#   scripts/cluster.sh up                      make the three hosts
#   scripts/cluster.sh down                    take down all the script made
#   scripts/cluster.sh status                  list what of it exists (exit 1 if anything)
#   scripts/cluster.sh test [build-folder [ctest options...]]
#                                              every JVM test of the build (default
#                                              build/) on ranks spread over the hosts
#   scripts/cluster.sh bench [output-folder]   the device and collectives tables over
#                                              TCP, into device.txt and collectives.txt
#                                              (default build/bench-tcp/)
#   scripts/cluster.sh up --slurm              the hosts, and a Slurm cluster of them
#   scripts/cluster.sh slurm-test [build-folder]
#                                              a batch job of 3 hosts and 6 ranks, submitted
#                                              with sbatch: a program of the installed
#                                              build started by mpirun and by srun, then
#                                              the binding's JVM tests, each test job
#                                              started by mpirun and again by srun
#
# A host is a network namespace (tvc-h1, tvc-h2, tvc-h3) with a UTS namespace
# of its own, so that its host name differs (the same names; each kept alive
# by a bind mount under /run/tavrel-cluster). Each has one end of a veth pair
# at 10.213.7.N/24; the other ends sit on a bridge in a namespace of its own
# (tvc-br), so the machine's own network, routes and firewall stay untouched.
# mpirun runs inside host 1 and starts its daemons on the others through an
# rsh agent, which runs the command in that host's namespaces with a clean
# environment, as ssh would. The file system is shared, so every path is the
# same on every host.
#
# It needs root and network namespaces; without them, up fails and test,
# bench and slurm-test say that they skipped and exit 0. As root, they first
# install what is missing (scripts/deps.sh). They make the cluster when it
# is not up and take it down again at the end, also after a failure or an
# interrupt, and fail if the teardown left anything; a cluster made by up
# stays until down (but test and bench end every process left in it when
# they finish). down (and status) also find what an earlier run left:
# namespaces, mounts, and every process in a namespace of the script
# (ctest, mpirun, orted, the ranks, the Slurm daemons). One run at a time:
# each command holds a lock file in /run while it runs, and removes it at
# its end.
#
# The Slurm mode (up --slurm, slurm-test): Debian's slurm-wlm and munge
# (installed by scripts/deps.sh slurm when missing and root). One munged, in
# host 1, whose socket in the shared file system serves every host; slurmctld
# in host 1; slurmd in each host; one partition "tvc" of the three hosts, 2
# CPUs each, so that "sbatch -N 3 -n 6" gets 2 ranks per host. The nodes are
# named after the hosts, with their addresses in slurm.conf (NodeAddr), so no
# name needs to resolve. Its configuration, key, state, spool and logs are in
# /run/tavrel-cluster/slurm, and the daemons live in the hosts' namespaces:
# down ends them with the rest and removes the folder. A test or bench run
# leaves the daemons of a Slurm cluster that it did not start running.
#
# test runs the JVM tests but those of one host (ctest -L jvm -LE onehost)
# through tests/mpijob with TAVREL_HOSTFILE and TAVREL_MPIRUN_OPTS set, so
# every job proves that its ranks ran on more than one host; at the end it
# lists the ranks and hosts of each job.
#
# slurm-test installs the build into /run/tavrel-cluster/slurm/prefix and
# submits tests/slurm/binding-job.sh with sbatch --wait; the job's output is
# printed at the end, and its exit status is the command's. Open MPI's
# transport settings for the job come as OMPI_MCA_* variables (a site would
# keep them in openmpi-mca-params.conf): TCP on the hosts' network, ranks
# mapped by node, mpi_yield_when_idle.
#
# Environment: CLUSTER_TIMEOUT (seconds for the whole test run, default 900;
# 2400 on fewer than 4 cores), TAVREL_JOB_TIMEOUT (seconds per MPI job,
# default 150 here), JOBS (tests at a time, default 3; 2 on fewer than 4
# cores). On fewer than 4 cores a test that fails runs once more: there the
# ranks of a job of 8 over TCP (and the daemons of the hosts) share two
# cores, and the same job took 7 s in one run and 97 s, near its time-out,
# in the next; a job that hangs or fails for good still fails, twice.
# bench passes REPS, SCALE, RUNS, SKIP... on to the bench
# scripts (at their defaults the two tables took 13 minutes here over TCP;
# SCALE=0.25 times a quarter of the iterations).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)

prefix=tvc
net=10.213.7
nhosts=3
state=/run/tavrel-cluster
lockfile=/run/tavrel-cluster.lock
bridge_ns=$prefix-br
slurm=$state/slurm

host_ns() { echo "$prefix-h$1"; }
host_addr() { echo "$net.$1"; }

# The mpirun options of the simulated cluster. mpi_yield_when_idle: all the
# ranks share this machine's cores, and a rank that polls without yielding
# can starve the rank and the veth's soft interrupts it waits for until the
# next timer tick (two C ranks on one core: about 4 ms per message instead
# of some 20 us).
cluster_mpirun_opts() {
  echo "--mca pml ob1 --mca btl tcp,self" \
       "--mca btl_tcp_if_include $net.0/24 --mca oob_tcp_if_include $net.0/24" \
       "--mca plm_rsh_agent $state/rsh --mca plm_rsh_no_tree_spawn 1" \
       "--map-by node --mca mpi_yield_when_idle 1"
}

say() { echo "cluster: $*"; }

# Runs a command in host i's namespaces.
in_host() {
  local i=$1; shift
  nsenter --net="/run/netns/$(host_ns "$i")" --uts="$state/uts-h$i" -- "$@"
}

# Why the cluster cannot be made here (empty: it can).
cannot_run() {
  if [ "$(id -u)" -ne 0 ]; then echo "not root"; return; fi
  local t
  for t in ip nsenter unshare flock; do
    command -v "$t" >/dev/null 2>&1 || { echo "no $t command"; return; }
  done
  local probe=$prefix-probe
  ip netns del "$probe" 2>/dev/null
  if ! ip netns add "$probe" 2>/dev/null; then echo "network namespaces cannot be made"; return; fi
  local ok=true
  ip -n "$probe" link add p0 type veth peer name p1 2>/dev/null || ok=false
  $ok && { ip -n "$probe" link add b0 type bridge 2>/dev/null || ok=false; }
  ip netns del "$probe" 2>/dev/null
  $ok || { echo "veth pairs or bridges cannot be made in a network namespace"; return; }
  unshare --uts true 2>/dev/null || { echo "UTS namespaces cannot be made"; return; }
}

is_up() {
  local i
  [ -e "$state/hostfile" ] || return 1
  for i in $(seq 1 $nhosts); do
    [ -e "/run/netns/$(host_ns "$i")" ] && grep -q " $state/uts-h$i " /proc/mounts || return 1
  done
}

# Serialises the commands of this script between callers (one cluster).
# down removes the lock file while it holds the lock, so a caller that was
# waiting may hold a file that no longer has the name: it then locks the
# file that has it now.
take_lock() {
  local tries=0
  while :; do
    exec 9>"$lockfile"
    if ! flock -w 600 9; then
      say "another run of this script holds $lockfile"; exit 1
    fi
    [ "$(stat -L -c %d:%i /proc/$$/fd/9)" = "$(stat -c %d:%i "$lockfile" 2>/dev/null)" ] && return 0
    tries=$((tries + 1))
    [ $tries -lt 20 ] || { say "cannot hold $lockfile"; exit 1; }
  done
}

# Removes the lock file; the caller holds the lock.
drop_lock() {
  rm -f "$lockfile"
}

# Makes the hosts; returns 1 at the first step that fails (the caller takes
# down what was made).
make_cluster() {
  mkdir -p "$state" &&
    ip netns add "$bridge_ns" &&
    ip -n "$bridge_ns" link set lo up &&
    ip -n "$bridge_ns" link add br0 type bridge &&
    ip -n "$bridge_ns" link set br0 up || return 1
  local i ns
  for i in $(seq 1 $nhosts); do
    ns=$(host_ns "$i")
    ip netns add "$ns" &&
      ip -n "$bridge_ns" link add "h$i" type veth peer name eth0 netns "$ns" &&
      ip -n "$bridge_ns" link set "h$i" master br0 up &&
      ip -n "$ns" addr add "$(host_addr "$i")/24" dev eth0 &&
      ip -n "$ns" link set eth0 up &&
      ip -n "$ns" link set lo up &&
      : >"$state/uts-h$i" &&
      unshare --uts="$state/uts-h$i" hostname "$ns" || return 1
  done
  for i in $(seq 1 $nhosts); do
    echo "$(host_addr "$i") slots=4"
  done >"$state/hostfile" &&
    printf '#!/bin/sh\nexec %q _rsh "$@"\n' "$root/scripts/cluster.sh" >"$state/rsh" &&
    chmod +x "$state/rsh"
}

# The processes of the script: those in one of its network or UTS
# namespaces, and those in any UTS namespace named like one of its hosts
# (left by an earlier run whose namespaces are gone).
cluster_pids() {
  local -A ours=() named=()
  local f p pid u n
  for f in "/run/netns/$prefix"-*; do
    [ -e "$f" ] && ours["net:[$(stat -L -c %i "$f")]"]=1
  done
  for f in "$state"/uts-h*; do
    [ -e "$f" ] && ours["uts:[$(stat -L -c %i "$f")]"]=1
  done
  local mine
  mine=$(readlink /proc/$$/ns/uts)
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = $$ ] && continue
    u=$(readlink "$p/ns/uts" 2>/dev/null) || continue
    n=$(readlink "$p/ns/net" 2>/dev/null) || continue
    if [ -n "${ours[$u]:-}" ] || [ -n "${ours[$n]:-}" ]; then
      echo "$pid"; continue
    fi
    [ "$u" = "$mine" ] && continue
    if [ -z "${named[$u]:-}" ]; then
      named[$u]=$(nsenter -t "$pid" -u uname -n 2>/dev/null || echo "?")
    fi
    case ${named[$u]} in $prefix-h[0-9]*) echo "$pid" ;; esac
  done
}

# Ends every process of the script but those whose pids are in $1 (the
# daemons of a Slurm cluster that stays up): TERM, then KILL after 5 seconds.
kill_cluster_processes() {
  local spare pids start=$SECONDS
  spare=" $(printf '%s ' ${1:-})"
  pids=$(cluster_pids | spare_out "$spare")
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
  while pids=$(cluster_pids | spare_out "$spare") && [ -n "$pids" ]; do
    if [ $((SECONDS - start)) -ge 10 ]; then
      say "processes left: $pids"
      return 1
    fi
    # shellcheck disable=SC2086
    [ $((SECONDS - start)) -ge 5 ] && kill -KILL $pids 2>/dev/null
    sleep 0.2
  done
  return 0
}

# The pids read, but those in the list $1 (" pid pid ... ").
spare_out() {
  local pid
  while read -r pid; do
    case $1 in *" $pid "*) ;; *) echo "$pid" ;; esac
  done
}

take_down() {
  kill_cluster_processes
  local i
  for i in $(seq 1 $nhosts); do
    ip netns del "$(host_ns "$i")" 2>/dev/null
    if grep -q " $state/uts-h$i " /proc/mounts; then umount "$state/uts-h$i"; fi
    rm -f "$state/uts-h$i"
    # Open MPI's session folders of the host, in the shared /tmp.
    rm -rf /tmp/ompi."$(host_ns "$i")".* 2>/dev/null
  done
  ip netns del "$bridge_ns" 2>/dev/null
  rm -rf "$slurm"
  rm -f "$state/hostfile" "$state/rsh"
  [ -d "$state" ] && rmdir "$state" 2>/dev/null
  return 0
}

# --- Slurm ---

# Runs a command in host i's namespaces with a plain environment, as an init
# system starts a daemon.
in_host_clean() {
  local i=$1; shift
  in_host "$i" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"
}

# Runs a Slurm command (sinfo, sbatch, scancel, ...) in host 1.
in_slurm() {
  in_host 1 env SLURM_CONF="$slurm/slurm.conf" "$@"
}

host_list() {
  local i sep=
  for i in $(seq 1 $nhosts); do printf '%s%s' "$sep" "$(host_ns "$i")"; sep=,; done
}

# The configuration of the Slurm cluster: every path under $slurm.
slurm_conf() {
  cat <<CONF
# The Slurm cluster of scripts/cluster.sh: its three simulated hosts.
ClusterName=tavrel
SlurmctldHost=$(host_ns 1)($(host_addr 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$slurm/munge/munge.socket
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
# The nodes have the CPUs given below, whatever the machine has.
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
StateSaveLocation=$slurm/ctld
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmctldLogFile=$slurm/log/slurmctld.log
SlurmdSpoolDir=$slurm/spool-%n
SlurmdPidFile=$slurm/slurmd-%n.pid
SlurmdLogFile=$slurm/log/slurmd-%n.log
# A temporary folder per node: Slurm's PMIx plugin names its folder of a
# job step after the step alone, and the hosts share /tmp.
TmpFS=$slurm/tmp-%n
CONF
  local i
  for i in $(seq 1 $nhosts); do
    echo "NodeName=$(host_ns "$i") NodeAddr=$(host_addr "$i") CPUs=2 State=UNKNOWN"
  done
  echo "PartitionName=tvc Nodes=$(host_list) Default=YES MaxTime=60 State=UP"
}

# The pid files of the daemons, "name host file" per line.
slurm_daemons() {
  local i
  echo "munged $(host_ns 1) $slurm/munge/munged.pid"
  echo "slurmctld $(host_ns 1) $slurm/slurmctld.pid"
  for i in $(seq 1 $nhosts); do
    echo "slurmd $(host_ns "$i") $slurm/slurmd-$(host_ns "$i").pid"
  done
}

# The pid of a daemon from its pid file, when that process runs and is the daemon.
daemon_pid() {
  local name=$1 file=$2 pid=
  [ -f "$file" ] && read -r pid <"$file" 2>/dev/null
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && echo "$pid"
}

# The pids of the daemons that run, and of slurmctld's helper slurmscriptd.
slurm_daemon_pids() {
  local name host file pid p
  while read -r name host file; do
    pid=$(daemon_pid "$name" "$file") || continue
    echo "$pid"
    [ "$name" = slurmctld ] || continue
    for p in /proc/[0-9]*; do
      [ "$(cat "$p/comm" 2>/dev/null)" = slurmscriptd ] &&
        [ "$(awk '{ print $4 }' "$p/stat" 2>/dev/null)" = "$pid" ] && echo "${p#/proc/}"
    done
  done < <(slurm_daemons)
}

slurm_is_up() {
  local name host file
  [ -f "$slurm/slurm.conf" ] || return 1
  while read -r name host file; do
    [ -n "$(daemon_pid "$name" "$file")" ] || return 1
  done < <(slurm_daemons)
}

# Why the Slurm cluster cannot be made here (empty: it can).
cannot_run_slurm() {
  local t
  for t in munged slurmctld slurmd sbatch srun sinfo scontrol scancel; do
    command -v "$t" >/dev/null 2>&1 || { echo "no $t command (Debian's slurm-wlm and munge)"; return; }
  done
}

# Starts munged, slurmctld and the slurmd of every host in a cluster that is
# up, and waits until the nodes are idle; returns 1 (after the daemons' logs)
# when they are not. The caller stops what was started on failure.
start_slurm() {
  local i
  rm -rf "$slurm"
  mkdir -p "$slurm/munge" "$slurm/ctld" "$slurm/log" && chmod 755 "$slurm" "$slurm/munge" || return 1
  # munged takes only a key that no one else may read.
  (umask 077 && head -c 1024 /dev/urandom >"$slurm/munge/munge.key") || return 1
  for i in $(seq 1 $nhosts); do
    mkdir -p "$slurm/spool-$(host_ns "$i")" "$slurm/tmp-$(host_ns "$i")" || return 1
  done
  slurm_conf >"$slurm/slurm.conf" || return 1
  in_host_clean 1 munged --force --socket="$slurm/munge/munge.socket" --key-file="$slurm/munge/munge.key" \
    --pid-file="$slurm/munge/munged.pid" --log-file="$slurm/munge/munged.log" \
    --seed-file="$slurm/munge/munged.seed" --origin="$(host_addr 1)" || return 1
  in_host_clean 1 slurmctld -f "$slurm/slurm.conf" || return 1
  for i in $(seq 1 $nhosts); do
    in_host_clean "$i" slurmd -f "$slurm/slurm.conf" || return 1
  done
  local start=$SECONDS idle
  while [ $((SECONDS - start)) -lt 60 ]; do
    idle=$(in_slurm timeout 5 sinfo -h -N -t idle -o %N 2>/dev/null | sort -u | wc -l)
    [ "$idle" -eq $nhosts ] && return 0
    sleep 0.5
  done
  say "the Slurm nodes were not idle after 60 s; the daemons' logs end with:"
  tail -n 5 "$slurm/munge/munged.log" "$slurm"/log/*.log 2>/dev/null
  return 1
}

# Ends Slurm in a cluster that stays up: every process of the hosts (the
# daemons and whatever their jobs started), and its folder.
stop_slurm() {
  kill_cluster_processes
  rm -rf "$slurm"
}

# What of the Slurm cluster runs, for status.
slurm_status() {
  local name host file pid line=
  while read -r name host file; do
    pid=$(daemon_pid "$name" "$file")
    line="$line$name on $host: $([ -n "$pid" ] && echo "pid $pid" || echo "NOT RUNNING"); "
  done < <(slurm_daemons)
  say "slurm: ${line%; }"
  if [ -n "$(daemon_pid slurmctld "$slurm/slurmctld.pid")" ] && [ -e "/run/netns/$(host_ns 1)" ]; then
    line=$(in_slurm timeout 5 sinfo -h -N -o '%N %T' 2>&1 | tr '\n' ' ')
    say "slurm nodes: ${line:-no answer from slurmctld}"
  fi
}

# Lists what of the script exists; returns 1 if anything does.
status() {
  local found=0 line pids p
  line=$(ip netns list 2>/dev/null | awk -v p="$prefix-" 'index($1, p) == 1 { printf "%s ", $1 }')
  [ -n "$line" ] && { say "network namespaces: $line"; found=1; }
  line=$(awk -v s="$state" -v n="/run/netns/$prefix-" 'index($2, s) == 1 || index($2, n) == 1 { printf "%s ", $2 }' /proc/mounts)
  [ -n "$line" ] && { say "mounts: $line"; found=1; }
  if [ -e "/run/netns/$bridge_ns" ]; then
    line=$(ip -n "$bridge_ns" -o link show 2>/dev/null | awk -F': ' '{ printf "%s ", $2 }')
    [ -n "$line" ] && say "links of the bridge: $line"
  fi
  line=$(ip -o link show 2>/dev/null | awk -F': ' -v p="$prefix-" 'index($2, p) == 1 { printf "%s ", $2 }')
  [ -n "$line" ] && { say "links on this machine: $line"; found=1; }
  pids=$(cluster_pids)
  if [ -n "$pids" ]; then
    say "processes:"
    for p in $pids; do
      echo "  $p $(cat "/proc/$p/comm" 2>/dev/null)"
    done
    found=1
  fi
  [ -e "$slurm" ] && slurm_status
  [ -e "$state" ] && { say "state folder: $state ($(ls "$state" | tr '\n' ' '))"; found=1; }
  if [ -e "$lockfile" ]; then
    if flock -n "$lockfile" true 2>/dev/null; then
      say "lock file: $lockfile (left behind: no run holds it)"
    else
      say "lock file: $lockfile (a run of this script holds it)"
    fi
    found=1
  fi
  if [ $found -eq 0 ]; then
    say "nothing of the cluster exists (no namespace, mount, link, process or file of this script)"
  elif is_up; then
    say "up: hosts $(for i in $(seq 1 $nhosts); do printf '%s=%s ' "$(host_ns "$i")" "$(host_addr "$i")"; done)"
  fi
  return $found
}

# --- commands that run jobs: the cluster, its teardown, interrupts ---

made=false         # this run made the cluster, so takes it down
made_slurm=false   # this run started Slurm in a cluster that was up, so stops it
slurm_job=         # the batch job of this run
child=

finish() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null; fi
  if $made; then
    take_down
  elif $made_slurm; then
    stop_slurm
  else
    # The Slurm cluster stays, without this run's job.
    if [ -n "$slurm_job" ] && slurm_is_up; then in_slurm timeout 10 scancel "$slurm_job" 2>/dev/null; fi
    kill_cluster_processes "$(slurm_daemon_pids)"
  fi
  drop_lock
  if $made && ! status >/dev/null; then
    say "the teardown left something: see scripts/cluster.sh status"
    [ $rc -eq 0 ] && rc=1
  fi
  exit $rc
}

interrupted() {
  say "interrupted: stopping the jobs and taking down what this run made"
  exit 130   # finish runs on exit
}

# Brings the cluster up unless it is; the caller holds the lock.
ensure_up() {
  trap finish EXIT
  trap interrupted INT TERM HUP
  if is_up; then
    say "using the cluster that is up"
  else
    take_down   # leftovers of an earlier run
    made=true
    make_cluster || { say "could not make the hosts"; exit 1; }
    say "up: $nhosts hosts at $net.1-$nhosts"
  fi
}

# Starts Slurm in the cluster unless it runs; the caller holds the lock and
# has called ensure_up.
ensure_slurm() {
  if slurm_is_up; then
    say "using the Slurm cluster that is up"
    return
  fi
  $made || made_slurm=true
  [ -e "$slurm" ] && kill_cluster_processes   # what is left of a Slurm that did not stop
  start_slurm || { say "could not start Slurm"; exit 1; }
  say "Slurm: slurmctld on $(host_ns 1), slurmd on $(host_list | tr , ' '), partition tvc (2 CPUs each)"
}

# Runs a command in the background and waits for it, so that a signal
# reaches the trap at once rather than after the command ends.
run() {
  "$@" 9>&- &
  child=$!
  wait "$child"
  local rc=$?
  child=
  return $rc
}

# Runs a command in host 1, where mpirun starts the jobs, with the settings
# of the cluster for tests/mpijob and the bench scripts.
in_cluster() {
  in_host 1 env TAVREL_HOSTFILE="$state/hostfile" TAVREL_MPIRUN_OPTS="$(cluster_mpirun_opts)" "$@"
}

# For every test of the last ctest run: the ranks and hosts its job reported.
spread_summary() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
    /^mpijob: [0-9]+ ranks on [0-9]+ hosts/ { printf "  %-32s %s\n", name, substr($0, 9) }
  ' "$1"
}

# Exits 0 with a plain message when the cluster cannot be made here. As
# root, first installs what is missing (scripts/deps.sh: also iproute2; with
# "slurm" as $2 also Slurm and munge).
skip_unless_possible() {
  local why
  [ "$(id -u)" -eq 0 ] && { bash "$root/scripts/deps.sh" ${2:+"$2"} || exit 1; }
  why=$(cannot_run)
  if [ -z "$why" ] && [ "${2:-}" = slurm ]; then why=$(cannot_run_slurm); fi
  if [ -n "$why" ]; then
    say "SKIPPED $1 across hosts: $why (needs root and network namespaces)"
    exit 0
  fi
}

# Configures (when needed) and builds the build folder $1.
build_tree() {
  if [ ! -f "$1/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  fi
  cmake --build "$1" -j "$(nproc)" >/dev/null || { say "the build failed"; exit 1; }
}

cmd_test() {
  local build=${1:-$root/build}
  shift $(( $# > 0 ? 1 : 0 ))
  case $build in /*) ;; *) build=$PWD/$build ;; esac
  skip_unless_possible "the JVM tests"
  build_tree "$build"
  take_lock
  ensure_up
  local start=$SECONDS rc
  # Fewer tests at a time on a small machine, as scripts/test.sh: the ranks
  # of every job share its cores.
  local cores; cores=$(nproc)
  local jobs=${JOBS:-$(( cores < 4 ? 2 : 3 ))} limit=${CLUSTER_TIMEOUT:-$(( cores < 4 ? 2400 : 900 ))}
  local again=()
  [ "$cores" -lt 4 ] && again=(--repeat until-pass:2)
  say "running ctest -L jvm of $build across the hosts ($jobs at a time)"
  run in_cluster TAVREL_JOB_TIMEOUT="${TAVREL_JOB_TIMEOUT:-150}" \
    timeout --kill-after=10 "$limit" \
    ctest --test-dir "$build" -L jvm -LE onehost --output-on-failure -j "$jobs" "${again[@]+"${again[@]}"}" "$@"
  rc=$?
  if [ -f "$build/Testing/Temporary/LastTest.log" ]; then
    say "ranks and hosts of each job:"
    spread_summary "$build/Testing/Temporary/LastTest.log"
  fi
  [ $rc -eq 124 ] && say "the test run timed out after ${CLUSTER_TIMEOUT:-900} s"
  say "JVM tests across $nhosts hosts: $([ $rc -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
  exit $rc
}

cmd_bench() {
  local out=${1:-$root/build/bench-tcp}
  case $out in /*) ;; *) out=$PWD/$out ;; esac
  skip_unless_possible "the benchmarks"
  mkdir -p "$out" || exit 1
  take_lock
  ensure_up
  local rc=0 b
  for b in device collectives; do
    say "bench/$b/run.sh across the hosts, over TCP -> $out/$b.txt"
    run in_cluster bash -o pipefail -c \
      "bash '$root/bench/$b/run.sh' | tee '$out/$b.txt'" || rc=1
  done
  say "tables over TCP: $out/device.txt $out/collectives.txt"
  exit $rc
}

# The environment of the batch job, besides what sbatch passes on: Open
# MPI's settings for the cluster as a site would give them (TCP on the
# hosts' network; ranks mapped by node, so that a job of 2 crosses hosts;
# mpi_yield_when_idle, since all the ranks share this machine's cores), and
# for tests/mpijob no transport options of its own.
slurm_job_env() {
  echo OMPI_MCA_pml=ob1 OMPI_MCA_btl=tcp,self \
       OMPI_MCA_btl_tcp_if_include=$net.0/24 OMPI_MCA_oob_tcp_if_include=$net.0/24 \
       OMPI_MCA_rmaps_base_mapping_policy=node OMPI_MCA_mpi_yield_when_idle=1 \
       OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
       TAVREL_MPIRUN_OPTS= TAVREL_JOB_TIMEOUT="${TAVREL_JOB_TIMEOUT:-150}"
}

cmd_slurm_test() {
  local build=${1:-$root/build}
  case $build in /*) ;; *) build=$PWD/$build ;; esac
  skip_unless_possible "the JVM tests under Slurm" slurm
  build_tree "$build"
  take_lock
  ensure_up
  ensure_slurm
  local start=$SECONDS rc inst=$slurm/prefix out=$slurm/binding-job.out
  rm -rf "$inst" "$out"
  cmake --install "$build" --prefix "$inst" >"$slurm/install.log" 2>&1 ||
    { cat "$slurm/install.log"; say "could not install $build"; exit 1; }
  say "sbatch tests/slurm/binding-job.sh (3 hosts, 6 ranks): $build, installed into $inst"
  # shellcheck disable=SC2046
  in_slurm env $(slurm_job_env) timeout --kill-after=10 "${CLUSTER_TIMEOUT:-900}" \
    sbatch --wait --parsable -o "$out" -D "$slurm" "$root/tests/slurm/binding-job.sh" "$root" "$build" "$inst" \
    >"$slurm/sbatch.out" 9>&- &
  child=$!
  # The job's id, for scancel after an interrupt; sbatch prints it at once.
  local t
  for t in $(seq 1 50); do
    slurm_job=$(head -1 "$slurm/sbatch.out" 2>/dev/null | cut -d';' -f1)
    [ -n "$slurm_job" ] && break
    sleep 0.1
  done
  wait "$child"
  rc=$?
  child=
  [ -f "$out" ] && cat "$out"
  [ $rc -eq 124 ] && say "the job timed out after ${CLUSTER_TIMEOUT:-900} s"
  say "job ${slurm_job:-?} under Slurm on $nhosts hosts: $([ $rc -eq 0 ] && echo passed || echo "FAILED (status $rc)") in $((SECONDS - start)) s"
  exit $rc
}

# The rsh agent of mpirun: "_rsh [options] HOST COMMAND..." runs the command
# (joined into one line for sh, as ssh does) in that host's namespaces with
# a clean environment.
cmd_rsh() {
  while [ $# -gt 0 ]; do
    case $1 in -*) shift ;; *) break ;; esac
  done
  local host=${1:?host} i
  shift
  for i in $(seq 1 $nhosts); do
    if [ "$host" = "$(host_addr "$i")" ] || [ "$host" = "$(host_ns "$i")" ]; then
      exec nsenter --net="/run/netns/$(host_ns "$i")" --uts="$state/uts-h$i" -- \
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME="${HOME:-/root}" USER="$(id -un)" LOGNAME="$(id -un)" SHELL=/bin/sh \
        /bin/sh -c "$*" </dev/null
    fi
  done
  echo "cluster rsh: unknown host $host" >&2
  exit 255
}

cmd_up() {
  local with_slurm=false why
  case ${1:-} in
    --slurm) with_slurm=true ;;
    '') ;;
    *) echo "usage: scripts/cluster.sh up [--slurm]" >&2; exit 2 ;;
  esac
  why=$(cannot_run)
  if [ -z "$why" ] && $with_slurm; then
    bash "$root/scripts/deps.sh" slurm || exit 1
    why=$(cannot_run_slurm)
  fi
  [ -n "$why" ] && { say "cannot make the hosts: $why (needs root and network namespaces)"; exit 1; }
  take_lock
  if is_up && { ! $with_slurm || slurm_is_up; }; then
    say "already up"; drop_lock; exit 0
  fi
  if ! is_up; then
    take_down
    trap 'say "interrupted: taking down what was made"; take_down; drop_lock; exit 130' INT TERM HUP
    make_cluster || { say "could not make the hosts"; take_down; drop_lock; exit 1; }
    made=true
  fi
  if $with_slurm; then
    trap 'say "interrupted: stopping what was started"; if $made; then take_down; else stop_slurm; fi; drop_lock; exit 130' \
      INT TERM HUP
    [ -e "$slurm" ] && kill_cluster_processes
    if ! start_slurm; then
      say "could not start Slurm"
      if $made; then take_down; else stop_slurm; fi
      drop_lock; exit 1
    fi
  fi
  trap - INT TERM HUP
  drop_lock
  say "up: hosts $(for i in $(seq 1 $nhosts); do printf '%s=%s ' "$(host_ns "$i")" "$(host_addr "$i")"; done)"
  say "hostfile $state/hostfile; mpirun options: $(cluster_mpirun_opts)"
  if $with_slurm; then
    say "Slurm: partition tvc of $(host_list) (2 CPUs each); in host 1: SLURM_CONF=$slurm/slurm.conf sbatch ..."
  fi
}

case ${1:-} in
  up) shift; cmd_up "$@" ;;
  down)
    [ "$(id -u)" -ne 0 ] && { say "not root: nothing of the cluster can exist"; exit 0; }
    take_lock
    take_down
    drop_lock
    status
    ;;
  status) status ;;
  test) shift; cmd_test "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  slurm-test) shift; cmd_slurm_test "$@" ;;
  _rsh) shift; cmd_rsh "$@" ;;
  *)
    echo "usage: scripts/cluster.sh up [--slurm]|down|status|test [build-folder [ctest options]]|bench [output-folder]|slurm-test [build-folder]" >&2
    exit 2
    ;;
esac
