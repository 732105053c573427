// Natives of mpi.MPI: start and end of MPI, the published constants, timers,
// the processor name, the buffer of buffered sends; and clearFreeList, which
// every other module calls before its MPI work.
#include "mpi_MPI.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpibind.h"

extern "C" {

// The argument count and vector handed to MPI_Init, as MPI_Init left them.
// Filled once by InitNative and kept (never freed) for the life of the process.
// Threads: written only by InitNative and InitThreadNative, which the Java
// front calls from MPI.Init and MPI.Init_thread, synchronized and once per
// process, before any thread level applies; read-only afterwards.
int len = 0;
char **sargs = nullptr;

}  // extern "C"

JavaVM *bindingVm = nullptr;

namespace {

// mpi.MPI and its static method clearFreeList, looked up by the first call
// that needs them and kept (a global reference; the class stays loaded while
// its natives run): a JNI call on every native's way in instead of three,
// with their look-ups by name. Threads may race to look them up: each finds
// the same class and method, the first reference published stays and a
// later one is dropped, and the method is published (release) only after the
// class. Atomic, with no lock (no thread waits on another's class loading):
// safe at every thread level.
std::atomic<jclass> mpiClass{nullptr};
std::atomic<jmethodID> clearMethod{nullptr};

// Looks up mpi.MPI.clearFreeList; false with the JVM's error pending when
// the class or the method is missing, or OutOfMemoryError.
bool lookUpClearFreeList(JNIEnv *env) {
  jclass local = env->FindClass("mpi/MPI");
  if (local == nullptr) {
    return false;  // NoClassDefFoundError pending
  }
  jmethodID clear = staticMethodOf(env, local, "mpi.MPI", "clearFreeList", "()V");
  auto global = clear != nullptr ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
  env->DeleteLocalRef(local);
  if (clear == nullptr) {
    return false;  // NoSuchMethodError pending
  }
  if (global == nullptr) {
    throwOutOfMemoryError(env, "no global reference for mpi.MPI");
    return false;  // exception pending
  }
  jclass none = nullptr;
  if (!mpiClass.compare_exchange_strong(none, global, std::memory_order_acq_rel)) {
    env->DeleteGlobalRef(global);  // another thread published it first
  }
  clearMethod.store(clear, std::memory_order_release);
  return true;
}

}  // namespace

extern "C" {

void clearFreeList(JNIEnv *env) {
  jmethodID clear = clearMethod.load(std::memory_order_acquire);
  if (clear == nullptr) {
    if (!lookUpClearFreeList(env)) {
      return;  // exception pending
    }
    clear = clearMethod.load(std::memory_order_acquire);
  }
  env->CallStaticVoidMethod(mpiClass.load(std::memory_order_acquire), clear);
  // The caller looks at the exception this may leave pending.
}

}  // extern "C"

