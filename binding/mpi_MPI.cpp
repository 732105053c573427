// Natives of mpi.MPI: start and end of MPI, the published constants, timers,
// the processor name, the buffer of buffered sends; and clearFreeList, which
// every other module calls before its MPI work.
#include "mpi_MPI.h"

#include <cstdlib>
#include <cstring>

#include "mpibind.h"

extern "C" {

// The argument count and vector handed to MPI_Init, as MPI_Init left them.
// Filled once by InitNative and kept (never freed) for the life of the process.
int len = 0;
char **sargs = nullptr;

void clearFreeList(JNIEnv *env) {
  // Looked up at every call: the natives hold no reference to mpi.MPI.
  jclass mpi = env->FindClass("mpi/MPI");
  jmethodID clear = env->GetStaticMethodID(mpi, "clearFreeList", "()V");
  env->CallStaticVoidMethod(mpi, clear);
  // The caller looks at the exception this may leave pending.
}

// Starts MPI with a copy of the Java arguments (no program name in front) and
// returns the arguments as MPI_Init left them. When MPI runs already (the
// device's Comm.initNative started it), MPI_Init, which may run once per
// process, is not called again: the arguments come back as given, and the
// services are prepared all the same.
JNIEXPORT jobjectArray JNICALL Java_mpi_MPI_InitNative(JNIEnv *env, jclass, jobjectArray args) {
  len = env->GetArrayLength(args);
  sargs = static_cast<char **>(calloc(len + 1, sizeof(char *)));
  for (int i = 0; i < len; i++) {
    jstring arg = static_cast<jstring>(env->GetObjectArrayElement(args, i));
    const char *chars = env->GetStringUTFChars(arg, nullptr);
    size_t n = strlen(chars);
    sargs[i] = static_cast<char *>(calloc(n + 1, 1));
    memcpy(sargs[i], chars, n + 1);
    env->ReleaseStringUTFChars(arg, chars);
    env->DeleteLocalRef(arg);
  }

  int running = 0;
  MPI_Initialized(&running);
  if (!running) {
    MPI_Init(&len, &sargs);
  }

  jclass string = env->FindClass("java/lang/String");
  jobjectArray left = env->NewObjectArray(len, string, nullptr);
  for (int i = 0; i < len; i++) {
    jstring arg = env->NewStringUTF(sargs[i]);
    env->SetObjectArrayElement(left, i, arg);
    env->DeleteLocalRef(arg);
  }
  init_native_Datatype();
  return left;
}

// Publishes the fourteen constants into the static fields of mpi.MPI. The
// values are fixed; no MPI call is made.
JNIEXPORT void JNICALL Java_mpi_MPI_SetConstant(JNIEnv *env, jclass cls) {
  jfieldID anySource = env->GetStaticFieldID(cls, "ANY_SOURCE", "I");
  jfieldID anyTag = env->GetStaticFieldID(cls, "ANY_TAG", "I");
  jfieldID procNull = env->GetStaticFieldID(cls, "PROC_NULL", "I");
  jfieldID graph = env->GetStaticFieldID(cls, "GRAPH", "I");
  jfieldID cart = env->GetStaticFieldID(cls, "CART", "I");
  jfieldID bsendOverhead = env->GetStaticFieldID(cls, "BSEND_OVERHEAD", "I");
  jfieldID undefined = env->GetStaticFieldID(cls, "UNDEFINED", "I");
  jfieldID ident = env->GetStaticFieldID(cls, "IDENT", "I");
  jfieldID congruent = env->GetStaticFieldID(cls, "CONGRUENT", "I");
  jfieldID similar = env->GetStaticFieldID(cls, "SIMILAR", "I");
  jfieldID unequal = env->GetStaticFieldID(cls, "UNEQUAL", "I");
  jfieldID tagUb = env->GetStaticFieldID(cls, "TAG_UB", "I");
  jfieldID host = env->GetStaticFieldID(cls, "HOST", "I");
  jfieldID io = env->GetStaticFieldID(cls, "IO", "I");

  env->SetStaticIntField(cls, anySource, -1);
  env->SetStaticIntField(cls, anyTag, -1);
  env->SetStaticIntField(cls, procNull, -2);
  env->SetStaticIntField(cls, graph, 2);
  env->SetStaticIntField(cls, cart, 1);
  env->SetStaticIntField(cls, bsendOverhead, 132);
  env->SetStaticIntField(cls, undefined, -32766);
  env->SetStaticIntField(cls, ident, 0);
  env->SetStaticIntField(cls, congruent, 1);
  env->SetStaticIntField(cls, similar, 2);
  env->SetStaticIntField(cls, unequal, 3);
  env->SetStaticIntField(cls, tagUb, 0);
  env->SetStaticIntField(cls, host, 1);
  env->SetStaticIntField(cls, io, 2);
}

// Ends MPI. MPI ends once, whichever front end started it: before it has
// started, or once it has ended (a second Finalize, or the device's
// Comm.finish), Finalize raises IllegalStateException instead of calling
// MPI_Finalize, which would abort the job.
JNIEXPORT void JNICALL Java_mpi_MPI_Finalize(JNIEnv *env, jclass) {
  if (freeListThrew(env)) {
    return;  // exception pending from clearFreeList
  }
  int started = 0, ended = 0;
  MPI_Initialized(&started);
  MPI_Finalized(&ended);
  if (!started) {
    throwJava(env, "java/lang/IllegalStateException",
              "MPI was not started: Finalize needs MPI.Init or the device's Comm.initNative first");
    return;  // exception pending
  }
  if (ended) {
    throwJava(env, "java/lang/IllegalStateException",
              "MPI has ended already (MPI.Finalize or the device's Comm.finish ran)");
    return;  // exception pending
  }
  MPI_Finalize();
}

// Whether MPI has ended (MPI_Finalized, which may be asked at any time).
// Calls no clearFreeList: the free list asks it while it drains.
JNIEXPORT jboolean JNICALL Java_mpi_MPI_Finalized(JNIEnv *, jclass) {
  int flag = 0;
  MPI_Finalized(&flag);
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// MPI writes the name into a buffer of MPI_MAX_PROCESSOR_NAME bytes; the
// array gets as much of it as fits, with the NUL where there is room. Returns
// the length of the whole name, without the NUL.
JNIEXPORT jint JNICALL Java_mpi_MPI_Get_1processor_1name(JNIEnv *env, jclass, jbyteArray name) {
  jsize room = env->GetArrayLength(name);
  jbyte *bytes = env->GetByteArrayElements(name, nullptr);
  if (freeListThrew(env)) {
    env->ReleaseByteArrayElements(name, bytes, 0);
    return 0;  // exception pending from clearFreeList
  }
  char full[MPI_MAX_PROCESSOR_NAME];
  int length = 0;
  MPI_Get_processor_name(full, &length);
  jsize copy = length < room ? length + 1 : room;
  memcpy(bytes, full, copy);
  env->ReleaseByteArrayElements(name, bytes, 0);
  return length;
}

// The MPI wall-clock time in seconds.
JNIEXPORT jdouble JNICALL Java_mpi_MPI_Wtime(JNIEnv *env, jclass) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  return MPI_Wtime();
}

// The resolution of Wtime in seconds.
JNIEXPORT jdouble JNICALL Java_mpi_MPI_Wtick(JNIEnv *env, jclass) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  return MPI_Wtick();
}

