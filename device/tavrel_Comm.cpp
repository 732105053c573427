// Natives of tavrel.Comm: start-up and shutdown of MPI, the cached IDs of the
// device classes, the device communicators, and the transfer of a Buffer's
// frame over MPI in one message or two. The natives are public, so they check
// what Java hands them: a null Buffer, array or element raises
// NullPointerException, a freed Buffer IllegalStateException, before anything
// is sent, received or posted.
#include "tavrel_Comm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "lookups.h"
#include "pinned_sends.h"
#include "received.h"
#include "tavrel.h"

extern "C" {

int tavrel_encoding = 0;

jfieldID tavrel_worldID = nullptr;
jfieldID tavrel_handleID = nullptr;
jmethodID tavrel_constructorID = nullptr;

jmethodID tavrel_getObjectByteArrayID = nullptr;
jfieldID tavrel_fid = nullptr;
jfieldID tavrel_jBufferId = nullptr;

jmethodID tavrel_status_constructorID = nullptr;
jfieldID tavrel_sourceID = nullptr;
jfieldID tavrel_tagID = nullptr;
jfieldID tavrel_indexID = nullptr;
jobject tavrel_staticStatusObject = nullptr;

jmethodID tavrel_request_constructorID = nullptr;
jmethodID tavrel_iwaitID = nullptr;
jfieldID tavrel_reqhandleID = nullptr;
jfieldID tavrel_typeTagID = nullptr;
jfieldID tavrel_opTagID = nullptr;
jfieldID tavrel_hdrReqID = nullptr;
jfieldID tavrel_bufferID = nullptr;
jfieldID tavrel_commID = nullptr;
jfieldID tavrel_r_tagID = nullptr;

}  // extern "C"

namespace tavrel {
jclass statusClass = nullptr;
jclass requestClass = nullptr;
jfieldID requestNullID = nullptr;
}  // namespace tavrel

