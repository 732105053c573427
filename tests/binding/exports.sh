#!/bin/sh
# Checks what libmpibind exports: exactly the natives that the Java front
# declares (the headers javac -h wrote), JNI_OnLoad, the C symbols of the
# datatype and buffer services and of the environment that programs and
# other modules link against, and the hooks of the tests; any other exported
# symbol (an internal helper left visible) fails.
#   exports.sh <libmpibind.so> <folder of the generated mpi_*.h>
set -u
lib=$1; headers=$2
# AddressSanitizer adds ODR indicators of the exported globals; they follow them.
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(__odr_asan_gen_|__asan_)')
status=0

# The two signal-handler natives of mpi.MPI are libwarden's.
natives=$(grep -ho 'Java_mpi_[A-Za-z0-9_]*' "$headers"/mpi_*.h | sort -u |
          grep -v -x -E 'Java_mpi_MPI_(save|restore)SignalHandlers')
[ -n "$natives" ] || { echo "no natives found in $headers"; exit 1; }

services="JNI_OnLoad CommhandleID DatatypehandleID DatatypebaseTypeID dt_sizes init_native_Datatype
getBufPtr releaseBufPtr getMPIBuf releaseMPIBuf clearFreeList GrouphandleID OphandleID ErrhandleID
stathandleID sourceID tagID indexID elementsID len sargs"

hooks="mpibind_test_count_records mpibind_test_records_alive mpibind_test_scratch_bytes
mpibind_test_bytes_copied mpibind_test_loans_out mpibind_test_release_scratch
mpibind_test_in_place_bytes mpibind_test_set_in_place_bytes mpibind_test_fail_allocation
mpibind_test_lend_swapped"

allowed=$(printf '%s\n' $natives $services $hooks | sort -u)
for s in $allowed; do
  echo "$defined" | grep -qx "$s" || { echo "missing export: $s"; status=1; }
done
for s in $defined; do
  echo "$allowed" | grep -qx "$s" || { echo "unexpected export: $s"; status=1; }
done
[ $status -eq 0 ] && echo "exports: $(echo "$natives" | wc -l) natives, $(echo $services | wc -w) symbols" \
  "of the interface and $(echo $hooks | wc -w) hooks of the tests, nothing else"
exit $status