// Whether MPI has been started.
JNIEXPORT jboolean JNICALL Java_mpi_MPI_Initialized(JNIEnv *env, jclass) {
  if (freeListThrew(env)) {
    return JNI_FALSE;  // exception pending from clearFreeList
  }
  int flag = 0;
  MPI_Initialized(&flag);
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// Attaches the whole array as the buffer of buffered sends. The array stays
// pinned until Buffer_detach_native releases it. A buffer that MPI refuses
// (Open MPI refuses an empty one without calling the error handler) is
// released at once: no detach will give its address back.
JNIEXPORT void JNICALL Java_mpi_MPI_Buffer_1attach_1native(JNIEnv *env, jclass, jbyteArray buf) {
  jsize size = env->GetArrayLength(buf);
  jbyte *bytes = env->GetByteArrayElements(buf, nullptr);
  if (freeListThrew(env)) {
    env->ReleaseByteArrayElements(buf, bytes, 0);
    return;  // exception pending from clearFreeList
  }
  if (MPI_Buffer_attach(bytes, size) != MPI_SUCCESS) {
    env->ReleaseByteArrayElements(buf, bytes, 0);
  }
}

// Detaches the buffer from MPI; when buf is not null, ends its pin with the
// address MPI gives back, copying MPI's bytes into the array. With no buffer
// attached MPI gives back no address, and nothing is released.
JNIEXPORT void JNICALL Java_mpi_MPI_Buffer_1detach_1native(JNIEnv *env, jclass, jbyteArray buf) {
  if (freeListThrew(env)) {
    return;  // exception pending from clearFreeList
  }
  void *bytes = nullptr;
  int size = 0;
  MPI_Buffer_detach(&bytes, &size);
  if (buf != nullptr && bytes != nullptr) {
    env->ReleaseByteArrayElements(buf, static_cast<jbyte *>(bytes), 0);
  }
}

}  // extern "C"
