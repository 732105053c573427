// Natives of mpi.Comm: the field ID of its handle, the predefined
// communicators by code, size, rank, group and free.
#include "mpi_Comm.h"

#include "mpibind.h"

extern "C" {

// Caches CommhandleID, the field handle of mpi.Comm.
JNIEXPORT void JNICALL Java_mpi_Comm_init(JNIEnv *env, jclass cls) {
  CommhandleID = env->GetFieldID(cls, "handle", "J");
}

// Stores a predefined communicator into handle: 0 MPI_COMM_NULL,
// 1 MPI_COMM_SELF, 2 MPI_COMM_WORLD; any other code changes nothing.
JNIEXPORT void JNICALL Java_mpi_Comm_GetComm(JNIEnv *env, jobject self, jint code) {
  switch (code) {
    case 0: setHandle(env, self, CommhandleID, MPI_COMM_NULL); break;
    case 1: setHandle(env, self, CommhandleID, MPI_COMM_SELF); break;
    case 2: setHandle(env, self, CommhandleID, MPI_COMM_WORLD); break;
    default: break;
  }
}

// Number of processes in the communicator; MPI_UNDEFINED where the call
// fails (and the error handler returns).
JNIEXPORT jint JNICALL Java_mpi_Comm_Size(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  int size = MPI_UNDEFINED;
  MPI_Comm_size(getComm(env, self), &size);
  return size;
}

// Rank of the caller in the communicator; MPI_UNDEFINED where the call fails.
JNIEXPORT jint JNICALL Java_mpi_Comm_Rank(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  int rank = MPI_UNDEFINED;
  MPI_Comm_rank(getComm(env, self), &rank);
  return rank;
}

// Handle of a new group of the communicator's processes.
JNIEXPORT jlong JNICALL Java_mpi_Comm_group(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group group = MPI_GROUP_NULL;
  MPI_Comm_group(getComm(env, self), &group);
  return handleToLong(group);
}

// Frees the communicator and stores MPI_COMM_NULL into handle. A releasing
// native: never calls clearFreeList.
JNIEXPORT void JNICALL Java_mpi_Comm_free(JNIEnv *env, jobject self) {
  MPI_Comm comm = getComm(env, self);
  MPI_Comm_free(&comm);
  setHandle(env, self, CommhandleID, MPI_COMM_NULL);
}

}  // extern "C"
