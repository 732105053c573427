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
# It needs root and network namespaces; without them, up fails and test and
# bench say that they skipped and exit 0. As root, test and bench first
# install what is missing (scripts/deps.sh). They make the cluster when it
# is not up and take it down again at the end, also after a failure or an
# interrupt, and fail if the teardown left anything; a cluster made by up
# stays until down (but test and bench end every process left in it when
# they finish). down (and status) also find what an earlier run left:
# namespaces, mounts, and every process in a namespace of the script
# (ctest, mpirun, orted, the ranks). One run at a time (a lock in /run).
#
# test runs tests/mpijob with TAVREL_HOSTFILE and TAVREL_MPIRUN_OPTS set, so
# every job proves that its ranks ran on more than one host; at the end it
# lists the ranks and hosts of each job.
#
# Environment: CLUSTER_TIMEOUT (seconds for the whole test run, default 900),
# TAVREL_JOB_TIMEOUT (seconds per MPI job, default 150 here), JOBS (tests at
# a time, default 3); bench passes REPS, SCALE, RUNS, SKIP... on to the bench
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
take_lock() {
  exec 9>"$lockfile"
  if ! flock -w 600 9; then
    say "another run of this script holds $lockfile"; exit 1
  fi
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

# Ends every process of the script: TERM, then KILL after 5 seconds.
kill_cluster_processes() {
  local pids start=$SECONDS
  pids=$(cluster_pids)
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
  while pids=$(cluster_pids) && [ -n "$pids" ]; do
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
  rm -f "$state/hostfile" "$state/rsh"
  [ -d "$state" ] && rmdir "$state" 2>/dev/null
  return 0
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
  [ -e "$state" ] && { say "state folder: $state ($(ls "$state" | tr '\n' ' '))"; found=1; }
  if [ $found -eq 0 ]; then
    say "nothing of the cluster exists (no namespace, mount, link or process of this script)"
  elif is_up; then
    say "up: hosts $(for i in $(seq 1 $nhosts); do printf '%s=%s ' "$(host_ns "$i")" "$(host_addr "$i")"; done)"
  fi
  return $found
}

# --- commands that run jobs: the cluster, its teardown, interrupts ---

made=false   # this run made the cluster, so takes it down
child=

finish() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null; fi
  kill_cluster_processes
  if $made; then
    take_down
    if ! status >/dev/null; then
      say "the teardown left something: see scripts/cluster.sh status"
      [ $rc -eq 0 ] && rc=1
    fi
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
# root, first installs what is missing (scripts/deps.sh: also iproute2).
skip_unless_possible() {
  local why
  [ "$(id -u)" -eq 0 ] && { bash "$root/scripts/deps.sh" || exit 1; }
  why=$(cannot_run)
  if [ -n "$why" ]; then
    say "SKIPPED $1 across hosts: $why (needs root and network namespaces)"
    exit 0
  fi
}

cmd_test() {
  local build=${1:-$root/build}
  shift $(( $# > 0 ? 1 : 0 ))
  case $build in /*) ;; *) build=$PWD/$build ;; esac
  skip_unless_possible "the JVM tests"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  fi
  cmake --build "$build" -j "$(nproc)" >/dev/null || { say "the build failed"; exit 1; }
  take_lock
  ensure_up
  local start=$SECONDS rc
  say "running ctest -L jvm of $build across the hosts"
  run in_cluster TAVREL_JOB_TIMEOUT="${TAVREL_JOB_TIMEOUT:-150}" \
    timeout --kill-after=10 "${CLUSTER_TIMEOUT:-900}" \
    ctest --test-dir "$build" -L jvm --output-on-failure -j "${JOBS:-3}" "$@"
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

case ${1:-} in
  up)
    why=$(cannot_run)
    [ -n "$why" ] && { say "cannot make the hosts: $why (needs root and network namespaces)"; exit 1; }
    take_lock
    if is_up; then say "already up"; exit 0; fi
    take_down
    trap 'say "interrupted: taking down what was made"; take_down; exit 130' INT TERM HUP
    make_cluster || { say "could not make the hosts"; take_down; exit 1; }
    trap - INT TERM HUP
    say "up: hosts $(for i in $(seq 1 $nhosts); do printf '%s=%s ' "$(host_ns "$i")" "$(host_addr "$i")"; done)"
    say "hostfile $state/hostfile; mpirun options: $(cluster_mpirun_opts)"
    ;;
  down)
    [ "$(id -u)" -ne 0 ] && { say "not root: nothing of the cluster can exist"; exit 0; }
    take_lock
    take_down
    status
    ;;
  status) status ;;
  test) shift; cmd_test "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  _rsh) shift; cmd_rsh "$@" ;;
  *)
    echo "usage: scripts/cluster.sh up|down|status|test [build-folder [ctest options]]|bench [output-folder]" >&2
    exit 2
    ;;
esac
