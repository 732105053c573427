// Process-wide state and functions shared by the modules of libtavrel: the
// byte-order code, the cached JNI IDs of the device classes, the shared
// Status object, the native buffer record, and the completion step and the
// exception raisers that several modules call.
//
// The library is built with hidden visibility; TAVREL_EXPORT marks what it
// shares with the outside (the JNI natives are exported by their generated
// headers).
#ifndef TAVREL_TAVREL_H
#define TAVREL_TAVREL_H

#include <jni.h>
#include <mpi.h>

#include <cstdint>
#include <cstdio>

#define TAVREL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Byte-order code of this host: 0 big-endian, 1 little-endian. Zero until
// Comm.init or Buffer.setEndian runs; only its low byte is stored into frames.
TAVREL_EXPORT extern int tavrel_encoding;

// The cached IDs and the shared object, set by Comm.init (tavrel_jBufferId
// also by Buffer.setEndian), null at load. Each look-up is checked there
// (lookups.h): a missing member fails the class's initialisation with an
// error that names it, so no native runs with a null ID. They are written
// while the JVM initialises the class, which it does on one thread, and
// only read afterwards: safe at every thread level.

// tavrel.Comm
TAVREL_EXPORT extern jfieldID tavrel_worldID;         // static Comm WORLD
TAVREL_EXPORT extern jfieldID tavrel_handleID;        // long handle: the MPI_Comm
TAVREL_EXPORT extern jmethodID tavrel_constructorID;  // Comm() (dup and create use the receiver's class's own)

// tavrel.Buffer
TAVREL_EXPORT extern jmethodID tavrel_getObjectByteArrayID;  // byte[] getObjectByteArray(): dynamic bytes to send
TAVREL_EXPORT extern jfieldID tavrel_fid;                    // byte[] byte_buf: dynamic bytes received
TAVREL_EXPORT extern jfieldID tavrel_jBufferId;              // long buffId: address of the NativeBuffer

// tavrel.Status
TAVREL_EXPORT extern jmethodID tavrel_status_constructorID;  // Status()
TAVREL_EXPORT extern jfieldID tavrel_sourceID;               // int source
TAVREL_EXPORT extern jfieldID tavrel_tagID;                  // int tag
TAVREL_EXPORT extern jfieldID tavrel_indexID;                // int index: position reported by iwaitany
TAVREL_EXPORT extern jobject tavrel_staticStatusObject;      // global ref: the one Status that iwaitany returns
// (every iwaitany writes its fields: one thread at a time, as the device's contract has it)

// tavrel.Request
TAVREL_EXPORT extern jmethodID tavrel_request_constructorID;  // Request()
TAVREL_EXPORT extern jmethodID tavrel_iwaitID;                // Status iwait()
TAVREL_EXPORT extern jfieldID tavrel_reqhandleID;             // long requestId: the MPI_Request
TAVREL_EXPORT extern jfieldID tavrel_typeTagID;               // int typeTag: 1 when completion has work left
TAVREL_EXPORT extern jfieldID tavrel_opTagID;                 // int opTag: 0 wait for hdrReq, 1 finish a receive
TAVREL_EXPORT extern jfieldID tavrel_hdrReqID;                // Request hdrReq: header request of a two-message send
TAVREL_EXPORT extern jfieldID tavrel_bufferID;                // Buffer buf: buffer of a receive
TAVREL_EXPORT extern jfieldID tavrel_commID;                  // long comm: MPI_Comm of a receive
TAVREL_EXPORT extern jfieldID tavrel_r_tagID;                 // int tag: tag argument of a receive

}  // extern "C"

// Cached by Comm.init as well, for the library's own use (not exported).
namespace tavrel {
extern jclass statusClass;      // global ref: tavrel.Status, which recv and iwait make
extern jclass requestClass;     // global ref: tavrel.Request, which isend and irecv make
extern jfieldID requestNullID;  // static Request MPI_REQUEST_NULL, read at each use
}  // namespace tavrel

