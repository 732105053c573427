// Test-only natives of tavrel.Probe: what the device tests cannot see from
// Java. The NativeBuffer record and its block, the handle values of the MPI
// library, plain MPI sends and receives of raw bytes on MPI_COMM_WORLD (to
// check frames on the wire and to play a host of the other byte order), and
// a hook on the calling thread's JNI function table that tracks which byte
// arrays are pinned through Get/ReleaseByteArrayElements and can make the
// JNI functions that allocate (pins, new objects, arrays, strings, global
// references) fail as if memory had run out.
#include "tavrel_Probe.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tavrel.h"

namespace {

NativeBuffer *record(JNIEnv *env, jobject buffer) { return bufferOf(env, buffer); }

// The hook. The calling thread's JNIEnv gets a copy of its function table in
// which GetByteArrayElements and ReleaseByteArrayElements keep count, and the
// functions of the Refusable table can be told to fail, after a number of
// libtavrel's calls that pass; everything else goes to the original functions.
JNINativeInterface_ hooked;
const JNINativeInterface_ *original = nullptr;

struct Pin {
  jweak array;      // the pinned array (weak: the test does not keep it alive)
  jbyte *elements;  // what GetByteArrayElements returned
};
std::vector<Pin> pins;
int abortReleases = 0;

// The functions that can fail, in the order of Probe's constants, with the
// message of the OutOfMemoryError that a refusal raises. NewGlobalRef fails
// as the JVM's does when it runs out of room: null, and no exception.
enum Refusable { kBytePin, kIntPin, kNewObject, kNewByteArray, kStringChars, kNewString, kGlobalRef, kRefusables };
const char *const kRefusal[kRefusables] = {
  "pin refused by the test",    "int pin refused by the test",   "object refused by the test",
  "array refused by the test",  "chars refused by the test",     "string refused by the test",
  nullptr,
};
int toPass[kRefusables] = {-1, -1, -1, -1, -1, -1, -1};  // calls that pass before one fails; -1: none fails

// Whether the code at address belongs to libtavrel. Only the device's own
// calls are counted and refused, never those that other native code makes
// on this thread (the JDK links a native method at its first call by looking
// up its name with GetStringUTFChars, say; this library makes arrays too).
bool inDevice(void *address) {
  static void *deviceBase = nullptr;
  Dl_info info;
  if (deviceBase == nullptr && dladdr(&tavrel_encoding, &info) != 0) deviceBase = info.dli_fbase;
  return dladdr(address, &info) != 0 && info.dli_fbase == deviceBase;
}

// Whether this call of what, made from code at caller, must fail; if so
// raises its OutOfMemoryError (none for NewGlobalRef) and makes the function
// pass again afterwards.
bool refused(JNIEnv *env, Refusable what, void *caller) {
  if (toPass[what] < 0 || !inDevice(caller)) return false;
  if (toPass[what] > 0) {
    toPass[what]--;
    return false;
  }
  toPass[what] = -1;
  if (kRefusal[what] != nullptr) {
    jclass cls = original->FindClass(env, "java/lang/OutOfMemoryError");
    original->ThrowNew(env, cls, kRefusal[what]);
  }
  return true;
}

jbyte *JNICALL countingGet(JNIEnv *env, jbyteArray array, jboolean *isCopy) {
  if (refused(env, kBytePin, __builtin_return_address(0))) return nullptr;
  jbyte *elements = original->GetByteArrayElements(env, array, isCopy);
  if (elements != nullptr) pins.push_back({original->NewWeakGlobalRef(env, array), elements});
  return elements;
}

void JNICALL countingRelease(JNIEnv *env, jbyteArray array, jbyte *elements, jint mode) {
  if (mode != JNI_COMMIT) {
    for (size_t i = 0; i < pins.size(); i++) {
      if (pins[i].elements != elements) continue;
      original->DeleteWeakGlobalRef(env, pins[i].array);
      pins.erase(pins.begin() + static_cast<long>(i));
      break;
    }
  }
  if (mode == JNI_ABORT) abortReleases++;
  original->ReleaseByteArrayElements(env, array, elements, mode);
}

jint *JNICALL refusingGetInts(JNIEnv *env, jintArray array, jboolean *isCopy) {
  if (refused(env, kIntPin, __builtin_return_address(0))) return nullptr;
  return original->GetIntArrayElements(env, array, isCopy);
}

jobject JNICALL refusingNewObjectV(JNIEnv *env, jclass cls, jmethodID constructor, va_list args) {
  if (refused(env, kNewObject, __builtin_return_address(0))) return nullptr;
  return original->NewObjectV(env, cls, constructor, args);
}

jbyteArray JNICALL refusingNewByteArray(JNIEnv *env, jsize length) {
  if (refused(env, kNewByteArray, __builtin_return_address(0))) return nullptr;
  return original->NewByteArray(env, length);
}

const char *JNICALL refusingStringChars(JNIEnv *env, jstring string, jboolean *isCopy) {
  if (refused(env, kStringChars, __builtin_return_address(0))) return nullptr;
  return original->GetStringUTFChars(env, string, isCopy);
}

jstring JNICALL refusingNewString(JNIEnv *env, const char *chars) {
  if (refused(env, kNewString, __builtin_return_address(0))) return nullptr;
  return original->NewStringUTF(env, chars);
}

jobject JNICALL refusingGlobalRef(JNIEnv *env, jobject obj) {
  if (refused(env, kGlobalRef, __builtin_return_address(0))) return nullptr;
  return original->NewGlobalRef(env, obj);
}

}  // namespace

