// Test-only natives of the object message tests: what a JVM cannot see, the
// native records of non-blocking operations alive in libmpibind.
#include <jni.h>

#include "mpi_ObjectTestHelp.h"
#include "p2p.h"

extern "C" {

// The records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_ObjectTestHelp_recordsAlive(JNIEnv *, jclass) {
  return pendingRecordsAlive();
}

}  // extern "C"
