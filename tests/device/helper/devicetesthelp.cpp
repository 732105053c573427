// Test-only natives of tavrel.Probe: what the device tests cannot see from
// Java. The NativeBuffer record and its block, the handle values of the MPI
// library, plain MPI sends and receives of raw bytes on MPI_COMM_WORLD (to
// check frames on the wire and to play a host of the other byte order), and
// a hook on the calling thread's JNI function table that tracks which byte
// arrays are pinned through Get/ReleaseByteArrayElements and can make a pin
// of a byte or int array, or a NewObject, fail as if memory had run out.
#include "tavrel_Probe.h"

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
// which GetByteArrayElements and ReleaseByteArrayElements keep count, and
// GetByteArrayElements, GetIntArrayElements and NewObjectV (what the C++
// NewObject calls) can be told to fail; everything else goes to the
// original functions.
JNINativeInterface_ hooked;
const JNINativeInterface_ *original = nullptr;

struct Pin {
  jweak array;      // the pinned array (weak: the test does not keep it alive)
  jbyte *elements;  // what GetByteArrayElements returned
};
std::vector<Pin> pins;
int abortReleases = 0;
bool refuseNext = false;
bool refuseNextInts = false;
int newObjectsToPass = -1;  // NewObject calls that succeed before one fails; -1: none fails

// Fails the way a JNI allocation does: OutOfMemoryError pending, null result.
void refuse(JNIEnv *env, const char *what) {
  jclass cls = original->FindClass(env, "java/lang/OutOfMemoryError");
  original->ThrowNew(env, cls, what);
}

jbyte *JNICALL countingGet(JNIEnv *env, jbyteArray array, jboolean *isCopy) {
  if (refuseNext) {
    refuseNext = false;
    refuse(env, "pin refused by the test");
    return nullptr;
  }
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
  if (refuseNextInts) {
    refuseNextInts = false;
    refuse(env, "int pin refused by the test");
    return nullptr;
  }
  return original->GetIntArrayElements(env, array, isCopy);
}

jobject JNICALL refusingNewObjectV(JNIEnv *env, jclass cls, jmethodID constructor, va_list args) {
  if (newObjectsToPass == 0) {
    newObjectsToPass = -1;
    refuse(env, "object refused by the test");
    return nullptr;
  }
  if (newObjectsToPass > 0) newObjectsToPass--;
  return original->NewObjectV(env, cls, constructor, args);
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

JNIEXPORT void JNICALL Java_tavrel_Probe_refuseNextPin(JNIEnv *, jclass) { refuseNext = true; }

JNIEXPORT void JNICALL Java_tavrel_Probe_refuseNextIntPin(JNIEnv *, jclass) { refuseNextInts = true; }

JNIEXPORT void JNICALL Java_tavrel_Probe_refuseNewObject(JNIEnv *, jclass, jint pass) { newObjectsToPass = pass; }

JNIEXPORT jint JNICALL Java_tavrel_Probe_newObjectsToPass(JNIEnv *, jclass) { return newObjectsToPass; }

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
