// Natives of mpi.Intercomm: the remote group's size and group, and the merge
// of an intercommunicator into an intracommunicator.
#include "comm_common.h"
#include "mpi_Intercomm.h"

extern "C" {

// MPI_Comm_remote_size: the size of the remote group, not of the caller's.
// A freed communicator (or MPI.COMM_NULL) is refused with
// IllegalStateException: Remote_size is public.
JNIEXPORT jint JNICALL Java_mpi_Intercomm_Remote_1size(JNIEnv *env, jobject self) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) return 0;  // exception pending
  int size = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_remote_size(comm, &size), "MPI_Comm_remote_size", "Intercomm.Remote_size");
  return size;
}

// MPI_Comm_remote_group: a new group, owned by the Java side from now on.
JNIEXPORT jlong JNICALL Java_mpi_Intercomm_remote_1group(JNIEnv *env, jobject self) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Group group = MPI_GROUP_NULL;
  mpiFailed(env, MPI_Comm_remote_group(comm, &group), "MPI_Comm_remote_group", "Intercomm.Remote_group");
  return handleToLong(group);
}

// MPI_Intercomm_merge: the side that passes high false comes first.
JNIEXPORT jlong JNICALL Java_mpi_Intercomm_merge(JNIEnv *env, jobject self, jboolean high) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Intercomm_merge(comm, static_cast<int>(high), &newcomm), "MPI_Intercomm_merge",
            "Intercomm.Merge");
  return handleToLong(newcomm);
}

}  // extern "C"