namespace {

// The argument vector handed to MPI_Init, kept for the life of the process.
// Written by initNative only, which a process calls once, before any other
// thread may call MPI.
int argCount = 0;
char **argVector = nullptr;

// The no-argument constructor of the receiver's own class, which new
// communicator objects are made with, so that a subclass's constructor and
// field initialisers run (Comm's constructor alone would leave a subclass's
// fields at null and 0). Null, with NoSuchMethodError pending, when the
// class has none.
jmethodID constructorOf(JNIEnv *env, jclass cls) { return env->GetMethodID(cls, "<init>", "()V"); }

// A new Comm of class cls, made with its constructor, holding handle. When
// the object cannot be made, the communicator would have no owner: it is
// freed (locally; the other members keep theirs) and null is returned with
// the exception pending.
jobject newComm(JNIEnv *env, jclass cls, jmethodID constructor, MPI_Comm handle) {
  jobject comm = env->NewObject(cls, constructor);
  if (comm == nullptr) {
    MPI_Comm_free(&handle);
    return nullptr;  // OutOfMemoryError, or the constructor's exception, pending
  }
  env->SetLongField(comm, tavrel_handleID, toJlong(handle));
  return comm;
}

// A new tavrel.Request; null with the exception pending when it cannot be made.
jobject newRequest(JNIEnv *env) { return env->NewObject(tavrel::requestClass, tavrel_request_constructorID); }

// The look-ups of Comm.init, one class each, in the order they run. Each
// returns false at the first failure, with its error pending (lookups.h).

// WORLD, handle and the constructor; WORLD gets MPI_COMM_WORLD's handle.
bool cacheComm(JNIEnv *env, jclass commClass) {
  const char *path = "tavrel/Comm";
  bool found = (tavrel_worldID = lookup::staticField(env, commClass, path, "WORLD", "Ltavrel/Comm;")) &&
               (tavrel_handleID = lookup::field(env, commClass, path, "handle", "J")) &&
               (tavrel_constructorID = lookup::method(env, commClass, path, "<init>", "()V"));
  if (!found) return false;
  jobject world = env->GetStaticObjectField(commClass, tavrel_worldID);
  if (world == nullptr) {
    raise(env, "java/lang/IllegalStateException", "libtavrel: Comm.WORLD is null when Comm.init runs");
    return false;
  }
  env->SetLongField(world, tavrel_handleID, toJlong(MPI_COMM_WORLD));
  env->DeleteLocalRef(world);
  return true;
}

bool cacheBuffer(JNIEnv *env) {
  const char *path = "tavrel/Buffer";
  jclass cls = lookup::findClass(env, path);
  if (cls == nullptr) return false;
  return (tavrel_getObjectByteArrayID = lookup::method(env, cls, path, "getObjectByteArray", "()[B")) &&
         (tavrel_fid = lookup::field(env, cls, path, "byte_buf", "[B")) &&
         (tavrel_jBufferId = lookup::field(env, cls, path, "buffId", "J"));
}

// Also makes the one Status that iwaitany returns.
bool cacheStatus(JNIEnv *env) {
  const char *path = "tavrel/Status";
  jclass cls = lookup::findClass(env, path);
  if (cls == nullptr) return false;
  bool found = (tavrel::statusClass = static_cast<jclass>(lookup::globalRef(env, cls))) &&
               (tavrel_status_constructorID = lookup::method(env, cls, path, "<init>", "()V")) &&
               (tavrel_sourceID = lookup::field(env, cls, path, "source", "I")) &&
               (tavrel_tagID = lookup::field(env, cls, path, "tag", "I")) &&
               (tavrel_indexID = lookup::field(env, cls, path, "index", "I"));
  if (!found) return false;
  jobject shared = newStatus(env);
  if (shared == nullptr) return false;  // exception pending
  tavrel_staticStatusObject = lookup::globalRef(env, shared);
  return tavrel_staticStatusObject != nullptr;
}

bool cacheRequest(JNIEnv *env) {
  const char *path = "tavrel/Request";
  jclass cls = lookup::findClass(env, path);
  if (cls == nullptr) return false;
  return (tavrel::requestClass = static_cast<jclass>(lookup::globalRef(env, cls))) &&
         (tavrel_request_constructorID = lookup::method(env, cls, path, "<init>", "()V")) &&
         (tavrel_iwaitID = lookup::method(env, cls, path, "iwait", "()Ltavrel/Status;")) &&
         (tavrel_reqhandleID = lookup::field(env, cls, path, "requestId", "J")) &&
         (tavrel_typeTagID = lookup::field(env, cls, path, "typeTag", "I")) &&
         (tavrel_opTagID = lookup::field(env, cls, path, "opTag", "I")) &&
         (tavrel_hdrReqID = lookup::field(env, cls, path, "hdrReq", "Ltavrel/Request;")) &&
         (tavrel_bufferID = lookup::field(env, cls, path, "buf", "Ltavrel/Buffer;")) &&
         (tavrel_commID = lookup::field(env, cls, path, "comm", "J")) &&
         (tavrel_r_tagID = lookup::field(env, cls, path, "tag", "I")) &&
         (tavrel::requestNullID = lookup::staticField(env, cls, path, "MPI_REQUEST_NULL", "Ltavrel/Request;"));
}

// Frees argv[0] to argv[n - 1] and argv.
void freeArgs(char **argv, int n) {
  for (int i = 0; i < n; i++) std::free(argv[i]);
  std::free(argv);
}

// Copies of the n strings of args, with a null pointer behind them (the
// elements are known not to be null); null with OutOfMemoryError pending,
// and nothing left allocated, when a copy cannot be made.
char **copyArgs(JNIEnv *env, jobjectArray args, int n) {
  char **argv = static_cast<char **>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char *)));
  if (argv == nullptr) {
    tavrel_outOfMemoryError(env);
    return nullptr;
  }
  for (int i = 0; i < n; i++) {
    jstring arg = static_cast<jstring>(env->GetObjectArrayElement(args, i));
    const char *chars = env->GetStringUTFChars(arg, nullptr);
    if (chars == nullptr) {
      env->DeleteLocalRef(arg);  // may run with the exception pending
      freeArgs(argv, i);
      return nullptr;  // OutOfMemoryError pending
    }
    size_t bytes = std::strlen(chars) + 1;
    argv[i] = static_cast<char *>(std::calloc(bytes, 1));
    if (argv[i] != nullptr) std::memcpy(argv[i], chars, bytes);
    env->ReleaseStringUTFChars(arg, chars);
    env->DeleteLocalRef(arg);  // only a few local references are guaranteed in a loop
    if (argv[i] == nullptr) {
      freeArgs(argv, i);
      tavrel_outOfMemoryError(env);
      return nullptr;
    }
  }
  return argv;
}

