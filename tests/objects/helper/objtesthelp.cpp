// Test-only natives of the object message tests: what a JVM cannot see, the
// native records of non-blocking operations alive in libmpibind.
#include <jni.h>

#include "mpi_ObjectTestHelp.h"
#include "testhooks.h"

extern "C" {

// Starts the count of libmpibind's records as the library loads (before
// MPI.Init: no record exists yet), so that recordsAlive counts them all.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  mpibind_test_count_records();
  return JNI_VERSION_1_8;
}

// The records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_ObjectTestHelp_recordsAlive(JNIEnv *, jclass) {
  return mpibind_test_records_alive();
}

}  // extern "C"