JNIEXPORT jlong JNICALL Java_tavrel_Probe_commWorld(JNIEnv *, jclass) { return toJlong(MPI_COMM_WORLD); }
JNIEXPORT jlong JNICALL Java_tavrel_Probe_commNull(JNIEnv *, jclass) { return toJlong(MPI_COMM_NULL); }
JNIEXPORT jlong JNICALL Java_tavrel_Probe_requestNull(JNIEnv *, jclass) { return toJlong(MPI_REQUEST_NULL); }
JNIEXPORT jint JNICALL Java_tavrel_Probe_anySource(JNIEnv *, jclass) { return MPI_ANY_SOURCE; }
JNIEXPORT jint JNICALL Java_tavrel_Probe_procNull(JNIEnv *, jclass) { return MPI_PROC_NULL; }
JNIEXPORT jint JNICALL Java_tavrel_Probe_anyTag(JNIEnv *, jclass) { return MPI_ANY_TAG; }
JNIEXPORT jint JNICALL Java_tavrel_Probe_undefined(JNIEnv *, jclass) { return MPI_UNDEFINED; }
JNIEXPORT jint JNICALL Java_tavrel_Probe_encoding(JNIEnv *, jclass) { return tavrel_encoding; }

JNIEXPORT jint JNICALL Java_tavrel_Probe_worldRank(JNIEnv *, jclass) {
  int rank;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

JNIEXPORT void JNICALL Java_tavrel_Probe_barrier(JNIEnv *, jclass) { MPI_Barrier(MPI_COMM_WORLD); }

// {initialCapacity, capacity, staticSize, readOffset}
JNIEXPORT jintArray JNICALL Java_tavrel_Probe_record(JNIEnv *env, jclass, jobject buffer) {
  NativeBuffer *nb = record(env, buffer);
  jint fields[4] = {nb->initialCapacity, nb->capacity, nb->staticSize, nb->readOffset};
  jintArray out = env->NewIntArray(4);
  env->SetIntArrayRegion(out, 0, 4, fields);
  return out;
}

JNIEXPORT jlong JNICALL Java_tavrel_Probe_blockAddress(JNIEnv *env, jclass, jobject buffer) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(record(env, buffer)->data));
}

// length bytes of the block from offset (the caller stays inside capacity + 16).
JNIEXPORT jbyteArray JNICALL Java_tavrel_Probe_block(JNIEnv *env, jclass, jobject buffer, jint offset, jint length) {
  NativeBuffer *nb = record(env, buffer);
  jbyteArray out = env->NewByteArray(length);
  env->SetByteArrayRegion(out, 0, length, reinterpret_cast<jbyte *>(nb->data + offset));
  return out;
}

// Sets every byte of the block but byte 0 to value.
JNIEXPORT void JNICALL Java_tavrel_Probe_fill(JNIEnv *env, jclass, jobject buffer, jbyte value) {
  NativeBuffer *nb = record(env, buffer);
  std::memset(nb->data + 1, value, static_cast<size_t>(nb->capacity) + 15);
}

