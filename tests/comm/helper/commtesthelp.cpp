// Test-only natives of the communicator tests: what the binding offers no
// Java method for (an error handler that returns, the null group's handle).
#include <jni.h>
#include <mpi.h>

#include <cstdint>

#include "mpi_CommTestHelp.h"

extern "C" {

// Gives the communicator of handle comm the error handler MPI_ERRORS_RETURN.
JNIEXPORT void JNICALL Java_mpi_CommTestHelp_setErrorsReturn(JNIEnv *, jclass, jlong comm) {
  MPI_Comm_set_errhandler(reinterpret_cast<MPI_Comm>(static_cast<std::intptr_t>(comm)), MPI_ERRORS_RETURN);
}

// The handle of MPI_GROUP_NULL.
JNIEXPORT jlong JNICALL Java_mpi_CommTestHelp_groupNull(JNIEnv *, jclass) {
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(MPI_GROUP_NULL));
}

// The size of the group of handle group (MPI_Group_size).
JNIEXPORT jint JNICALL Java_mpi_CommTestHelp_groupSize(JNIEnv *, jclass, jlong group) {
  int size = -1;
  MPI_Group_size(reinterpret_cast<MPI_Group>(static_cast<std::intptr_t>(group)), &size);
  return size;
}

}  // extern "C"
