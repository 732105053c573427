// Helpers shared by the communicator modules (mpi_Intracomm, mpi_Intercomm,
// mpi_Cartcomm, mpi_Graphcomm), beside the handle helpers of mpibind.h.
#ifndef MPIBIND_COMM_COMMON_H
#define MPIBIND_COMM_COMMON_H

#include <jni.h>
#include <mpi.h>

#include "mpi_buffers.h"
#include "mpibind.h"

// A new object of the result class at path (mpi.CartParms, ...), made with
// its no-argument constructor; *cls is the class, for the field lookups.
// null with the exception pending when the constructor threw.
inline jobject newResultObject(JNIEnv *env, const char *path, jclass *cls) {
  *cls = env->FindClass(path);
  jmethodID ctor = env->GetMethodID(*cls, "<init>", "()V");
  jobject result = env->NewObject(*cls, ctor);
  if (env->ExceptionCheck()) return nullptr;
  return result;
}

// C int flags for MPI from a pinned Java boolean[] of len elements: 1 where
// the element is JNI_TRUE, 0 for any other value.
inline void flagsFromJava(int *flags, const jboolean *java, jsize len) {
  for (jsize i = 0; i < len; i++) flags[i] = java[i] == JNI_TRUE ? 1 : 0;
}

#endif
