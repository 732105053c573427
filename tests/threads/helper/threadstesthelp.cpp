// libthreadstesthelp: what the thread tests cannot see from Java.
//
// - Wrappers of the MPI functions that libmpibind calls, through the
//   profiling interface: each counts its call for the calling thread (a
//   thread-local table, so a thread can tell that a refused call made no MPI
//   call, and which thread ran a deferred free) and, on a thread that the
//   test never marked as one of its callers (the JVM's collector, reference
//   handler and cleaner threads), in a process-wide count as well. The
//   library promotes itself to the global symbol scope (interpose) before
//   libmpibind makes its first MPI call, so libmpibind's calls bind to these.
// - The records of non-blocking operations that libmpibind holds.
//
// Threads: the per-thread tables are thread_local, the process-wide count is
// atomic, so the wrappers serve any number of threads at once.
#include <dlfcn.h>
#include <jni.h>
#include <mpi.h>

#include <atomic>
#include <cstring>

#include "mpi_ThreadsTestHelp.h"
#include "testhooks.h"

namespace {

// The wrapped functions, by name; index i of the tables below counts calls of names[i].
const char *const names[] = {
    "MPI_Send", "MPI_Ssend", "MPI_Bsend", "MPI_Recv", "MPI_Isend", "MPI_Irecv", "MPI_Sendrecv",
    "MPI_Probe", "MPI_Iprobe", "MPI_Wait", "MPI_Test", "MPI_Waitall", "MPI_Waitany", "MPI_Testany",
    "MPI_Testall", "MPI_Waitsome", "MPI_Testsome", "MPI_Cancel", "MPI_Barrier", "MPI_Bcast",
    "MPI_Allreduce", "MPI_Comm_size", "MPI_Comm_rank", "MPI_Comm_dup", "MPI_Comm_split", "MPI_Comm_group",
    "MPI_Comm_free", "MPI_Group_free", "MPI_Type_contiguous", "MPI_Type_vector", "MPI_Type_commit",
    "MPI_Type_free", "MPI_Type_size", "MPI_Get_count", "MPI_Wtime", "MPI_Initialized", "MPI_Finalized",
    "MPI_Buffer_attach", "MPI_Buffer_detach",
};
enum Fn {
  kSend, kSsend, kBsend, kRecv, kIsend, kIrecv, kSendrecv, kProbe, kIprobe, kWait, kTest, kWaitall,
  kWaitany, kTestany, kTestall, kWaitsome, kTestsome, kCancel, kBarrier, kBcast, kAllreduce, kCommSize,
  kCommRank, kCommDup, kCommSplit, kCommGroup, kCommFree, kGroupFree, kTypeContiguous, kTypeVector,
  kTypeCommit, kTypeFree, kTypeSize, kGetCount, kWtime, kInitialized, kFinalized, kBufferAttach,
  kBufferDetach, kFunctions
};
static_assert(sizeof names / sizeof names[0] == kFunctions, "one name per wrapped function");

// Calls of the calling thread, by function; whether the test marked it.
thread_local long threadCalls[kFunctions];
thread_local bool marked = false;
// Calls on threads the test never marked.
std::atomic<long> unmarkedCalls{0};

inline void bump(Fn f) {
  threadCalls[f]++;
  if (!marked) {
    unmarkedCalls.fetch_add(1, std::memory_order_relaxed);
  }
}

int indexOf(const char *name) {
  for (int i = 0; i < kFunctions; i++) {
    if (strcmp(names[i], name) == 0) return i;
  }
  return -1;
}

}  // namespace

