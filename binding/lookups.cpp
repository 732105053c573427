// The look-ups of the Java members that the natives use, each checked and
// failing with the member's full name.
#include <cstdio>

#include "mpibind.h"

namespace {

// Replaces the JVM's NoSuchFieldError or NoSuchMethodError of a look-up
// (whose message is the bare member name) by one of the same class that
// names the class, the member and its signature. Any other exception (the
// class's initialiser threw, no memory) stays as it is.
void missing(JNIEnv *env, const char *errorClass, const char *className, const char *name, const char *sig) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) {
    return;
  }
  env->ExceptionClear();
  jclass error = env->FindClass(errorClass);
  if (error == nullptr || !env->IsInstanceOf(thrown, error)) {
    if (error != nullptr) {
      env->DeleteLocalRef(error);
    } else {
      env->ExceptionClear();
    }
    env->Throw(thrown);
    env->DeleteLocalRef(thrown);
    return;
  }
  char message[256];
  snprintf(message, sizeof message, "%s.%s (%s), which libmpibind needs, is missing from the Java front", className,
           name, sig);
  env->ThrowNew(error, message);
  env->DeleteLocalRef(error);
  env->DeleteLocalRef(thrown);
}

// A look-up through find (one of JNIEnv's GetFieldID, GetStaticFieldID,
// GetMethodID, GetStaticMethodID); when it fails, its error (of class
// errorClass) names the member.
template <typename Id>
Id lookedUp(JNIEnv *env, Id (JNIEnv::*find)(jclass, const char *, const char *), const char *errorClass, jclass cls,
            const char *className, const char *name, const char *sig) {
  Id id = (env->*find)(cls, name, sig);
  if (id == nullptr) {
    missing(env, errorClass, className, name, sig);
  }
  return id;
}

}  // namespace

jfieldID fieldOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig) {
  return lookedUp(env, &JNIEnv::GetFieldID, "java/lang/NoSuchFieldError", cls, className, name, sig);
}

jfieldID staticFieldOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig) {
  return lookedUp(env, &JNIEnv::GetStaticFieldID, "java/lang/NoSuchFieldError", cls, className, name, sig);
}

jmethodID methodOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig) {
  return lookedUp(env, &JNIEnv::GetMethodID, "java/lang/NoSuchMethodError", cls, className, name, sig);
}

jmethodID staticMethodOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig) {
  return lookedUp(env, &JNIEnv::GetStaticMethodID, "java/lang/NoSuchMethodError", cls, className, name, sig);
}
