#!/bin/sh
# Checks that libtavrel exports every native of package tavrel and the
# shared tavrel_ globals and functions, and nothing else: no other Java_
# symbol, and none of the library's own helpers (built with hidden
# visibility). The sanitizer's own symbols of an ASan build are let through.
#   check_exports.sh <libtavrel.so> <folder of the generated tavrel_*.h>
set -u
lib=$1; headers=$2
defined=$(nm -D --defined-only "$lib" | awk '{print $3}')
status=0

# Every native that the Java front declares.
natives=$(grep -ho 'Java_tavrel_[A-Za-z0-9_]*' "$headers"/tavrel_*.h | sort -u)
[ -n "$natives" ] || { echo "no natives found in $headers"; exit 1; }

shared="tavrel_encoding tavrel_worldID tavrel_handleID tavrel_constructorID
tavrel_getObjectByteArrayID tavrel_fid tavrel_jBufferId tavrel_status_constructorID
tavrel_sourceID tavrel_tagID tavrel_indexID tavrel_staticStatusObject
tavrel_request_constructorID tavrel_iwaitID tavrel_reqhandleID tavrel_typeTagID
tavrel_opTagID tavrel_hdrReqID tavrel_bufferID tavrel_commID tavrel_r_tagID
tavrel_complete tavrel_getType tavrel_arrayIndexOutOfBoundsException
tavrel_outOfMemoryError tavrel_typeMismatchException tavrel_sizeMismatchException"

for s in $natives $shared; do
  echo "$defined" | grep -qx "$s" || { echo "missing export: $s"; status=1; }
done
for s in $(echo "$defined" | grep '^Java_'); do
  echo "$natives" | grep -qx "$s" || { echo "unexpected native: $s"; status=1; }
done
for s in $(echo "$defined" | grep -v -e '^Java_' -e '^__asan' -e '^__odr_asan' -e '^__sancov'); do
  echo "$shared" | tr ' ' '\n' | grep -qx "$s" || { echo "unexpected export: $s"; status=1; }
done
[ $status -eq 0 ] && echo "exports: $(echo "$natives" | wc -l) natives and $(echo $shared | wc -w) shared symbols"
exit $status