extern "C" {

int MPI_Send(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c) {
  bump(kSend);
  return PMPI_Send(b, n, t, d, tag, c);
}
int MPI_Ssend(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c) {
  bump(kSsend);
  return PMPI_Ssend(b, n, t, d, tag, c);
}
int MPI_Bsend(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c) {
  bump(kBsend);
  return PMPI_Bsend(b, n, t, d, tag, c);
}
int MPI_Recv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Status *st) {
  bump(kRecv);
  return PMPI_Recv(b, n, t, s, tag, c, st);
}
int MPI_Isend(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c, MPI_Request *r) {
  bump(kIsend);
  return PMPI_Isend(b, n, t, d, tag, c, r);
}
int MPI_Irecv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Request *r) {
  bump(kIrecv);
  return PMPI_Irecv(b, n, t, s, tag, c, r);
}
int MPI_Sendrecv(const void *sb, int sn, MPI_Datatype st, int d, int stag, void *rb, int rn, MPI_Datatype rt,
                 int s, int rtag, MPI_Comm c, MPI_Status *status) {
  bump(kSendrecv);
  return PMPI_Sendrecv(sb, sn, st, d, stag, rb, rn, rt, s, rtag, c, status);
}
int MPI_Probe(int s, int tag, MPI_Comm c, MPI_Status *st) {
  bump(kProbe);
  return PMPI_Probe(s, tag, c, st);
}
int MPI_Iprobe(int s, int tag, MPI_Comm c, int *flag, MPI_Status *st) {
  bump(kIprobe);
  return PMPI_Iprobe(s, tag, c, flag, st);
}
int MPI_Wait(MPI_Request *r, MPI_Status *st) {
  bump(kWait);
  return PMPI_Wait(r, st);
}
int MPI_Test(MPI_Request *r, int *flag, MPI_Status *st) {
  bump(kTest);
  return PMPI_Test(r, flag, st);
}
int MPI_Waitall(int n, MPI_Request r[], MPI_Status st[]) {
  bump(kWaitall);
  return PMPI_Waitall(n, r, st);
}
int MPI_Waitany(int n, MPI_Request r[], int *index, MPI_Status *st) {
  bump(kWaitany);
  return PMPI_Waitany(n, r, index, st);
}
int MPI_Testany(int n, MPI_Request r[], int *index, int *flag, MPI_Status *st) {
  bump(kTestany);
  return PMPI_Testany(n, r, index, flag, st);
}
int MPI_Testall(int n, MPI_Request r[], int *flag, MPI_Status st[]) {
  bump(kTestall);
  return PMPI_Testall(n, r, flag, st);
}
int MPI_Waitsome(int n, MPI_Request r[], int *out, int idx[], MPI_Status st[]) {
  bump(kWaitsome);
  return PMPI_Waitsome(n, r, out, idx, st);
}
int MPI_Testsome(int n, MPI_Request r[], int *out, int idx[], MPI_Status st[]) {
  bump(kTestsome);
  return PMPI_Testsome(n, r, out, idx, st);
}
int MPI_Cancel(MPI_Request *r) {
  bump(kCancel);
  return PMPI_Cancel(r);
}
int MPI_Barrier(MPI_Comm c) {
  bump(kBarrier);
  return PMPI_Barrier(c);
}
int MPI_Bcast(void *b, int n, MPI_Datatype t, int root, MPI_Comm c) {
  bump(kBcast);
  return PMPI_Bcast(b, n, t, root, c);
}
int MPI_Allreduce(const void *sb, void *rb, int n, MPI_Datatype t, MPI_Op op, MPI_Comm c) {
  bump(kAllreduce);
  return PMPI_Allreduce(sb, rb, n, t, op, c);
}
int MPI_Comm_size(MPI_Comm c, int *size) {
  bump(kCommSize);
  return PMPI_Comm_size(c, size);
}
int MPI_Comm_rank(MPI_Comm c, int *rank) {
  bump(kCommRank);
  return PMPI_Comm_rank(c, rank);
}
int MPI_Comm_dup(MPI_Comm c, MPI_Comm *out) {
  bump(kCommDup);
  return PMPI_Comm_dup(c, out);
}
int MPI_Comm_split(MPI_Comm c, int color, int key, MPI_Comm *out) {
  bump(kCommSplit);
  return PMPI_Comm_split(c, color, key, out);
}
int MPI_Comm_group(MPI_Comm c, MPI_Group *g) {
  bump(kCommGroup);
  return PMPI_Comm_group(c, g);
}
int MPI_Comm_free(MPI_Comm *c) {
  bump(kCommFree);
  return PMPI_Comm_free(c);
}
int MPI_Group_free(MPI_Group *g) {
  bump(kGroupFree);
  return PMPI_Group_free(g);
}
int MPI_Type_contiguous(int n, MPI_Datatype old, MPI_Datatype *t) {
  bump(kTypeContiguous);
  return PMPI_Type_contiguous(n, old, t);
}
int MPI_Type_vector(int n, int bl, int stride, MPI_Datatype old, MPI_Datatype *t) {
  bump(kTypeVector);
  return PMPI_Type_vector(n, bl, stride, old, t);
}
int MPI_Type_commit(MPI_Datatype *t) {
  bump(kTypeCommit);
  return PMPI_Type_commit(t);
}
int MPI_Type_free(MPI_Datatype *t) {
  bump(kTypeFree);
  return PMPI_Type_free(t);
}
int MPI_Type_size(MPI_Datatype t, int *size) {
  bump(kTypeSize);
  return PMPI_Type_size(t, size);
}
int MPI_Get_count(const MPI_Status *st, MPI_Datatype t, int *count) {
  bump(kGetCount);
  return PMPI_Get_count(st, t, count);
}
double MPI_Wtime(void) {
  bump(kWtime);
  return PMPI_Wtime();
}
int MPI_Initialized(int *flag) {
  bump(kInitialized);
  return PMPI_Initialized(flag);
}
int MPI_Finalized(int *flag) {
  bump(kFinalized);
  return PMPI_Finalized(flag);
}
int MPI_Buffer_attach(void *b, int size) {
  bump(kBufferAttach);
  return PMPI_Buffer_attach(b, size);
}
int MPI_Buffer_detach(void *b, int *size) {
  bump(kBufferDetach);
  return PMPI_Buffer_detach(b, size);
}

