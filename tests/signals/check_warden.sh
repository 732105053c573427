#!/usr/bin/env bash
# libwarden exports exactly its two natives and depends on nothing beyond the
# C library (no MPI).
#   check_warden.sh <libwarden.so>
set -u
lib=${1:?libwarden.so}
rc=0
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' Java_mpi_MPI_restoreSignalHandlers Java_mpi_MPI_saveSignalHandlers)
if [ "$symbols" != "$expected" ]; then
  echo "check_warden.sh: defined dynamic symbols are:"
  echo "$symbols"
  rc=1
fi
if ldd "$lib" 2>&1 | grep -qi mpi; then
  echo "check_warden.sh: $lib depends on MPI:"
  ldd "$lib"
  rc=1
fi
needed=$(readelf -d "$lib" | awk '/\(NEEDED\)/ {print $NF}' | tr -d '[]' | grep -v '^libc\.so\.6$')
if [ -n "$needed" ]; then
  echo "check_warden.sh: $lib needs more than the C library: $needed"
  rc=1
fi
[ $rc -eq 0 ] && echo "check_warden.sh: two symbols, no dependency beyond the C library"
exit $rc