namespace {

// A constant that mpi.MPI publishes in a static int field of its name.
struct Constant {
  const char *name;
  jint value;
};

// Stores each of the n constants into its static field of mpi.MPI (cls);
// stops at the first missing field, with NoSuchFieldError pending naming it.
void publishConstants(JNIEnv *env, jclass cls, const Constant *constants, size_t n) {
  for (size_t i = 0; i < n; i++) {
    jfieldID field = staticFieldOf(env, cls, "mpi.MPI", constants[i].name, "I");
    if (field == nullptr) {
      return;  // NoSuchFieldError pending
    }
    env->SetStaticIntField(cls, field, constants[i].value);
  }
}

// Copies the Java arguments into len and sargs (no program name in front).
// False with OutOfMemoryError pending when memory runs out (MPI not started).
bool copyArguments(JNIEnv *env, jobjectArray args) {
  jsize n = env->GetArrayLength(args);
  char **vector = static_cast<char **>(nativeCalloc(n + 1, sizeof(char *)));
  if (vector == nullptr) {
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the arguments of MPI_Init");
    return false;  // exception pending
  }
  for (jsize i = 0; i < n; i++) {
    jstring arg = static_cast<jstring>(env->GetObjectArrayElement(args, i));
    const char *chars = arg != nullptr ? env->GetStringUTFChars(arg, nullptr) : nullptr;
    char *copy = chars != nullptr ? static_cast<char *>(nativeCalloc(strlen(chars) + 1, 1)) : nullptr;
    if (copy != nullptr) {
      memcpy(copy, chars, strlen(chars) + 1);
    }
    if (chars != nullptr) {
      env->ReleaseStringUTFChars(arg, chars);
    }
    env->DeleteLocalRef(arg);
    if (copy == nullptr) {
      for (jsize j = 0; j < i; j++) free(vector[j]);
      free(vector);
      if (!env->ExceptionCheck()) {
        throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the arguments of MPI_Init");
      }
      return false;  // exception pending
    }
    vector[i] = copy;
  }
  len = n;
  sargs = vector;
  return true;
}

// The arguments as MPI_Init left them, in a new String[]; null with the
// exception pending when the JVM has no memory for it.
jobjectArray argumentsLeft(JNIEnv *env) {
  jclass string = env->FindClass("java/lang/String");
  if (string == nullptr) {
    return nullptr;  // exception pending
  }
  jobjectArray left = env->NewObjectArray(len, string, nullptr);
  env->DeleteLocalRef(string);
  for (int i = 0; left != nullptr && i < len; i++) {
    jstring arg = env->NewStringUTF(sargs[i]);
    if (arg == nullptr) {
      return nullptr;  // OutOfMemoryError pending
    }
    env->SetObjectArrayElement(left, i, arg);
    env->DeleteLocalRef(arg);
  }
  return left;
}

bool mpiStarted() {
  int running = 0;
  MPI_Initialized(&running);
  return running != 0;
}

}  // namespace

extern "C" {

// Starts MPI with a copy of the Java arguments (no program name in front) and
// returns the arguments as MPI_Init left them. When MPI runs already (the
// device's Comm.initNative started it), MPI_Init, which may run once per
// process, is not called again: the arguments come back as given, and the
// services are prepared all the same. Should memory run out, OutOfMemoryError
// is raised before MPI starts.
JNIEXPORT jobjectArray JNICALL Java_mpi_MPI_InitNative(JNIEnv *env, jclass, jobjectArray args) {
  if (!copyArguments(env, args)) {
    return nullptr;  // exception pending, MPI not started
  }
  if (!mpiStarted() && mpiFailed(env, MPI_Init(&len, &sargs), "MPI_Init", "MPI.Init")) {
    return nullptr;  // exception pending
  }
  noteMpiRunning();
  noteThreadLevel(MPI_THREAD_SINGLE);
  jobjectArray left = argumentsLeft(env);
  init_native_Datatype();
  return left;
}

// As InitNative, with MPI_Init_thread and the thread level required; the
// level MPI provides goes into provided[0] (when MPI runs already, the level
// it was started with, MPI_Query_thread).
JNIEXPORT jobjectArray JNICALL Java_mpi_MPI_InitThreadNative(JNIEnv *env, jclass, jobjectArray args,
                                                             jint required, jintArray provided) {
  if (!copyArguments(env, args)) {
    return nullptr;  // exception pending, MPI not started
  }
  int level = MPI_THREAD_SINGLE;
  int rc = !mpiStarted() ? MPI_Init_thread(&len, &sargs, required, &level) : MPI_Query_thread(&level);
  if (mpiFailed(env, rc, "MPI_Init_thread", "MPI.Init_thread")) {
    return nullptr;  // exception pending
  }
  noteMpiRunning();
  noteThreadLevel(level);
  jint given = level;
  env->SetIntArrayRegion(provided, 0, 1, &given);
  jobjectArray left = argumentsLeft(env);
  init_native_Datatype();
  return left;
}

// Publishes the fourteen constants into the static fields of mpi.MPI. The
// values are fixed; no MPI call is made. A missing field is a
// NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_MPI_SetConstant(JNIEnv *env, jclass cls) {
  const Constant constants[] = {
      {"ANY_SOURCE", -1},      {"ANY_TAG", -1},         {"PROC_NULL", -2},      {"GRAPH", kTopoGraph},
      {"CART", kTopoCart},     {"BSEND_OVERHEAD", 132}, {"UNDEFINED", -32766},  {"IDENT", 0},
      {"CONGRUENT", 1},        {"SIMILAR", 2},          {"UNEQUAL", 3},         {"TAG_UB", kKeyTagUb},
      {"HOST", kKeyHost},      {"IO", kKeyIo},
  };
  publishConstants(env, cls, constants, sizeof constants / sizeof constants[0]);
}

