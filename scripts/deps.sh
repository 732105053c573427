#!/usr/bin/env bash
# Makes sure the build and test tools are on this machine. As root it installs
# what is missing with apt-get; otherwise it names what is missing and fails.
#
#   scripts/deps.sh          the build and the tests
#   scripts/deps.sh slurm    those, and Slurm with munge for the Slurm mode of
#                            scripts/cluster.sh (only that mode asks for them)
set -eu

packages=(cmake make g++ openmpi-bin libopenmpi-dev openjdk-17-jdk-headless iproute2 python3
          libgtest-dev clang libclang-rt-14-dev)
if [ "${1:-}" = slurm ]; then
  packages+=(slurm-wlm munge)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Any JDK with javac will do, not only Debian's 17.
if [ ${#missing[@]} -gt 0 ] && command -v javac >/dev/null 2>&1; then
  m=(); for p in "${missing[@]}"; do [ "$p" = openjdk-17-jdk-headless ] || m+=("$p"); done
  missing=("${m[@]+"${m[@]}"}")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "deps: missing packages: ${missing[*]}" >&2
  echo "deps: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