// Starts the count of libmpibind's records as the library loads, before MPI
// starts and any record exists.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *, void *) {
  mpibind_test_count_records();
  return JNI_VERSION_1_8;
}

// Puts this library into the global symbol scope, so that libmpibind's MPI
// calls, bound at their first call, reach the wrappers above. Returns whether
// that worked.
JNIEXPORT jboolean JNICALL Java_mpi_ThreadsTestHelp_interpose(JNIEnv *, jclass) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&indexOf), &info) == 0) {
    return JNI_FALSE;
  }
  void *self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  return self != nullptr ? JNI_TRUE : JNI_FALSE;
}

// Marks the calling thread as one of the test's callers of the binding.
JNIEXPORT void JNICALL Java_mpi_ThreadsTestHelp_markCaller(JNIEnv *, jclass) {
  marked = true;
}

// Wrapped MPI calls the calling thread has made so far.
JNIEXPORT jlong JNICALL Java_mpi_ThreadsTestHelp_callsHere(JNIEnv *, jclass) {
  long total = 0;
  for (long n : threadCalls) total += n;
  return total;
}

// Calls of the wrapped function name that the calling thread has made; -1
// for a name not wrapped.
JNIEXPORT jlong JNICALL Java_mpi_ThreadsTestHelp_callsHereOf(JNIEnv *env, jclass, jstring name) {
  const char *chars = env->GetStringUTFChars(name, nullptr);
  if (chars == nullptr) {
    return -1;  // OutOfMemoryError pending
  }
  int i = indexOf(chars);
  env->ReleaseStringUTFChars(name, chars);
  return i < 0 ? -1 : threadCalls[i];
}

// Wrapped MPI calls made on threads that the test never marked.
JNIEXPORT jlong JNICALL Java_mpi_ThreadsTestHelp_unmarkedCalls(JNIEnv *, jclass) {
  return unmarkedCalls.load();
}

// The records of non-blocking operations that libmpibind holds now.
JNIEXPORT jint JNICALL Java_mpi_ThreadsTestHelp_recordsAlive(JNIEnv *, jclass) {
  return mpibind_test_records_alive();
}

}  // extern "C"