// Ends MPI. MPI ends once, whichever front end started it: before it has
// started, or once it has ended (a second Finalize, or the device's
// Comm.finish), Finalize raises IllegalStateException instead of calling
// MPI_Finalize, which would abort the job.
JNIEXPORT void JNICALL Java_mpi_MPI_Finalize(JNIEnv *env, jclass) {
  clearFreeList(env);
  if (env->ExceptionCheck()) {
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
  int rc = MPI_Finalize();
  noteMpiEnded();
  releaseScratch();
  mpiFailed(env, rc, "MPI_Finalize", "MPI.Finalize");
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
  if (bytes == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  if (callRefused(env)) {
    env->ReleaseByteArrayElements(name, bytes, 0);
    return 0;  // exception pending
  }
  char full[MPI_MAX_PROCESSOR_NAME];
  int length = 0;
  int rc = MPI_Get_processor_name(full, &length);
  if (rc == MPI_SUCCESS) {
    jsize copy = length < room ? length + 1 : room;
    memcpy(bytes, full, copy);
  }
  env->ReleaseByteArrayElements(name, bytes, 0);
  mpiFailed(env, rc, "MPI_Get_processor_name", "MPI.Get_processor_name");
  return length;
}

// The MPI wall-clock time in seconds.
JNIEXPORT jdouble JNICALL Java_mpi_MPI_Wtime(JNIEnv *env, jclass) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  return MPI_Wtime();
}

// The resolution of Wtime in seconds.
JNIEXPORT jdouble JNICALL Java_mpi_MPI_Wtick(JNIEnv *env, jclass) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  return MPI_Wtick();
}

// Whether MPI has been started; may be asked at any time, before MPI starts
// and after it has ended.
JNIEXPORT jboolean JNICALL Java_mpi_MPI_Initialized(JNIEnv *env, jclass) {
  clearFreeList(env);
  if (env->ExceptionCheck()) {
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
  if (bytes == nullptr) {
    return;  // OutOfMemoryError pending
  }
  if (callRefused(env)) {
    env->ReleaseByteArrayElements(buf, bytes, 0);
    return;  // exception pending
  }
  int rc = MPI_Buffer_attach(bytes, size);
  if (rc != MPI_SUCCESS) {
    env->ReleaseByteArrayElements(buf, bytes, 0);
    mpiFailed(env, rc, "MPI_Buffer_attach", "MPI.Buffer_attach");
  }
}

// Detaches the buffer from MPI; when buf is not null, ends its pin with the
// address MPI gives back, copying MPI's bytes into the array. With no buffer
// attached MPI gives back no address, and nothing is released.
JNIEXPORT void JNICALL Java_mpi_MPI_Buffer_1detach_1native(JNIEnv *env, jclass, jbyteArray buf) {
  if (callRefused(env)) {
    return;  // exception pending
  }
  void *bytes = nullptr;
  int size = 0;
  int rc = MPI_Buffer_detach(&bytes, &size);
  if (rc == MPI_SUCCESS && buf != nullptr && bytes != nullptr) {
    env->ReleaseByteArrayElements(buf, static_cast<jbyte *>(bytes), 0);
  }
  // With no buffer attached, Open MPI gives back no address and an internal
  // code of its own, without calling an error handler: nothing was there to
  // detach, which is no error.
  if (rc != MPI_SUCCESS && bytes == nullptr && !knownErrorCode(rc)) {
    return;
  }
  mpiFailed(env, rc, "MPI_Buffer_detach", "MPI.Buffer_detach");
}

// ---- Thread levels, error codes and the library's look-ups ----

}  // extern "C"