extern "C" {

// Completes the device's own work for a request that MPI finished: waits for
// the header request of a two-message send (and releases its dynamic bytes),
// or takes the dynamic bytes of a receive into the Buffer's byte_buf. source
// and status are those of the wait. May leave a Java exception pending.
TAVREL_EXPORT void tavrel_complete(JNIEnv *env, jobject request, int source, MPI_Status status);

// Name of a section type code, for exception messages; " " for unknown codes.
TAVREL_EXPORT const char *tavrel_getType(char type);

// Raisers: each leaves its Java exception pending and returns.
TAVREL_EXPORT void tavrel_arrayIndexOutOfBoundsException(JNIEnv *env, const char *message);
TAVREL_EXPORT void tavrel_outOfMemoryError(JNIEnv *env);
TAVREL_EXPORT void tavrel_typeMismatchException(JNIEnv *env, const char *found, const char *expected);
TAVREL_EXPORT void tavrel_sizeMismatchException(JNIEnv *env, int sectionSize, int expected);

}  // extern "C"

// The native record behind each tavrel.Buffer (address in buffId).
struct NativeBuffer {
  int initialCapacity;  // capacity given at creation; restoreCapacity returns to it
  int capacity;         // current capacity; data holds capacity + 16 bytes
  int staticSize;       // bytes written into the static section, where the next header goes
  int readOffset;       // offset in the static section of the next header to read
  char *data;           // the data block: frame headers, static section, dynamic section
};

// One-call helpers: a handle or record read from its Java field, and back.

// The record's address in buffId; 0 once free() has run.
inline NativeBuffer *bufferOf(JNIEnv *env, jobject buffer) {
  return reinterpret_cast<NativeBuffer *>(static_cast<intptr_t>(env->GetLongField(buffer, tavrel_jBufferId)));
}

// Raises a Java exception of the class at path (java/lang/...) with the message.
inline void raise(JNIEnv *env, const char *path, const char *message) {
  jclass cls = env->FindClass(path);
  if (cls != nullptr) env->ThrowNew(cls, message);  // else FindClass's error is pending
}

// NullPointerException "<what> is null."
inline void raiseNull(JNIEnv *env, const char *what) {
  char message[64];
  std::snprintf(message, sizeof message, "%s is null.", what);
  raise(env, "java/lang/NullPointerException", message);
}

// The record of a Buffer that Java handed to a native, or null with an
// exception pending: NullPointerException for a null Buffer,
// IllegalStateException for a Buffer that free() has freed.
inline NativeBuffer *liveBuffer(JNIEnv *env, jobject buffer) {
  if (buffer == nullptr) {
    raiseNull(env, "Buffer");
    return nullptr;
  }
  NativeBuffer *nb = bufferOf(env, buffer);
  if (nb == nullptr) raise(env, "java/lang/IllegalStateException", "Buffer has been freed.");
  return nb;
}

inline MPI_Comm commOf(JNIEnv *env, jobject comm) {
  return reinterpret_cast<MPI_Comm>(static_cast<intptr_t>(env->GetLongField(comm, tavrel_handleID)));
}

inline MPI_Comm toComm(jlong handle) { return reinterpret_cast<MPI_Comm>(static_cast<intptr_t>(handle)); }

inline jlong toJlong(MPI_Comm comm) { return static_cast<jlong>(reinterpret_cast<intptr_t>(comm)); }

inline jlong toJlong(MPI_Request request) { return static_cast<jlong>(reinterpret_cast<intptr_t>(request)); }

inline MPI_Request requestOf(JNIEnv *env, jobject request) {
  return reinterpret_cast<MPI_Request>(static_cast<intptr_t>(env->GetLongField(request, tavrel_reqhandleID)));
}

inline void setRequestId(JNIEnv *env, jobject request, MPI_Request handle) {
  env->SetLongField(request, tavrel_reqhandleID, toJlong(handle));
}

// Takes the pending exception aside (cleared, returned), so that a native
// can finish what MPI has started before raiseAgain() raises it again.
inline jthrowable setAside(JNIEnv *env) {
  jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  return pending;
}

// Raises again an exception that setAside() took, in place of any raised since.
inline void raiseAgain(JNIEnv *env, jthrowable pending) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  env->Throw(pending);
}

// A new tavrel.Status, to be filled by setStatus once MPI has given the
// source and tag; null, with the exception pending, when it cannot be made.
// The natives that return one make it before their MPI call, so that a
// failure leaves nothing received or waited for.
inline jobject newStatus(JNIEnv *env) { return env->NewObject(tavrel::statusClass, tavrel_status_constructorID); }

// Stores source and tag of an MPI status into a tavrel.Status.
inline void setStatus(JNIEnv *env, jobject status, const MPI_Status &mpiStatus) {
  env->SetIntField(status, tavrel_sourceID, mpiStatus.MPI_SOURCE);
  env->SetIntField(status, tavrel_tagID, mpiStatus.MPI_TAG);
}

#endif
