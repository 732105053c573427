// Helpers shared by the communicator modules (mpi_Intracomm, mpi_Intercomm,
// mpi_Cartcomm, mpi_Graphcomm), beside the handle helpers of mpibind.h.
#ifndef MPIBIND_COMM_COMMON_H
#define MPIBIND_COMM_COMMON_H

#include <jni.h>
#include <mpi.h>

#include "mpi_buffers.h"
#include "mpibind.h"

// Runs the Java side's deferred frees; true when they left an exception
// pending, in which case the native undoes what it took and returns at once
// with no MPI call.
inline bool freeListThrew(JNIEnv *env) {
  clearFreeList(env);
  return env->ExceptionCheck() == JNI_TRUE;
}

// C int flags for MPI from a pinned Java boolean[] of len elements: 1 where
// the element is JNI_TRUE, 0 for any other value.
inline void flagsFromJava(int *flags, const jboolean *java, jsize len) {
  for (jsize i = 0; i < len; i++) flags[i] = java[i] == JNI_TRUE ? 1 : 0;
}

#endif
