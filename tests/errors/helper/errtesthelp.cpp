// Test-only natives of the error tests: what a JVM cannot see.
//
// - A count of every MPI call that libmpibind makes: for each MPI function it
//   calls (the list is generated from its imports at build time, so a new
//   call is counted without an edit here), a wrapper that counts and jumps on
//   to the PMPI_ function with the caller's arguments untouched. The library
//   promotes itself to the global symbol scope (interpose) before libmpibind
//   makes an MPI call, so libmpibind's calls bind to the wrappers.
// - MPI_Waitall that, when armed, behaves as an MPI that returns at the first
//   error: it completes the first requests one by one and leaves the others
//   pending, with MPI_ERR_PENDING in their statuses and MPI_ERR_IN_STATUS as
//   its result (Open MPI's own Waitall always completes every request).
// - The native records, loans and scratch memory of libmpibind, to show
//   that a failed call leaves none behind.
#include <dlfcn.h>
#include <jni.h>
#include <mpi.h>

#include <cstring>

#include "mpi_ErrTestHelp.h"
#include "mpi_imports.h"
#include "testhooks.h"

// One counter per wrapped function, named count_<function>; hidden, so that
// the wrappers reach them pc-relative.
#define DECLARE_COUNT(name) __attribute__((visibility("hidden"))) long count_##name;
extern "C" {
MPIBIND_IMPORTS(DECLARE_COUNT)
__attribute__((visibility("hidden"))) long count_MPI_Waitall;
}

// The wrappers: increment the counter (which touches no argument register)
// and jump to the PMPI_ function, which returns to the caller.
#define WRAPPER(name)                                  \
  asm(".text\n"                                        \
      ".globl " #name "\n"                             \
      ".type " #name ", @function\n" #name ":\n"       \
      "  lock incq count_" #name "(%rip)\n"            \
      "  jmp P" #name "@PLT\n"                         \
      ".size " #name ", .-" #name "\n");
MPIBIND_IMPORTS(WRAPPER)

namespace {

struct Counted {
  const char *name;
  long *count;
};

#define ENTRY(name) {#name, &count_##name},
const Counted counted[] = {MPIBIND_IMPORTS(ENTRY){"MPI_Waitall", &count_MPI_Waitall}};
constexpr int kCounted = sizeof(counted) / sizeof(counted[0]);

// MPI_Waitall completes only its first pendingAfter requests when that is
// 0 or more (then is disarmed).
int pendingAfter = -1;

}  // namespace

extern "C" {

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  __atomic_add_fetch(&count_MPI_Waitall, 1, __ATOMIC_RELAXED);
  int k = pendingAfter;
  if (k < 0 || k >= count) {
    return PMPI_Waitall(count, requests, statuses);
  }
  pendingAfter = -1;
  for (int i = 0; i < k; i++) {
    MPI_Status st;
    int rc = PMPI_Wait(&requests[i], &st);
    st.MPI_ERROR = rc;
    statuses[i] = st;
  }
  for (int i = k; i < count; i++) {
    statuses[i].MPI_ERROR = MPI_ERR_PENDING;
  }
  return MPI_ERR_IN_STATUS;
}

// Puts the wrappers in front of libmpibind's MPI calls (see the top).
JNIEXPORT jboolean JNICALL Java_mpi_ErrTestHelp_interpose(JNIEnv *, jclass) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&pendingAfter), &info) == 0) {
    return JNI_FALSE;
  }
  void *self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  return self != nullptr ? JNI_TRUE : JNI_FALSE;
}

// The names of the wrapped functions, in the order of counts.
JNIEXPORT jobjectArray JNICALL Java_mpi_ErrTestHelp_names(JNIEnv *env, jclass) {
  jclass string = env->FindClass("java/lang/String");
  if (string == nullptr) return nullptr;  // exception pending
  jobjectArray names = env->NewObjectArray(kCounted, string, nullptr);
  for (int i = 0; names != nullptr && i < kCounted; i++) {
    jstring name = env->NewStringUTF(counted[i].name);
    if (name == nullptr) return nullptr;  // OutOfMemoryError pending
    env->SetObjectArrayElement(names, i, name);
    env->DeleteLocalRef(name);
  }
  return names;
}

// The calls of each wrapped function so far, in the order of names.
JNIEXPORT jlongArray JNICALL Java_mpi_ErrTestHelp_counts(JNIEnv *env, jclass) {
  jlong now[kCounted];
  for (int i = 0; i < kCounted; i++) {
    now[i] = __atomic_load_n(counted[i].count, __ATOMIC_RELAXED);
  }
  jlongArray counts = env->NewLongArray(kCounted);
  if (counts != nullptr) {
    env->SetLongArrayRegion(counts, 0, kCounted, now);
  }
  return counts;
}

// Arms MPI_Waitall to complete only its first k requests, once.
JNIEXPORT void JNICALL Java_mpi_ErrTestHelp_leavePendingAfter(JNIEnv *, jclass, jint k) {
  pendingAfter = k;
}

// Starts the count of libmpibind's records as the library loads (before MPI
// starts: no record exists yet), so that recordsAlive counts them all.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  mpibind_test_count_records();
  return JNI_VERSION_1_8;
}

// The native records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_ErrTestHelp_recordsAlive(JNIEnv *, jclass) {
  return mpibind_test_records_alive();
}

// The calling thread's loans of the buffer services now out (0 between calls).
JNIEXPORT jint JNICALL Java_mpi_ErrTestHelp_loansOut(JNIEnv *, jclass) {
  return mpibind_test_loans_out();
}

// Bytes of scratch memory that the buffer services keep for the calling thread.
JNIEXPORT jlong JNICALL Java_mpi_ErrTestHelp_scratchBytes(JNIEnv *, jclass) {
  return static_cast<jlong>(mpibind_test_scratch_bytes());
}

}  // extern "C"