// A String[] of the n strings of argv; null with OutOfMemoryError pending
// when it cannot be made.
jobjectArray newStringArray(JNIEnv *env, jclass stringClass, char **argv, int n) {
  jobjectArray result = env->NewObjectArray(n, stringClass, nullptr);
  if (result == nullptr) return nullptr;  // OutOfMemoryError pending
  for (int i = 0; i < n; i++) {
    jstring arg = env->NewStringUTF(argv[i]);
    if (arg == nullptr) return nullptr;  // OutOfMemoryError pending
    env->SetObjectArrayElement(result, i, arg);
    env->DeleteLocalRef(arg);
  }
  return result;
}

}  // namespace

// Sets the byte-order code, caches every ID of the device classes (each
// look-up checked: a missing member fails Comm's initialisation with an error
// naming it) and makes the shared Status; gives WORLD the handle of
// MPI_COMM_WORLD (no MPI call: it may run before MPI_Init).
JNIEXPORT void JNICALL Java_tavrel_Comm_init(JNIEnv *env, jclass commClass) {
  tavrel_encoding = frame::hostEncoding();
  if (!cacheComm(env, commClass)) return;  // exception pending
  if (!cacheBuffer(env)) return;           // exception pending
  if (!cacheStatus(env)) return;           // exception pending
  cacheRequest(env);                       // may leave its exception pending
}

// Starts MPI with copies of the Java arguments (no program name in front) and
// returns the arguments as MPI_Init left them. The copies are kept for the
// life of the process. A null array or element raises NullPointerException,
// a copy that cannot be made OutOfMemoryError, before anything is kept or MPI
// is started. When the result cannot be made, MPI has started: the
// OutOfMemoryError comes out, and a later call starts nothing.
JNIEXPORT jobjectArray JNICALL Java_tavrel_Comm_initNative(JNIEnv *env, jclass, jobjectArray args) {
  if (args == nullptr) {
    raiseNull(env, "args");
    return nullptr;
  }
  jsize n = env->GetArrayLength(args);
  for (jsize i = 0; i < n; i++) {
    jobject arg = env->GetObjectArrayElement(args, i);
    bool missing = arg == nullptr;
    env->DeleteLocalRef(arg);
    if (missing) {
      char what[32];
      std::snprintf(what, sizeof what, "args[%d]", static_cast<int>(i));
      raiseNull(env, what);
      return nullptr;
    }
  }
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) return nullptr;  // exception pending, MPI not started
  char **argv = copyArgs(env, args, n);
  if (argv == nullptr) return nullptr;  // OutOfMemoryError pending, MPI not started
  // A vector of an earlier call stays as it was: MPI may still point into it.
  argCount = n;
  argVector = argv;

  // The binding's MPI.Init may have started MPI in this process already: the
  // device then runs on that MPI (a second MPI_Init would abort the job), and
  // the arguments stay as given.
  int started = 0;
  MPI_Initialized(&started);
  if (!started) {
    MPI_Init(&argCount, &argVector);
  }
  return newStringArray(env, stringClass, argVector, argCount);  // null: OutOfMemoryError pending
}

