// The benchmark's hooks into libmpibind: the threshold from which the
// blocking calls lend a Java array in place, so that the benchmark can time
// both ways on the same sizes.
#include <jni.h>

#include "p2pbench_CLoops.h"
#include "testhooks.h"

extern "C" {

JNIEXPORT void JNICALL Java_p2pbench_CLoops_setInPlaceBytes(JNIEnv *, jclass, jlong bytes) {
  mpibind_test_set_in_place_bytes(bytes);
}

JNIEXPORT jlong JNICALL Java_p2pbench_CLoops_inPlaceBytes(JNIEnv *, jclass) {
  return mpibind_test_in_place_bytes();
}

}  // extern "C"
