// The benchmark's hooks into libmpibind: the threshold from which the
// blocking calls lend a Java array in place, so that the benchmark can time
// both ways on the same sizes.
#include <jni.h>

#include "mpi_buffers.h"
#include "p2pbench_CLoops.h"

extern "C" {

JNIEXPORT void JNICALL Java_p2pbench_CLoops_setInPlaceBytes(JNIEnv *, jclass, jlong bytes) {
  setInPlaceBytes(bytes);
}

JNIEXPORT jlong JNICALL Java_p2pbench_CLoops_inPlaceBytes(JNIEnv *, jclass) {
  return inPlaceBytes();
}

}  // extern "C"