// Ends MPI; returns MPI_Finalize's result. MPI ends once in a process,
// whichever front end started it: when it is not running (never started, or
// ended by the binding's MPI.Finalize or an earlier finish) this raises
// IllegalStateException instead of the MPI_Finalize that would abort the job.
JNIEXPORT jint JNICALL Java_tavrel_Comm_finish(JNIEnv *env, jclass) {
  int started = 0, ended = 0;
  MPI_Initialized(&started);
  MPI_Finalized(&ended);
  if (!started || ended) {
    raise(env, "java/lang/IllegalStateException",
          ended ? "MPI has ended already (Comm.finish or the binding's MPI.Finalize ran)."
                : "MPI was not started: call Comm.initNative first.");
    return MPI_ERR_OTHER;  // exception pending
  }
  return MPI_Finalize();
}

// Number of processes of the communicator.
JNIEXPORT jint JNICALL Java_tavrel_Comm_size(JNIEnv *env, jobject self) {
  int size;
  MPI_Comm_size(commOf(env, self), &size);
  return size;
}

// Rank of the calling process in the communicator.
JNIEXPORT jint JNICALL Java_tavrel_Comm_id(JNIEnv *env, jobject self) {
  int rank;
  MPI_Comm_rank(commOf(env, self), &rank);
  return rank;
}

// Collective: a new Comm, made with the receiver's class's own no-argument
// constructor, on a duplicate of the communicator.
JNIEXPORT jobject JNICALL Java_tavrel_Comm_dup(JNIEnv *env, jobject self) {
  jclass cls = env->GetObjectClass(self);
  jmethodID constructor = constructorOf(env, cls);
  if (constructor == nullptr) return nullptr;  // NoSuchMethodError pending, nothing duplicated
  jobject comm = env->NewObject(cls, constructor);
  if (comm == nullptr) return nullptr;  // exception pending, nothing duplicated
  MPI_Comm dup;
  MPI_Comm_dup(commOf(env, self), &dup);
  env->SetLongField(comm, tavrel_handleID, toJlong(dup));
  return comm;
}

// Collective: a new Comm (made as dup makes it) on the listed ranks, in the
// listed order; null on a process that is not listed. The two groups made
// on the way are freed: the communicator keeps its own. A null array, or a
// class without a no-argument constructor, raises its exception before any
// MPI call.
JNIEXPORT jobject JNICALL Java_tavrel_Comm_create(JNIEnv *env, jobject self, jintArray ranks) {
  if (ranks == nullptr) {
    raiseNull(env, "ranks");
    return nullptr;
  }
  jclass cls = env->GetObjectClass(self);
  jmethodID constructor = constructorOf(env, cls);
  if (constructor == nullptr) return nullptr;  // NoSuchMethodError pending, no MPI call made
  jsize n = env->GetArrayLength(ranks);
  jint *elements = env->GetIntArrayElements(ranks, nullptr);
  if (elements == nullptr) return nullptr;  // OutOfMemoryError pending, no MPI call made
  MPI_Comm comm = commOf(env, self);
  MPI_Group group, subgroup;
  MPI_Comm_group(comm, &group);
  MPI_Group_incl(group, n, reinterpret_cast<int *>(elements), &subgroup);
  MPI_Comm created;
  MPI_Comm_create(comm, subgroup, &created);
  if (subgroup != MPI_GROUP_EMPTY) MPI_Group_free(&subgroup);
  MPI_Group_free(&group);
  env->ReleaseIntArrayElements(ranks, elements, JNI_ABORT);
  if (created == MPI_COMM_NULL) return nullptr;
  return newComm(env, cls, constructor, created);
}

// Collective: frees the communicator; the receiver's handle becomes MPI_COMM_NULL.
JNIEXPORT void JNICALL Java_tavrel_Comm_free(JNIEnv *env, jobject self) {
  MPI_Comm comm = commOf(env, self);
  MPI_Comm_free(&comm);
  env->SetLongField(self, tavrel_handleID, toJlong(MPI_COMM_NULL));
}

