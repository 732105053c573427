// Process-wide state shared by the modules of libmpibind: the cached field
// IDs of the binding's Java classes, clearFreeList, and the one-call helpers
// that read and write handle fields. The IDs are null at load and filled by
// the static init native of each class.
//
// Threads: each ID is written once, by its class's static initialiser, and
// only read afterwards. The JVM runs a class's initialiser on one thread,
// under its lock of that class, and every thread that uses the class (or an
// object of it) first waits for that initialisation to end, so every reader
// sees the ID written: safe at every thread level. The IDs are also stable
// for the life of the class (JNI field IDs never move).
#ifndef MPIBIND_MPIBIND_H
#define MPIBIND_MPIBIND_H

#include <jni.h>
#include <mpi.h>

#include <cstdint>
#include <cstdlib>

#include "errors.h"
#include "mpi_buffers.h"
#include "testhooks.h"

// The C symbols below are exported (MPIBIND_EXPORT, see mpi_buffers.h):
// other modules read the IDs and call clearFreeList.
extern "C" {

// mpi.Group
MPIBIND_EXPORT extern jfieldID GrouphandleID;  // long handle: the MPI_Group

// mpi.Op
MPIBIND_EXPORT extern jfieldID OphandleID;     // long handle: the MPI_Op

// mpi.Errhandler
MPIBIND_EXPORT extern jfieldID ErrhandleID;    // long handle: the MPI_Errhandler

// mpi.Status
MPIBIND_EXPORT extern jfieldID stathandleID;   // long handle: address of the native MPI_Status block
MPIBIND_EXPORT extern jfieldID sourceID;       // int source
MPIBIND_EXPORT extern jfieldID tagID;          // int tag
MPIBIND_EXPORT extern jfieldID indexID;        // int index
MPIBIND_EXPORT extern jfieldID elementsID;     // int elements: bytes received, or -1 (packed form)

// The argument count and vector that MPI.Init handed to MPI_Init, as
// MPI_Init left them (no program name in front); kept for the life of the
// process.
MPIBIND_EXPORT extern int len;
MPIBIND_EXPORT extern char **sargs;

// Runs the static Java method mpi.MPI.clearFreeList(). The caller checks
// for a pending exception right after it and, if there is one, undoes what
// it took and returns to Java without an MPI call (callRefused does both).
MPIBIND_EXPORT void clearFreeList(JNIEnv *env);

}  // extern "C"

// The JVM that loaded the library (JNI_OnLoad), for code that MPI calls
// back on a thread of its choice. Written once, when the library loads,
// before any native runs; read-only afterwards: safe at every thread level.
extern JavaVM *bindingVm;

// Looks up what the buffer services use (java.nio.Buffer, boolean[]), once,
// when the library loads; false with the JVM's error pending when it is missing.
bool initServices(JNIEnv *env);

// ---- Look-ups of the Java members the natives use (lookups.cpp) ----
//
// Each gives the ID of member name (JNI signature sig) of class cls, whose
// Java name className ("mpi.Status") the error names; null, with
// NoSuchFieldError or NoSuchMethodError pending that names the class, the
// member and its signature, when the Java front lacks it. The native then
// makes no further look-up and returns.
jfieldID fieldOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig);
jfieldID staticFieldOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig);
jmethodID methodOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig);
jmethodID staticMethodOf(JNIEnv *env, jclass cls, const char *className, const char *name, const char *sig);

// Raises a new exception of class cls (a JNI class path such as
// "java/lang/IllegalStateException") with message; the native returns to
// Java right after it.
inline void throwJava(JNIEnv *env, const char *cls, const char *message) {
  jclass c = env->FindClass(cls);
  if (c != nullptr) {  // else FindClass left its own error pending
    env->ThrowNew(c, message);
    env->DeleteLocalRef(c);
  }
}

// A new int[] of n elements, pinned into *elements; null with
// OutOfMemoryError pending (nothing left to release) when the JVM has no
// memory for it.
inline jintArray newPinnedInts(JNIEnv *env, jsize n, jint **elements) {
  jintArray array = env->NewIntArray(n);
  if (array == nullptr) return nullptr;  // exception pending
  *elements = env->GetIntArrayElements(array, nullptr);
  if (*elements == nullptr) {
    env->DeleteLocalRef(array);
    return nullptr;  // exception pending
  }
  return array;
}

// The library's native memory: malloc and calloc, null when memory runs out
// (or where a test armed a failure, testhooks.h). Every allocation of the
// library goes through them and is freed with free.
inline void *nativeMalloc(size_t bytes) {
  return injectedFailure() ? nullptr : malloc(bytes);
}

