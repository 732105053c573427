#!/usr/bin/env bash
# Checks that libmpibind exports every native of the environment and handles,
# the communicator and datatype natives of the front, clearFreeList, the
# buffer services and the cached IDs.
#   symbols.sh <libmpibind.so>
set -u
lib=${1:?libmpibind.so}
defined=$(nm -D --defined-only "$lib" | awk '{print $3}')
missing=0
while read -r sym; do
  [ -z "$sym" ] && continue
  if ! grep -qx -- "$sym" <<<"$defined"; then
    echo "missing: $sym"
    missing=$((missing + 1))
  fi
done <<'EOF_SYMBOLS'
Java_mpi_MPI_InitNative
Java_mpi_MPI_Finalize
Java_mpi_MPI_Finalized
Java_mpi_MPI_Get_1processor_1name
Java_mpi_MPI_Wtime
Java_mpi_MPI_Wtick
Java_mpi_MPI_Initialized
Java_mpi_MPI_Buffer_1attach_1native
Java_mpi_MPI_Buffer_1detach_1native
Java_mpi_MPI_SetConstant
Java_mpi_Status_init
Java_mpi_Status_alloc
Java_mpi_Status_free
Java_mpi_Status_get_1count
Java_mpi_Status_Test_1cancelled
Java_mpi_Status_get_1elements
Java_mpi_Group_init
Java_mpi_Group_GetGroup
Java_mpi_Group_Size
Java_mpi_Group_Rank
Java_mpi_Group_free
Java_mpi_Group_Translate_1ranks
Java_mpi_Group_Compare
Java_mpi_Group_union
Java_mpi_Group_intersection
Java_mpi_Group_difference
Java_mpi_Group_incl
Java_mpi_Group_excl
Java_mpi_Group_range_1incl
Java_mpi_Group_range_1excl
Java_mpi_Op_init
Java_mpi_Op_GetOp
Java_mpi_Op_free
Java_mpi_Errhandler_init
Java_mpi_Errhandler_GetErrhandler
Java_mpi_Comm_init
Java_mpi_Comm_GetComm
Java_mpi_Comm_Size
Java_mpi_Comm_Rank
Java_mpi_Comm_group
Java_mpi_Comm_free
Java_mpi_Intracomm_Create_1intercomm
Java_mpi_Datatype_init
Java_mpi_Datatype_GetDatatype
Java_mpi_Datatype_Contiguous
Java_mpi_Datatype_Vector
Java_mpi_Datatype_free
clearFreeList
getBufPtr
releaseBufPtr
getMPIBuf
releaseMPIBuf
init_native_Datatype
dt_sizes
CommhandleID
DatatypehandleID
DatatypebaseTypeID
GrouphandleID
OphandleID
ErrhandleID
stathandleID
sourceID
tagID
indexID
elementsID
len
sargs
EOF_SYMBOLS
if [ $missing -ne 0 ]; then
  echo "symbols.sh: $missing symbols missing from $lib"
  exit 1
fi
echo "symbols.sh: all symbols exported by $lib"
