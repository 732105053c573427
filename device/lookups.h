// The look-ups of the device's Java classes and members, made once, when
// Comm.init and Buffer.setEndian run (the classes' static initialisers).
//
// Each returns what it found, or null with an error pending that names the
// class, the member and its signature ("libtavrel: no field index with
// signature I in class tavrel.Status"), of the class the JVM raised
// (NoClassDefFoundError, NoSuchFieldError, NoSuchMethodError). Any other
// pending exception, an OutOfMemoryError say, is left as the JVM raised it.
// A caller returns at the first null, so that no JNI call follows with the
// error pending; the class initialiser then fails with it.
#ifndef TAVREL_LOOKUPS_H
#define TAVREL_LOOKUPS_H

#include <jni.h>

namespace lookup {

// The class at path ("tavrel/Status"), a local reference.
jclass findClass(JNIEnv *env, const char *path);

// A global reference to obj (made by the caller's look-up or NewObject);
// null with OutOfMemoryError pending when there is no room for one.
jobject globalRef(JNIEnv *env, jobject obj);

// The ID of the field name with signature sig of the class at path (cls).
jfieldID field(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig);

// The ID of the static field name with signature sig.
jfieldID staticField(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig);

// The ID of the method name (a constructor: "<init>") with signature sig.
jmethodID method(JNIEnv *env, jclass cls, const char *path, const char *name, const char *sig);

}  // namespace lookup

#endif
