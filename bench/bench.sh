# shellcheck shell=bash
# Sourced by bench/*/run.sh, after they set root (the checkout): the steps
# that every benchmark's script takes alike.

# bench_build BUILD TARGET: configures the build folder BUILD (RelWithDebInfo)
# unless it is one already, and builds TARGET there, JOBS (4) at a time.
# shellcheck disable=SC2154  # root: set by the script that sources this file
bench_build() {
  if [ ! -f "$1/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$1" -j "${JOBS:-4}" --target "$2" >/dev/null
}

# idlest_cpus N: the N CPUs that were idlest over one second, as "a,b,...".
idlest_cpus() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  after=$(grep '^cpu[0-9]' /proc/stat)
  paste -d' ' <(echo "$before") <(echo "$after") | awk '{
      total = 0; for (i = 2; i <= 11; i++) total += $(i + 11) - $i
      idle = $(16) - $5 + $(17) - $6
      printf "%s %.4f\n", substr($1, 4), (total > 0 ? idle / total : 0)
    }' | sort -k2,2nr -k1,1n | head -n "$1" | awk '{print $1}' | paste -sd,
}