// Sends the buffer's frame: S + 16 bytes when there are no dynamic bytes,
// S + L + 16 bytes when they fit before the capacity, else the S + 16 bytes
// of the frame and the L dynamic bytes as a second message. The dynamic
// array is released without copying back.
//
// getObjectByteArray() is Java code that may resize, rewrite or free the
// buffer: the record is read again after it, and S, the capacity, the block
// and the place of the dynamic section header all come from that reading.
JNIEXPORT void JNICALL Java_tavrel_Comm_send(JNIEnv *env, jobject self, jobject buffer, jint dest, jint tag) {
  MPI_Comm comm = commOf(env, self);
  if (liveBuffer(env, buffer) == nullptr) return;  // null or freed Buffer: exception pending, nothing sent
  jbyteArray array = static_cast<jbyteArray>(env->CallObjectMethod(buffer, tavrel_getObjectByteArrayID));
  if (env->ExceptionCheck()) return;  // getObjectByteArray threw: pending, nothing sent
  NativeBuffer *nb = liveBuffer(env, buffer);
  if (nb == nullptr) return;  // freed by getObjectByteArray: exception pending, nothing sent
  int s = nb->staticSize;

  if (array == nullptr) {
    frame::writeHeaders(nb->data, s, 0);
    MPI_Send(nb->data, s + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm);
    return;
  }

  jsize l = env->GetArrayLength(array);
  jbyte *elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) return;  // OutOfMemoryError pending, nothing sent
  frame::writeHeaders(nb->data, s, l);
  if (frame::sendForm(s, l, nb->capacity) == frame::SendForm::kOneMessage) {
    std::memcpy(nb->data + frame::kHeaderBytes + s, elements, static_cast<size_t>(l));
    MPI_Send(nb->data, s + l + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm);
  } else {
    MPI_Send(nb->data, s + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm);
    MPI_Send(elements, l, MPI_BYTE, dest, tag, comm);
  }
  env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
}

// Receives a frame into the buffer's block and returns a new Status with the
// message's source and tag. The frame's dynamic bytes go into byte_buf: a new
// byte[] holding them, copied from the frame or received as a second message
// from the first message's actual source and tag (a wildcard could match
// another sender's message); null when L is 0. S and L are read reversed when
// byte 0 of the block names the other byte order. A malformed frame raises
// ArrayIndexOutOfBoundsException and leaves byte_buf as it was. A receive
// from MPI_PROC_NULL returns its Status (source MPI_PROC_NULL) and leaves the
// buffer untouched. The Status is made first: when it cannot be, nothing is
// received.
JNIEXPORT jobject JNICALL Java_tavrel_Comm_recv(JNIEnv *env, jobject self, jobject buffer, jint source,
                                                jint tag) {
  MPI_Comm comm = commOf(env, self);
  NativeBuffer *nb = liveBuffer(env, buffer);
  if (nb == nullptr) return nullptr;  // null or freed Buffer: exception pending, nothing received
  jobject status = newStatus(env);
  if (status == nullptr) return nullptr;  // OutOfMemoryError pending, nothing received
  MPI_Status mpiStatus;
  MPI_Recv(nb->data, nb->capacity + frame::kHeaderBytes, MPI_BYTE, source, tag, comm, &mpiStatus);
  setStatus(env, status, mpiStatus);

  // A receive from MPI_PROC_NULL completes at once with nothing received:
  // there is no frame, and the buffer stays as it was.
  if (mpiStatus.MPI_SOURCE == MPI_PROC_NULL) return status;
  int count;
  MPI_Get_count(&mpiStatus, MPI_BYTE, &count);
  frame::Sizes sizes;
  if (!checkReceived(env, nb, count, &sizes)) return nullptr;  // malformed frame: exception pending
  takeDynamicBytes(env, buffer, nb, sizes, mpiStatus.MPI_SOURCE, mpiStatus.MPI_TAG, [comm] { return comm; });
  if (env->ExceptionCheck()) return nullptr;  // no array for the dynamic bytes: OutOfMemoryError pending
  return status;
}

