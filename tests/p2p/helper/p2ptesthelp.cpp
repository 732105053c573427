// Test-only natives of the point-to-point tests: what the binding offers no
// Java method for (an error handler that returns), and what a JVM cannot see
// (the native records of non-blocking operations alive in libmpibind), read
// and armed through libmpibind's hooks of the tests.
#include <jni.h>
#include <mpi.h>

#include <sys/resource.h>

#include <cstdint>

#include "mpi_P2PTestHelp.h"
#include "testhooks.h"

extern "C" {

// Gives the communicator of handle comm the error handler MPI_ERRORS_RETURN.
JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_setErrorsReturn(JNIEnv *, jclass, jlong comm) {
  MPI_Comm_set_errhandler(reinterpret_cast<MPI_Comm>(static_cast<std::intptr_t>(comm)), MPI_ERRORS_RETURN);
}

// Starts the count of libmpibind's records as the library loads (before
// MPI.Init: no record exists yet), so that recordsAlive counts them all.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  mpibind_test_count_records();
  return JNI_VERSION_1_8;
}

// The records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_P2PTestHelp_recordsAlive(JNIEnv *, jclass) {
  return mpibind_test_records_alive();
}

// Bytes of scratch memory that the buffer services keep between calls.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_scratchBytes(JNIEnv *, jclass) {
  return static_cast<jlong>(mpibind_test_scratch_bytes());
}

// Bytes that the buffer services copied between Java arrays and native memory so far.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_bytesCopied(JNIEnv *, jclass) {
  return static_cast<jlong>(mpibind_test_bytes_copied());
}

// Arms libmpibind's failed allocation: the first after allocations and array
// lends from now succeed, the next one fails (after < 0 disarms).
JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_failAllocation(JNIEnv *, jclass, jint after) {
  mpibind_test_fail_allocation(after);
}

// Gives back the scratch memory libmpibind keeps for the calling thread.
JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_releaseScratch(JNIEnv *, jclass) {
  mpibind_test_release_scratch();
}

// Sets the soft limit of the process's address space (RLIMIT_AS, what
// `ulimit -v` sets) to bytes, -1 for none; returns the limit it replaced
// (-1 for none), or -2 when the system refused.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_limitAddressSpace(JNIEnv *, jclass, jlong bytes) {
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0) {
    return -2;
  }
  jlong before = lim.rlim_cur == RLIM_INFINITY ? -1 : static_cast<jlong>(lim.rlim_cur);
  lim.rlim_cur = bytes < 0 ? lim.rlim_max : static_cast<rlim_t>(bytes);
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_cur > lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
  }
  return setrlimit(RLIMIT_AS, &lim) == 0 ? before : -2;
}

// Takes a collective's two loans in the wrong order (the send side first)
// under the plan armed for the calling thread, as a native would whose
// getBufPtr lines were swapped; true when both were lent, false with the
// loan's exception pending.
JNIEXPORT jboolean JNICALL Java_mpi_P2PTestHelp_lendSwapped(JNIEnv *env, jclass, jobject recvbuf, jint roffset,
                                                           jobject sendbuf, jint soffset, jint code) {
  return mpibind_test_lend_swapped(env, recvbuf, roffset, sendbuf, soffset, code);
}

// The bytes from which blocking calls lend an array in place, and its setting.
JNIEXPORT jlong JNICALL Java_mpi_P2PTestHelp_inPlaceBytes(JNIEnv *, jclass) {
  return mpibind_test_in_place_bytes();
}

JNIEXPORT void JNICALL Java_mpi_P2PTestHelp_setInPlaceBytes(JNIEnv *, jclass, jlong bytes) {
  mpibind_test_set_in_place_bytes(bytes);
}

// MPI_ERR_TRUNCATE of the linked MPI library.
JNIEXPORT jint JNICALL Java_mpi_P2PTestHelp_errTruncate(JNIEnv *, jclass) {
  return MPI_ERR_TRUNCATE;
}

}  // extern "C"