namespace {

// IllegalArgumentException for an error code that MPI does not know, which
// MPI's error handler would take (and end the job under the default one).
void throwUnknownCode(JNIEnv *env, jint code) {
  char message[96];
  snprintf(message, sizeof message, "%d is not an error code of MPI (0 to MPI.ERR_LASTCODE, or one added)", code);
  throwJava(env, "java/lang/IllegalArgumentException", message);
}

}  // namespace

extern "C" {

// Publishes the thread levels, the error classes and the other constants of
// the linked MPI library into the static fields of mpi.MPI of the same names
// (THREAD_SINGLE ..., SUCCESS, ERR_BUFFER, ..., ROOT, COMM_TYPE_SHARED,
// MAX_OBJECT_NAME), and the binding's codes WTIME_IS_GLOBAL and DIST_GRAPH.
// No MPI call is made. A missing field is a
// NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_MPI_SetLibraryConstants(JNIEnv *env, jclass cls) {
  const Constant constants[] = {
      {"THREAD_SINGLE", MPI_THREAD_SINGLE}, {"THREAD_FUNNELED", MPI_THREAD_FUNNELED},
      {"THREAD_SERIALIZED", MPI_THREAD_SERIALIZED}, {"THREAD_MULTIPLE", MPI_THREAD_MULTIPLE},
      {"SUCCESS", MPI_SUCCESS}, {"ERR_BUFFER", MPI_ERR_BUFFER}, {"ERR_COUNT", MPI_ERR_COUNT},
      {"ERR_TYPE", MPI_ERR_TYPE}, {"ERR_TAG", MPI_ERR_TAG}, {"ERR_COMM", MPI_ERR_COMM},
      {"ERR_RANK", MPI_ERR_RANK}, {"ERR_REQUEST", MPI_ERR_REQUEST}, {"ERR_ROOT", MPI_ERR_ROOT},
      {"ERR_GROUP", MPI_ERR_GROUP}, {"ERR_OP", MPI_ERR_OP}, {"ERR_TOPOLOGY", MPI_ERR_TOPOLOGY},
      {"ERR_DIMS", MPI_ERR_DIMS}, {"ERR_ARG", MPI_ERR_ARG}, {"ERR_UNKNOWN", MPI_ERR_UNKNOWN},
      {"ERR_TRUNCATE", MPI_ERR_TRUNCATE}, {"ERR_OTHER", MPI_ERR_OTHER}, {"ERR_INTERN", MPI_ERR_INTERN},
      {"ERR_IN_STATUS", MPI_ERR_IN_STATUS}, {"ERR_PENDING", MPI_ERR_PENDING}, {"ERR_LASTCODE", MPI_ERR_LASTCODE},
      // The binding's own codes beside TAG_UB, HOST, IO, CART and GRAPH (mpibind.h).
      {"WTIME_IS_GLOBAL", kKeyWtimeIsGlobal}, {"DIST_GRAPH", kTopoDistGraph},
      {"ROOT", MPI_ROOT}, {"COMM_TYPE_SHARED", MPI_COMM_TYPE_SHARED}, {"MAX_OBJECT_NAME", MPI_MAX_OBJECT_NAME},
  };
  publishConstants(env, cls, constants, sizeof constants / sizeof constants[0]);
}

// Whether MPI runs (started and not ended), as notRunning tells it, without
// raising anything.
JNIEXPORT jboolean JNICALL Java_mpi_MPI_running(JNIEnv *, jclass) {
  return mpiRunning() ? JNI_TRUE : JNI_FALSE;
}

// MPI_Query_thread: the thread level MPI runs at.
JNIEXPORT jint JNICALL Java_mpi_MPI_queryThread(JNIEnv *env, jclass) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  int level = MPI_THREAD_SINGLE;
  mpiFailed(env, MPI_Query_thread(&level), "MPI_Query_thread", "MPI.Query_thread");
  return level;
}