// Writes bytes into the block at offset.
JNIEXPORT void JNICALL Java_tavrel_Probe_poke(JNIEnv *env, jclass, jobject buffer, jint offset, jbyteArray bytes) {
  NativeBuffer *nb = record(env, buffer);
  env->GetByteArrayRegion(bytes, 0, env->GetArrayLength(bytes), reinterpret_cast<jbyte *>(nb->data + offset));
}

JNIEXPORT void JNICALL Java_tavrel_Probe_rawSend(JNIEnv *env, jclass, jbyteArray bytes, jint dest, jint tag) {
  jsize n = env->GetArrayLength(bytes);
  std::vector<jbyte> copy(static_cast<size_t>(n) + 1);
  env->GetByteArrayRegion(bytes, 0, n, copy.data());
  MPI_Send(copy.data(), n, MPI_BYTE, dest, tag, MPI_COMM_WORLD);
}

// Receives one message whole, whatever its size.
JNIEXPORT jbyteArray JNICALL Java_tavrel_Probe_rawRecv(JNIEnv *env, jclass, jint source, jint tag) {
  MPI_Status status;
  MPI_Probe(source, tag, MPI_COMM_WORLD, &status);
  int n;
  MPI_Get_count(&status, MPI_BYTE, &n);
  std::vector<jbyte> copy(static_cast<size_t>(n) + 1);
  MPI_Recv(copy.data(), n, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  jbyteArray out = env->NewByteArray(n);
  env->SetByteArrayRegion(out, 0, n, copy.data());
  return out;
}

JNIEXPORT void JNICALL Java_tavrel_Probe_hookJni(JNIEnv *env, jclass) {
  if (original != nullptr) return;
  original = env->functions;
  hooked = *original;
  hooked.GetByteArrayElements = countingGet;
  hooked.ReleaseByteArrayElements = countingRelease;
  hooked.GetIntArrayElements = refusingGetInts;
  hooked.NewObjectV = refusingNewObjectV;
  hooked.NewByteArray = refusingNewByteArray;
  hooked.GetStringUTFChars = refusingStringChars;
  hooked.NewStringUTF = refusingNewString;
  hooked.NewGlobalRef = refusingGlobalRef;
  env->functions = &hooked;
}

JNIEXPORT void JNICALL Java_tavrel_Probe_unhookJni(JNIEnv *env, jclass) {
  if (original == nullptr) return;
  env->functions = original;
  original = nullptr;
}

JNIEXPORT jint JNICALL Java_tavrel_Probe_pinsHeld(JNIEnv *, jclass) { return static_cast<jint>(pins.size()); }

JNIEXPORT jint JNICALL Java_tavrel_Probe_abortReleases(JNIEnv *, jclass) { return abortReleases; }

JNIEXPORT jboolean JNICALL Java_tavrel_Probe_isPinned(JNIEnv *env, jclass, jbyteArray array) {
  for (const Pin &p : pins) {
    if (env->IsSameObject(p.array, array)) return JNI_TRUE;
  }
  return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_tavrel_Probe_refuse(JNIEnv *, jclass, jint what, jint pass) { toPass[what] = pass; }

JNIEXPORT jint JNICALL Java_tavrel_Probe_toPass(JNIEnv *, jclass, jint what) { return toPass[what]; }

JNIEXPORT jboolean JNICALL Java_tavrel_Probe_mpiInitialized(JNIEnv *, jclass) {
  int started = 0;
  MPI_Initialized(&started);
  return started ? JNI_TRUE : JNI_FALSE;
}

// Lets this process map only `more` bytes beyond what it maps now (0: lift
// the limit again), so that a large allocation fails.
JNIEXPORT void JNICALL Java_tavrel_Probe_limitMemory(JNIEnv *, jclass, jlong more) {
  struct rlimit lim;
  getrlimit(RLIMIT_AS, &lim);
  if (more == 0) {
    lim.rlim_cur = lim.rlim_max;
  } else {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    lim.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + static_cast<rlim_t>(more);
  }
  setrlimit(RLIMIT_AS, &lim);
}

// Whether Comm.init has cached its IDs (the first of them, WORLD, is set).
JNIEXPORT jboolean JNICALL Java_tavrel_Probe_commInitRan(JNIEnv *, jclass) {
  return tavrel_worldID != nullptr ? JNI_TRUE : JNI_FALSE;
}
