// Test-only natives of the point-to-point tests: what the binding offers no
// Java method for (an error handler that returns), and what a JVM cannot see
// (the native records of non-blocking operations alive in libmpibind).
#include <jni.h>
#include <mpi.h>

#include <cstdint>

#include "mpi_P2PTestHelp.h"
#include "mpi_buffers.h"
#include "p2p.h"

extern "C" {

// Gives the communicator of handle comm the error handler MPI_ERRORS_RETURN.
JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_setErrorsReturn(JNIEnv *, jclass, jlong comm) {
  MPI_Comm_set_errhandler(reinterpret_cast<MPI_Comm>(static_cast<std::intptr_t>(comm)), MPI_ERRORS_RETURN);
}

// Starts the count of libmpibind's records as the library loads (before
// MPI.Init: no record exists yet), so that recordsAlive counts them all.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  startCountingRecords();
  return JNI_VERSION_1_8;
}

// The records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_P2PTestHelp_recordsAlive(JNIEnv *, jclass) {
  return pendingRecordsAlive();
}

// Bytes of scratch memory that the buffer services keep between calls.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_scratchBytes(JNIEnv *, jclass) {
  return static_cast<jlong>(scratchBytesHeld());
}

// Bytes that the buffer services copied between Java arrays and native memory so far.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_bytesCopied(JNIEnv *, jclass) {
  return static_cast<jlong>(arrayBytesCopied());
}

// The bytes from which blocking calls lend an array in place, and its setting.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_inPlaceBytes(JNIEnv *, jclass) {
  return inPlaceBytes();
}

JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_setInPlaceBytes(JNIEnv *, jclass, jlong bytes) {
  setInPlaceBytes(bytes);
}

// MPI_ERR_TRUNCATE of the linked MPI library.
JNIEXPORT jint JNICALL Java_mpi_P2PTestHelp_errTruncate(JNIEnv *, jclass) {
  return MPI_ERR_TRUNCATE;
}

}  // extern "C"
