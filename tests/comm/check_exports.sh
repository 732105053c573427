#!/bin/sh
# check_exports.sh LIBRARY LIST: every name of LIST (one a line) is a defined
# dynamic symbol of LIBRARY, and LIBRARY defines no other native of the
# communicator classes.
lib=$1
list=$2
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
rc=0
for s in $(cat "$list"); do
  if ! printf '%s\n' "$have" | grep -qx "$s"; then
    echo "missing export: $s"
    rc=1
  fi
done
extra=$(printf '%s\n' "$have" | grep -E '^Java_mpi_(Intra|Inter|Cart|Graph)comm_' | grep -vxF -f "$list")
if [ -n "$extra" ]; then
  echo "unexpected exports: $extra"
  rc=1
fi
[ $rc -eq 0 ] && echo "all $(wc -l <"$list") natives exported"
exit $rc
