// Natives of mpi.Request: waiting for, testing, cancelling and freeing
// requests of every kind, one at a time or in sets, and asking for a
// request's status. A record of 0 stands for MPI's null request. Completing
// a record stores its receive sides into their Java arrays and frees it, or
// keeps a persistent one, inactive, for its next start (p2p.cpp).
//
// The Java methods drain the free list before they call these natives, so
// the natives do not call clearFreeList (see Comm.java).
#include "mpi_Request.h"

#include <cstdlib>

#include "p2p.h"
#include "user_ops.h"

namespace {

// An array of n trivial values, inside the object for the small sets that
// programs wait on (a send and a receive), on the heap beyond that.
template <typename T, jsize kInside = 16>
class SmallArray {
 public:
  SmallArray() = default;
  SmallArray(const SmallArray &) = delete;
  SmallArray &operator=(const SmallArray &) = delete;
  ~SmallArray() {
    if (data_ != inside_) free(data_);
  }
  // Room for n values; false when memory runs out.
  bool resize(size_t n) {
    if (n > static_cast<size_t>(kInside)) {
      data_ = static_cast<T *>(nativeMalloc(n * sizeof(T)));
    }
    return data_ != nullptr;
  }
  T *data() { return data_; }
  T &operator[](jsize i) { return data_[i]; }
  const T &operator[](jsize i) const { return data_[i]; }

 private:
  T inside_[kInside];
  T *data_ = inside_;
};

// The records of a Java long[] and their MPI requests, for the set calls;
// for the calls that fill an array of statuses (Waitall, Testall, Waitsome,
// Testsome), also the native blocks of the statuses the Java side passes and
// the fields it sets in them (kStatusFields each), so that the statuses of a
// whole set cost no JNI call each.
struct RequestSet {
  jsize n = 0;
  SmallArray<jlong> records;
  SmallArray<MPI_Request> requests;
  SmallArray<MPI_Status> statuses;
  SmallArray<int> indices;
  SmallArray<int> errors;
  SmallArray<jlong> blocks;
  SmallArray<jint, 16 * kStatusFields> fields;

  // Reads the records, and the statuses' blocks when blockArray is not null;
  // false with an OutOfMemoryError pending (nothing waited for) when a large
  // set finds no memory. Every allocation of the call is made here, before
  // MPI completes anything, so that memory running out can never lose a
  // completed request.
  bool load(JNIEnv *env, jlongArray array, jlongArray blockArray = nullptr) {
    n = env->GetArrayLength(array);
    size_t outs = blockArray != nullptr ? static_cast<size_t>(n) : 0;
    if (!records.resize(n) || !requests.resize(n) || !statuses.resize(n) || !indices.resize(n) ||
        !errors.resize(n) || !blocks.resize(outs) || !fields.resize(outs * kStatusFields)) {
      throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the set of requests");
      return false;
    }
    env->GetLongArrayRegion(array, 0, n, records.data());
    if (blockArray != nullptr) {
      env->GetLongArrayRegion(blockArray, 0, n, blocks.data());
    }
    for (jsize i = 0; i < n; i++) {
      Pending *p = toPending(records[i]);
      requests[i] = p != nullptr ? p->request : MPI_REQUEST_NULL;
      statuses[i] = emptyStatus();
      indices[i] = 0;
    }
    return true;
  }

  // An exception that a completion raised (a receive that could not store
  // its data: no memory to lend its array), held aside until the records are
  // written back (local reference; null for none).
  jthrowable held = nullptr;

  // Finishes record i, which MPI completed with st and error; it becomes 0,
  // unless it is persistent (the request keeps it, inactive). A request
  // that MPI left pending (MPI_ERR_PENDING, beside another's error) keeps
  // its record: it may be completed later. Should the completion raise an
  // exception, it is held, so that the set's other records are finished
  // (their data stored) and the records written back before it is raised.
  void finish(JNIEnv *env, jsize i, const MPI_Status &st, int error) {
    Pending *p = toPending(records[i]);
    if (p == nullptr || error == MPI_ERR_PENDING) {
      return;
    }
    p->request = requests[i];
    if (!finishPending(env, p, st, error)) {
      records[i] = 0;
    }
    if (env->ExceptionCheck()) {
      hold(env);
    }
  }

  // Takes the pending exception aside (the first one raised is kept).
  void hold(JNIEnv *env) {
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    if (held == nullptr) {
      held = thrown;
    } else {
      env->DeleteLocalRef(thrown);
    }
  }