inline void *nativeCalloc(size_t count, size_t size) {
  return injectedFailure() ? nullptr : calloc(count, size);
}

// Raises OutOfMemoryError unless an exception is pending already.
inline void throwOutOfMemoryError(JNIEnv *env, const char *what) {
  if (!env->ExceptionCheck()) throwJava(env, "java/lang/OutOfMemoryError", what);
}

// C int flags for MPI from a pinned Java boolean[] of len elements: 1 where
// the element is JNI_TRUE, 0 for any other value.
inline void flagsFromJava(int *flags, const jboolean *java, jsize len) {
  for (jsize i = 0; i < len; i++) flags[i] = java[i] == JNI_TRUE ? 1 : 0;
}

// The MPI datatype of a base-type code (MPI_2INT for INT2, MPI_2REAL for
// FLOAT2, ...), or MPI_DATATYPE_NULL for a code outside the table, for
// MIXED, and for SHORT2 and LONG2 before MPI has started.
MPI_Datatype baseDatatype(jint code);

// The MPI datatype of one basic element of a base-type code: as
// baseDatatype, but the value's datatype for a pair (MPI_INT for INT2), and
// MPI_BYTE for MIXED.
MPI_Datatype elementDatatype(jint code);

// The value of MPI_UNDEFINED: the result of a count that does not come out whole.
constexpr jint MPIBIND_UNDEFINED = -32766;

// The binding's own codes of the predefined attribute keys (MPI.TAG_UB,
// MPI.HOST, MPI.IO, MPI.WTIME_IS_GLOBAL), which Comm.Attr_get maps to MPI's
// keyvals, and of the topology kinds (MPI.CART, MPI.GRAPH, MPI.DIST_GRAPH),
// which Comm.Topo_test gives for MPI's.
enum AttrKey : jint { kKeyTagUb = 0, kKeyHost = 1, kKeyIo = 2, kKeyWtimeIsGlobal = 3 };
enum TopologyKind : jint { kTopoCart = 1, kTopoGraph = 2, kTopoDistGraph = 3 };

// A handle field holds the MPI handle (a pointer of the MPI library) as a
// 64-bit integer. Each helper below is one JNI call and a conversion.
template <typename Handle>
inline jlong handleToLong(Handle h) {
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(h));
}

template <typename Handle>
inline Handle longToHandle(jlong v) {
  return reinterpret_cast<Handle>(static_cast<std::intptr_t>(v));
}

// The MPI_Comm of a communicator object.
inline MPI_Comm getComm(JNIEnv *env, jobject comm) {
  return longToHandle<MPI_Comm>(env->GetLongField(comm, CommhandleID));
}

// Refuses a call on MPI_COMM_NULL, the handle of a freed communicator and of
// MPI.COMM_NULL, which MPI would hand to its error handler (and end the job
// under the default one): true with IllegalStateException pending, before
// any MPI call. The public natives of the communicator classes, which no
// Java method stands in front of, open with it once MPI is known to run.
inline bool nullComm(JNIEnv *env, MPI_Comm comm) {
  if (comm != MPI_COMM_NULL) {
    return false;
  }
  throwJava(env, "java/lang/IllegalStateException", "the communicator was freed, or is MPI.COMM_NULL");
  return true;  // exception pending
}

// The MPI_Datatype of a datatype object.
inline MPI_Datatype getDatatype(JNIEnv *env, jobject type) {
  return longToHandle<MPI_Datatype>(env->GetLongField(type, DatatypehandleID));
}

// The base-type code of a datatype object.
inline jint getBaseType(JNIEnv *env, jobject type) {
  return env->GetIntField(type, DatatypebaseTypeID);
}

// The MPI_Group of a group object.
inline MPI_Group getGroup(JNIEnv *env, jobject group) {
  return longToHandle<MPI_Group>(env->GetLongField(group, GrouphandleID));
}

// The MPI_Op of an operation object.
inline MPI_Op getOp(JNIEnv *env, jobject op) {
  return longToHandle<MPI_Op>(env->GetLongField(op, OphandleID));
}

// The native MPI_Status block of a status object.
inline MPI_Status *getStatus(JNIEnv *env, jobject status) {
  return longToHandle<MPI_Status *>(env->GetLongField(status, stathandleID));
}

// Stores handle h into field fid of obj.
template <typename Handle>
inline void setHandle(JNIEnv *env, jobject obj, jfieldID fid, Handle h) {
  env->SetLongField(obj, fid, handleToLong(h));
}

#endif
