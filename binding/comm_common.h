// Helpers shared by the communicator modules (mpi_Intracomm, mpi_Intercomm,
// mpi_Cartcomm, mpi_Graphcomm), beside the handle helpers of mpibind.h.
#ifndef MPIBIND_COMM_COMMON_H
#define MPIBIND_COMM_COMMON_H

#include <jni.h>
#include <mpi.h>

#include "mpi_buffers.h"
#include "mpibind.h"

// A new object of the result class at path (mpi/CartParms, ...; its Java
// name className), made with its no-argument constructor; *cls is the class,
// for the field lookups. null with the exception pending when the class or
// its constructor is missing (the error names it) or the constructor threw.
inline jobject newResultObject(JNIEnv *env, const char *path, const char *className, jclass *cls) {
  *cls = env->FindClass(path);
  if (*cls == nullptr) return nullptr;  // NoClassDefFoundError pending
  jmethodID ctor = methodOf(env, *cls, className, "<init>", "()V");
  if (ctor == nullptr) return nullptr;  // NoSuchMethodError pending
  jobject result = env->NewObject(*cls, ctor);
  if (env->ExceptionCheck()) return nullptr;
  return result;
}

// Stores value into the object field name (signature sig) of obj, of class
// cls (Java name className); false with NoSuchFieldError pending, naming
// the field, when it is missing.
inline bool setObjectField(JNIEnv *env, jobject obj, jclass cls, const char *className, const char *name,
                           const char *sig, jobject value) {
  jfieldID field = fieldOf(env, cls, className, name, sig);
  if (field == nullptr) return false;  // exception pending
  env->SetObjectField(obj, field, value);
  return true;
}

// As setObjectField, for an int field.
inline bool setIntField(JNIEnv *env, jobject obj, jclass cls, const char *className, const char *name,
                        jint value) {
  jfieldID field = fieldOf(env, cls, className, name, "I");
  if (field == nullptr) return false;  // exception pending
  env->SetIntField(obj, field, value);
  return true;
}

#endif