  // Writes the records back: completed ones are 0 now. Done before any
  // exception is raised, so that the Java requests always learn which
  // records are gone.
  void storeRecords(JNIEnv *env, jlongArray array) {
    env->SetLongArrayRegion(array, 0, n, records.data());
  }

  // Writes the statuses of the count completed requests, the j-th that of
  // request where[j], into the Java side's blocks and its fields array out
  // (one JNI call for all of them).
  void storeStatuses(JNIEnv *env, jintArray out, jsize count, const int *where) {
    for (jsize j = 0; j < count; j++) {
      statusInto(longToHandle<MPI_Status *>(blocks[j]), &fields[static_cast<size_t>(j) * kStatusFields],
                 statuses[j], where[j], errors[j]);
    }
    env->SetIntArrayRegion(out, 0, count * kStatusFields, fields.data());
  }

  // Raises again the exception that a completion raised, once everything is
  // written back.
  void raiseHeld(JNIEnv *env) {
    if (held != nullptr) {
      env->Throw(held);
      env->DeleteLocalRef(held);
      held = nullptr;
    }
  }
};

// The error of request i of a set completed by a call that returned rc.
inline int setError(int rc, const MPI_Status &st) {
  return rc == MPI_ERR_IN_STATUS ? st.MPI_ERROR : rc;
}

// Completes a set whose requests all completed (Waitall, and Testall when
// its flag is set): every record is finished and every status written; then
// MPI's result rc is reported (MPI_ERR_IN_STATUS: each status's error says
// which request failed).
void finishAll(JNIEnv *env, RequestSet &set, int rc, jlongArray records, jintArray out, const char *call,
               const char *javaCall) {
  for (jsize i = 0; i < set.n; i++) {
    set.indices[i] = i;
    set.errors[i] = setError(rc, set.statuses[i]);
    set.finish(env, i, set.statuses[i], set.errors[i]);
  }
  set.storeRecords(env, records);
  set.storeStatuses(env, out, set.n, set.indices.data());
  set.raiseHeld(env);
  raiseUserOpFailure(env);  // a user operation a reduction ran while MPI progressed
  mpiFailed(env, rc, call, javaCall);
}

// Completes the outcount requests that MPI_Waitsome or MPI_Testsome named;
// returns how many statuses were written, then reports MPI's result.
jint finishSome(JNIEnv *env, RequestSet &set, int rc, int outcount, jlongArray records, jintArray out,
                const char *call, const char *javaCall) {
  if (outcount == MPI_UNDEFINED) {
    outcount = 0;
  }
  for (int j = 0; j < outcount; j++) {
    set.errors[j] = setError(rc, set.statuses[j]);
    set.finish(env, set.indices[j], set.statuses[j], set.errors[j]);
  }
  set.storeRecords(env, records);
  set.storeStatuses(env, out, outcount, set.indices.data());
  set.raiseHeld(env);
  raiseUserOpFailure(env);  // a user operation a reduction ran while MPI progressed
  mpiFailed(env, rc, call, javaCall);
  return outcount;
}

// MPI_Waitsome and MPI_Testsome: the same arguments.
using SomeCall = int (*)(int, MPI_Request[], int *, int[], MPI_Status[]);

// Calls MPI_Waitsome or MPI_Testsome (call) on the loaded set and completes
// what it names; returns how many statuses were written.
jint completeSome(JNIEnv *env, RequestSet &set, SomeCall call, jlongArray records, jintArray out, const char *name,
                  const char *javaCall) {
  int outcount = 0;
  int rc = call(set.n, set.requests.data(), &outcount, set.indices.data(), set.statuses.data());
  return finishSome(env, set, rc, outcount, records, out, name, javaCall);
}

// Ends Waitany or Testany after MPI gave index and st: completes that
// record, or, when no request was active, gives the status index
// MPI_UNDEFINED; then reports MPI's result. Returns the index,
// MPI_UNDEFINED for none.
jint finishAny(JNIEnv *env, RequestSet &set, int index, const MPI_Status &st, int rc, jlongArray records,
               jobject status, const char *call, const char *javaCall) {
  bool found = index != MPI_UNDEFINED && index >= 0 && index < set.n;
  if (found) {
    set.finish(env, index, st, rc);
    set.storeRecords(env, records);
    set.raiseHeld(env);
  }
  if (!env->ExceptionCheck()) {
    fillStatus(env, status, st, found ? index : MPI_UNDEFINED, rc);
  }
  raiseUserOpFailure(env);  // a user operation a reduction ran while MPI progressed
  mpiFailed(env, rc, call, javaCall);
  return found ? index : MPI_UNDEFINED;
}

}  // namespace