// MPI_Is_thread_main: whether the calling thread started MPI.
JNIEXPORT jboolean JNICALL Java_mpi_MPI_isThreadMain(JNIEnv *env, jclass) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  int flag = 0;
  mpiFailed(env, MPI_Is_thread_main(&flag), "MPI_Is_thread_main", "MPI.Is_thread_main");
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// MPI_Error_string: MPI's text of an error code.
JNIEXPORT jstring JNICALL Java_mpi_MPI_errorString(JNIEnv *env, jclass, jint code) {
  if (!knownErrorCode(code)) {
    throwUnknownCode(env, code);
    return nullptr;  // exception pending
  }
  char text[MPI_MAX_ERROR_STRING] = "";
  int length = 0;
  if (mpiFailed(env, MPI_Error_string(code, text, &length), "MPI_Error_string", "MPI.Error_string")) {
    return nullptr;  // exception pending
  }
  return env->NewStringUTF(text);
}

// MPI_Error_class: the class of an error code.
JNIEXPORT jint JNICALL Java_mpi_MPI_errorClass(JNIEnv *env, jclass, jint code) {
  if (!knownErrorCode(code)) {
    throwUnknownCode(env, code);
    return MPI_ERR_UNKNOWN;  // exception pending
  }
  int errorClass = MPI_ERR_UNKNOWN;
  mpiFailed(env, MPI_Error_class(code, &errorClass), "MPI_Error_class", "MPI.Error_class");
  return errorClass;
}

// ---- Queries that MPI answers at any time, and the null handles ----

// MPI_Get_version: the version of the MPI standard, {major, minor}, into
// version (two elements). MPI answers before MPI_Init and after
// MPI_Finalize too, so no state is checked.
JNIEXPORT void JNICALL Java_mpi_MPI_getVersion(JNIEnv *env, jclass, jintArray version) {
  int major = 0, minor = 0;
  if (mpiFailed(env, MPI_Get_version(&major, &minor), "MPI_Get_version", "MPI.Get_version")) {
    return;  // exception pending
  }
  jint both[2] = {major, minor};
  env->SetIntArrayRegion(version, 0, 2, both);
}

// MPI_Get_library_version: the linked library's own text of its version,
// at any time, as MPI_Get_version.
JNIEXPORT jstring JNICALL Java_mpi_MPI_getLibraryVersion(JNIEnv *env, jclass) {
  char text[MPI_MAX_LIBRARY_VERSION_STRING] = "";
  int length = 0;
  if (mpiFailed(env, MPI_Get_library_version(text, &length), "MPI_Get_library_version",
                "MPI.Get_library_version")) {
    return nullptr;  // exception pending
  }
  text[sizeof text - 1] = '\0';
  return env->NewStringUTF(text);
}

// The null handles that no predefined-object native gives, into handles
// (three elements): MPI_GROUP_NULL, MPI_DATATYPE_NULL, MPI_ERRHANDLER_NULL.
// Constants of the MPI library; no MPI call is made.
JNIEXPORT void JNICALL Java_mpi_MPI_nullHandles(JNIEnv *env, jclass, jlongArray handles) {
  jlong nulls[3] = {handleToLong(MPI_GROUP_NULL), handleToLong(MPI_DATATYPE_NULL),
                    handleToLong(MPI_ERRHANDLER_NULL)};
  env->SetLongArrayRegion(handles, 0, 3, nulls);
}

}  // extern "C"

// Looks up, once, what the natives need beyond the fields of the classes
// (java.nio.Buffer for the buffer services); the library does not load when
// one is missing, and the JVM's error names it.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
  JNIEnv *env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK) {
    return JNI_ERR;
  }
  if (!initServices(env)) {
    return JNI_ERR;  // the JVM's error pending
  }
  bindingVm = vm;
  return JNI_VERSION_1_8;
}
