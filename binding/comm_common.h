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

// The dims and periods of a Cartesian grid as MPI reads them: dims pinned,
// the periods as C int flags (1 where the element is JNI_TRUE). A native
// makes room first (before it opens, so that memory running out is raised
// before the free list runs), then opens, then pins; release ends all of it,
// both pins with copy back, as from any point after a step that failed.
class GridArgs {
 public:
  GridArgs(JNIEnv *env, jintArray dims, jbooleanArray periods) : env_(env), dims_(dims), periods_(periods) {}
  GridArgs(const GridArgs &) = delete;
  GridArgs &operator=(const GridArgs &) = delete;

  // Room for the flags; false with OutOfMemoryError pending.
  bool reserve() {
    nperiods_ = env_->GetArrayLength(periods_);
    flags_ = static_cast<int *>(nativeCalloc(nperiods_ > 0 ? nperiods_ : 1, sizeof(int)));
    if (flags_ == nullptr) {
      throwOutOfMemoryError(env_, "no native memory for the periods of a Cartesian grid");
      return false;  // exception pending
    }
    return true;
  }

  // Pins dims and periods and makes the flags; false with OutOfMemoryError pending.
  bool pin() {
    ndims_ = env_->GetArrayLength(dims_);
    jdims_ = env_->GetIntArrayElements(dims_, nullptr);
    jperiods_ = jdims_ != nullptr ? env_->GetBooleanArrayElements(periods_, nullptr) : nullptr;
    if (jperiods_ == nullptr) {
      return false;  // OutOfMemoryError pending
    }
    flagsFromJava(flags_, jperiods_, nperiods_);
    return true;
  }

  jsize ndims() const { return ndims_; }
  int *dims() const { return jdims_; }
  int *flags() const { return flags_; }

  void release() {
    if (jperiods_ != nullptr) env_->ReleaseBooleanArrayElements(periods_, jperiods_, 0);
    if (jdims_ != nullptr) env_->ReleaseIntArrayElements(dims_, jdims_, 0);
    free(flags_);
    jperiods_ = nullptr;
    jdims_ = nullptr;
    flags_ = nullptr;
  }

 private:
  JNIEnv *env_;
  jintArray dims_;
  jbooleanArray periods_;
  jsize ndims_ = 0, nperiods_ = 0;
  jint *jdims_ = nullptr;
  jboolean *jperiods_ = nullptr;
  int *flags_ = nullptr;
};

#endif