extern "C" {

// MPI_Wait on the record's request, then its completion; the status gets
// MPI's empty status for the null request (record 0).
JNIEXPORT void JNICALL Java_mpi_Request_waitFor(JNIEnv *env, jclass, jlong record, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  Pending *p = toPending(record);
  MPI_Request nullRequest = MPI_REQUEST_NULL;
  MPI_Status st = emptyStatus();
  int rc = MPI_Wait(p != nullptr ? &p->request : &nullRequest, &st);
  if (p != nullptr) {
    finishPending(env, p, st, rc);  // a persistent record stays, inactive
  }
  if (!env->ExceptionCheck()) {
    fillStatus(env, status, st, MPI_UNDEFINED, rc);
  }
  raiseUserOpFailure(env);  // a user operation a reduction ran while MPI progressed
  mpiFailed(env, rc, "MPI_Wait", "Request.Wait");
}

// MPI_Test: true, with the completion done and the status filled, once the
// operation has completed (at once for the null request); false otherwise.
// Request.Test relies on the order here: an IllegalStateException (MPI does
// not run) leaves the record untouched; any exception raised after MPI_Test
// comes once the record has been ended (MPI completed the operation with an
// error, or keeps its request in flight).
JNIEXPORT jboolean JNICALL Java_mpi_Request_test(JNIEnv *env, jclass, jlong record, jobject status) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  Pending *p = toPending(record);
  MPI_Request nullRequest = MPI_REQUEST_NULL;
  MPI_Status st = emptyStatus();
  int done = 0;
  int rc = MPI_Test(p != nullptr ? &p->request : &nullRequest, &done, &st);
  if (!done && rc == MPI_SUCCESS) {
    raiseUserOpFailure(env);
    return JNI_FALSE;
  }
  if (p != nullptr) {
    finishPending(env, p, st, rc);  // a persistent record stays, inactive
  }
  if (!env->ExceptionCheck()) {
    fillStatus(env, status, st, MPI_UNDEFINED, rc);
  }
  raiseUserOpFailure(env);  // a user operation a reduction ran while MPI progressed
  mpiFailed(env, rc, "MPI_Test", "Request.Test");
  return JNI_TRUE;
}

// MPI_Cancel; the request stays to be completed. MPI cancels no
// collective (nor Idup): IllegalStateException instead of MPI's error.
JNIEXPORT void JNICALL Java_mpi_Request_cancel(JNIEnv *env, jclass, jlong record) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  Pending *p = toPending(record);
  if (p != nullptr && p->kind == kCollectiveRecord) {
    throwJava(env, "java/lang/IllegalStateException",
              "the request of a non-blocking collective (or of Idup) cannot be cancelled: complete it");
    return;  // exception pending
  }
  if (p != nullptr && p->active) {
    mpiFailed(env, MPI_Cancel(&p->request), "MPI_Cancel", "Request.Cancel");
  }
}

// MPI_Request_get_status: true, with the status filled, once the operation
// has completed (at once for the null request or an inactive persistent
// one); false otherwise. The request is not completed: it stays to be
// completed by Wait or its kin. A completed operation's results are stored
// now (a receive side's data into its array, an Idup's handle), once.
JNIEXPORT jboolean JNICALL Java_mpi_Request_getStatus(JNIEnv *env, jclass, jlong record, jobject status) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  Pending *p = toPending(record);
  MPI_Status st = emptyStatus();
  int done = 0;
  int rc = MPI_Request_get_status(p != nullptr ? p->request : MPI_REQUEST_NULL, &done, &st);
  if (mpiFailed(env, rc, "MPI_Request_get_status", "Request.Get_status") || !done) {
    return JNI_FALSE;  // not done, or exception pending
  }
  if (p != nullptr) {
    storeResults(env, p, st, MPI_SUCCESS);
  }
  if (!env->ExceptionCheck()) {
    fillStatus(env, status, st, MPI_UNDEFINED, MPI_SUCCESS);
  }
  return JNI_TRUE;
}

// Releases the record of a request that was freed or dropped while pending.
JNIEXPORT void JNICALL Java_mpi_Request_release(JNIEnv *env, jclass, jlong record) {
  releasePending(env, toPending(record));
}

