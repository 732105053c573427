// The checked look-ups of the device's classes and members.
#include "lookups.h"

#include <cstdio>
#include <cstring>

#include "tavrel.h"

namespace lookup {
namespace {

// "tavrel.Status" for "tavrel/Status", cut to fit out.
void dotted(char *out, size_t n, const char *path) {
  std::snprintf(out, n, "%s", path);
  for (char *p = out; *p != '\0'; p++) {
    if (*p == '/') *p = '.';
  }
}

// After a look-up that failed: when the pending exception is of the class
// at errorPath (or a subclass), raises one of that class with the message
// instead; any other pending exception stays.
void replaceMissing(JNIEnv *env, const char *errorPath, const char *message) {
  jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass error = env->FindClass(errorPath);
  if (error == nullptr) return;  // FindClass's own error pending instead
  if (pending != nullptr && !env->IsInstanceOf(pending, error)) {
    env->Throw(pending);
    return;
  }
  env->ThrowNew(error, message);
}

// Raises the error of a member that is not there, naming it.
void missingMember(JNIEnv *env, const char *errorPath, const char *kind, const char *path, const char *name,
                   const char *sig) {
  char cls[128], message[512];
  dotted(cls, sizeof cls, path);
  if (std::strcmp(name, "<init>") == 0) {
    std::snprintf(message, sizeof message, "libtavrel: no constructor with signature %s in class %s", sig, cls);
  } else {
    std::snprintf(message, sizeof message, "libtavrel: no %s %s with signature %s in class %s", kind, name, sig,
                  cls);
  }
  replaceMissing(env, errorPath, message);
}

}  // namespace

jclass findClass(JNIEnv *env, const char *path) {
  jclass cls = env->FindClass(path);
  if (cls == nullptr) {
    char dots[128], message[192];
    dotted(dots, sizeof dots, path);
    std::snprintf(message, sizeof message, "libtavrel: no class %s", dots);
    replaceMissing(env, "java/lang/NoClassDefFoundError", message);
  }
  return cls;  // null: exception pending
}

jobject globalRef(JNIEnv *env, jobject obj) {
  jobject global = env->NewGlobalRef(obj);
  if (global == nullptr) tavrel_outOfMemoryError(env);  // NewGlobalRef raises nothing itself
  return global;  // null: exception pending
}

jfieldID field(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig) {
  jfieldID id = env->GetFieldID(cls, name, sig);
  if (id == nullptr) missingMember(env, "java/lang/NoSuchFieldError", "field", path, name, sig);
  return id;
}

jfieldID staticField(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig) {
  jfieldID id = env->GetStaticFieldID(cls, name, sig);
  if (id == nullptr) missingMember(env, "java/lang/NoSuchFieldError", "static field", path, name, sig);
  return id;
}

jmethodID method(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig) {
  jmethodID id = env->GetMethodID(cls, name, sig);
  if (id == nullptr) missingMember(env, "java/lang/NoSuchMethodError", "method", path, name, sig);
  return id;
}

}  // namespace lookup