// Posts the buffer's frame as send does. Returns the header request, or, in
// the two-message form, a data request (typeTag 1, opTag 0) whose hdrReq is
// the header request; its dynamic bytes stay pinned until completion of the
// data request releases them. Everything that can fail (the requests, the
// pin, the entry that keeps it) is had before anything is posted: on a
// failure the exception comes out, nothing is posted and nothing stays pinned.
JNIEXPORT jobject JNICALL Java_tavrel_Comm_isend(JNIEnv *env, jobject self, jobject buffer, jint dest,
                                                 jint tag) {
  MPI_Comm comm = commOf(env, self);
  jobject header = newRequest(env);
  if (header == nullptr) return nullptr;  // exception pending, nothing posted
  if (liveBuffer(env, buffer) == nullptr) return nullptr;  // null or freed Buffer: exception pending, nothing posted
  jbyteArray array = static_cast<jbyteArray>(env->CallObjectMethod(buffer, tavrel_getObjectByteArrayID));
  if (env->ExceptionCheck()) return nullptr;  // getObjectByteArray threw: pending, nothing posted
  // As in send: every value of the record is taken after the up-call.
  NativeBuffer *nb = liveBuffer(env, buffer);
  if (nb == nullptr) return nullptr;  // freed by getObjectByteArray: exception pending, nothing posted
  int s = nb->staticSize;
  MPI_Request mpiRequest;

  if (array == nullptr) {
    frame::writeHeaders(nb->data, s, 0);
    MPI_Isend(nb->data, s + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm, &mpiRequest);
    setRequestId(env, header, mpiRequest);
    return header;
  }

  jsize l = env->GetArrayLength(array);
  jbyte *elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) return nullptr;  // OutOfMemoryError pending, nothing posted
  frame::writeHeaders(nb->data, s, l);
  if (frame::sendForm(s, l, nb->capacity) == frame::SendForm::kOneMessage) {
    std::memcpy(nb->data + frame::kHeaderBytes + s, elements, static_cast<size_t>(l));
    env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
    MPI_Isend(nb->data, s + l + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm, &mpiRequest);
    setRequestId(env, header, mpiRequest);
    return header;
  }

  // Two messages: the data request, and the table entry that will release
  // the pin, are made before anything is posted.
  jobject data = newRequest(env);
  if (data == nullptr || !pinned::hold(env, data, array, elements)) {
    env->ReleaseByteArrayElements(array, elements, JNI_ABORT);  // may run with the exception pending
    return nullptr;  // OutOfMemoryError pending, nothing posted, nothing pinned
  }
  MPI_Isend(nb->data, s + frame::kHeaderBytes, MPI_BYTE, dest, tag, comm, &mpiRequest);
  setRequestId(env, header, mpiRequest);
  MPI_Request dataRequest;
  MPI_Isend(elements, l, MPI_BYTE, dest, tag, comm, &dataRequest);
  env->SetIntField(data, tavrel_opTagID, 0);
  env->SetIntField(data, tavrel_typeTagID, 1);
  setRequestId(env, data, dataRequest);
  env->SetObjectField(data, tavrel_hdrReqID, header);
  return data;
}

// Posts a receive of a frame into the buffer's block; the returned request
// (typeTag 1, opTag 1) carries what completion needs: the tag argument, the
// communicator and the buffer.
JNIEXPORT jobject JNICALL Java_tavrel_Comm_irecv(JNIEnv *env, jobject self, jobject buffer, jint source,
                                                 jint tag) {
  MPI_Comm comm = commOf(env, self);
  jobject request = newRequest(env);
  if (request == nullptr) return nullptr;  // exception pending, nothing posted
  NativeBuffer *nb = liveBuffer(env, buffer);
  if (nb == nullptr) return nullptr;  // null or freed Buffer: exception pending, nothing posted
  MPI_Request mpiRequest;
  MPI_Irecv(nb->data, nb->capacity + frame::kHeaderBytes, MPI_BYTE, source, tag, comm, &mpiRequest);
  env->SetIntField(request, tavrel_opTagID, 1);
  env->SetIntField(request, tavrel_typeTagID, 1);
  env->SetIntField(request, tavrel_r_tagID, tag);
  setRequestId(env, request, mpiRequest);
  env->SetLongField(request, tavrel_commID, toJlong(comm));
  env->SetObjectField(request, tavrel_bufferID, buffer);
  return request;
}