// Tests the freed sends still in flight.
JNIEXPORT void JNICALL Java_mpi_Request_testOrphans(JNIEnv *env, jclass) {
  testInFlight(env);
}

// MPI_Waitany; returns the index of the completed request, or MPI_UNDEFINED
// when none is active.
JNIEXPORT jint JNICALL Java_mpi_Request_waitany(JNIEnv *env, jclass, jlongArray records, jobject status) {
  if (notRunning(env)) {
    return MPI_UNDEFINED;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records)) return MPI_UNDEFINED;  // OutOfMemoryError pending, nothing waited for
  int index = MPI_UNDEFINED;
  MPI_Status st = emptyStatus();
  int rc = MPI_Waitany(set.n, set.requests.data(), &index, &st);
  return finishAny(env, set, index, st, rc, records, status, "MPI_Waitany", "Request.Waitany");
}

// MPI_Testany; true with the status filled when a request has completed or
// none is active (index MPI_UNDEFINED), false when none has completed yet.
JNIEXPORT jboolean JNICALL Java_mpi_Request_testany(JNIEnv *env, jclass, jlongArray records, jobject status) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records)) return JNI_FALSE;  // OutOfMemoryError pending, nothing waited for
  int index = MPI_UNDEFINED, flag = 0;
  MPI_Status st = emptyStatus();
  int rc = MPI_Testany(set.n, set.requests.data(), &index, &flag, &st);
  if (!flag && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  finishAny(env, set, index, st, rc, records, status, "MPI_Testany", "Request.Testany");
  return JNI_TRUE;
}

// The layout of the fields that the set calls write for the Java front:
// kStatusFields, then the places of index, source, tag, elements and error.
JNIEXPORT jintArray JNICALL Java_mpi_Request_statusLayout(JNIEnv *env, jclass) {
  const jint layout[] = {kStatusFields, kFieldIndex, kFieldSource, kFieldTag, kFieldElements, kFieldError};
  jsize n = static_cast<jsize>(sizeof layout / sizeof layout[0]);
  jintArray out = env->NewIntArray(n);
  if (out == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  env->SetIntArrayRegion(out, 0, n, layout);
  return out;
}

// MPI_Waitall; every record is completed, and the status of each request
// written into its block (blocks[i]) and into out, index its position.
JNIEXPORT void JNICALL Java_mpi_Request_waitall(JNIEnv *env, jclass, jlongArray records, jlongArray blocks,
                                                jintArray out) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records, blocks)) return;  // OutOfMemoryError pending, nothing waited for
  int rc = MPI_Waitall(set.n, set.requests.data(), set.statuses.data());
  finishAll(env, set, rc, records, out, "MPI_Waitall", "Request.Waitall");
}

// MPI_Testall; when all have completed, as Waitall and true; else false,
// with nothing completed or written.
JNIEXPORT jboolean JNICALL Java_mpi_Request_testall(JNIEnv *env, jclass, jlongArray records, jlongArray blocks,
                                                    jintArray out) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records, blocks)) return JNI_FALSE;  // OutOfMemoryError pending, nothing waited for
  int flag = 0;
  int rc = MPI_Testall(set.n, set.requests.data(), &flag, set.statuses.data());
  if (!flag && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  finishAll(env, set, rc, records, out, "MPI_Testall", "Request.Testall");
  return JNI_TRUE;
}

// MPI_Waitsome; returns how many statuses it wrote (into the first blocks
// and out's first fields, each with the index of its request).
JNIEXPORT jint JNICALL Java_mpi_Request_waitsome(JNIEnv *env, jclass, jlongArray records, jlongArray blocks,
                                                 jintArray out) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records, blocks)) return 0;  // OutOfMemoryError pending, nothing waited for
  return completeSome(env, set, MPI_Waitsome, records, out, "MPI_Waitsome", "Request.Waitsome");
}

// MPI_Testsome; returns how many statuses it wrote, as Waitsome (maybe none).
JNIEXPORT jint JNICALL Java_mpi_Request_testsome(JNIEnv *env, jclass, jlongArray records, jlongArray blocks,
                                                 jintArray out) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  RequestSet set;
  if (!set.load(env, records, blocks)) return 0;  // OutOfMemoryError pending, nothing waited for
  return completeSome(env, set, MPI_Testsome, records, out, "MPI_Testsome", "Request.Testsome");
}

}  // extern "C"
