// Natives of mpi.Request: waiting for, testing, cancelling and freeing
// non-blocking operations, one at a time or in sets. A record of 0 stands
// for MPI's null request. Completing a record stores a receive's data into
// its Java array and frees the record (p2p.cpp).
//
// The Java methods drain the free list before they call these natives, so
// the natives do not call clearFreeList (see Comm.java).
#include "mpi_Request.h"

#include <cstdlib>

#include "p2p.h"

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
  bool resize(jsize n) {
    if (n > kInside) {
      data_ = static_cast<T *>(malloc(static_cast<size_t>(n) * sizeof(T)));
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

// The error that a completed request reports: the error of posting it, or
// MPI's.
inline int errorOf(const Pending *p, int mpiError) {
  return p != nullptr && p->postError != MPI_SUCCESS ? p->postError : mpiError;
}

// The records of a Java long[] and their MPI requests, for the set calls.
// Records whose posting failed hold the null request and count as completed
// with their error.
struct RequestSet {
  jsize n = 0;
  SmallArray<jlong> records;
  SmallArray<MPI_Request> requests;
  SmallArray<MPI_Status> statuses;
  SmallArray<int> indices;
  bool failedPost = false;  // some record holds the error of its posting

  // Reads the records; false with an OutOfMemoryError pending (nothing
  // waited for) when a large set finds no memory.
  bool load(JNIEnv *env, jlongArray array) {
    n = env->GetArrayLength(array);
    if (!records.resize(n) || !requests.resize(n) || !statuses.resize(n) || !indices.resize(n)) {
      throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the set of requests");
      return false;
    }
    env->GetLongArrayRegion(array, 0, n, records.data());
    for (jsize i = 0; i < n; i++) {
      requests[i] = MPI_REQUEST_NULL;
      statuses[i] = emptyStatus();
      indices[i] = 0;
      Pending *p = toPending(records[i]);
      if (p != nullptr) {
        requests[i] = p->request;
        failedPost = failedPost || p->postError != MPI_SUCCESS;
      }
    }
    return true;
  }

  // Whether record i failed to post (so is complete, with its error).
  bool failed(jsize i) const {
    Pending *p = toPending(records[i]);
    return p != nullptr && p->postError != MPI_SUCCESS;
  }

  // Finishes record i, which MPI completed with st and error; it becomes 0.
  void finish(JNIEnv *env, jsize i, const MPI_Status &st, int error) {
    Pending *p = toPending(records[i]);
    if (p == nullptr) {
      return;
    }
    p->request = requests[i];
    finishPending(env, p, st, error);
    records[i] = 0;
  }

  // Writes the records back: completed ones are 0 now.
  void store(JNIEnv *env, jlongArray array) {
    env->SetLongArrayRegion(array, 0, n, records.data());
  }
};

// The error of request i of a set completed by a call that returned rc.
inline int setError(int rc, const MPI_Status &st) {
  return rc == MPI_ERR_IN_STATUS ? st.MPI_ERROR : rc;
}

// Fills the statuses out[0 .. count - 1] (made by the Java side) for the
// completed requests, index from where.
void storeStatuses(JNIEnv *env, jobjectArray out, jsize count, const MPI_Status *sts, const int *where,
                   const int *errors) {
  for (jsize j = 0; j < count; j++) {
    jobject s = env->GetObjectArrayElement(out, j);
    fillStatus(env, s, sts[j], where[j], errors[j]);
    env->DeleteLocalRef(s);  // one local reference at a time in the loop
  }
}

// Completes a set whose requests all completed (Waitall, and Testall when
// its flag is set): every record is finished and every status made.
void finishAll(JNIEnv *env, RequestSet &set, int rc, jlongArray records, jobjectArray out) {
  SmallArray<int> where, errors;
  if (!where.resize(set.n) || !errors.resize(set.n)) {
    // Finish the records all the same, so that no completed one is lost;
    // the statuses stay unfilled and the error is raised.
    for (jsize i = 0; i < set.n; i++) {
      set.finish(env, i, set.statuses[i], errorOf(toPending(set.records[i]), setError(rc, set.statuses[i])));
    }
    set.store(env, records);
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the statuses of the set");
    return;
  }
  for (jsize i = 0; i < set.n; i++) {
    where[i] = i;
    errors[i] = errorOf(toPending(set.records[i]), setError(rc, set.statuses[i]));
    set.finish(env, i, set.statuses[i], errors[i]);
  }
  set.store(env, records);
  storeStatuses(env, out, set.n, set.statuses.data(), where.data(), errors.data());
}

// Completes the outcount requests that MPI_Waitsome or MPI_Testsome named,
// and those that failed to post; returns how many statuses were made.
jint finishSome(JNIEnv *env, RequestSet &set, int rc, int outcount, jlongArray records, jobjectArray out) {
  if (outcount == MPI_UNDEFINED) {
    outcount = 0;
  }
  SmallArray<MPI_Status> sts;
  SmallArray<int> where, errors;
  SmallArray<bool> named;
  if (!sts.resize(set.n) || !where.resize(set.n) || !errors.resize(set.n) || !named.resize(set.n)) {
    // Finish what MPI completed all the same; the statuses stay unfilled.
    for (int j = 0; j < outcount; j++) {
      int i = set.indices[j];
      set.finish(env, i, set.statuses[j], errorOf(toPending(set.records[i]), setError(rc, set.statuses[j])));
    }
    set.store(env, records);
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the statuses of the set");
    return 0;
  }
  jsize done = 0;
  for (jsize i = 0; i < set.n; i++) {
    named[i] = false;
  }
  for (int j = 0; j < outcount; j++) {
    int i = set.indices[j];
    named[i] = true;
    sts[done] = set.statuses[j];
    where[done] = i;
    errors[done] = errorOf(toPending(set.records[i]), setError(rc, set.statuses[j]));
    done++;
  }
  for (jsize i = 0; i < set.n; i++) {
    if (!named[i] && set.failed(i)) {
      sts[done] = emptyStatus();
      where[done] = i;
      errors[done] = errorOf(toPending(set.records[i]), MPI_SUCCESS);
      done++;
    }
  }
  for (jsize j = 0; j < done; j++) {
    set.finish(env, where[j], sts[j], errors[j]);
  }
  set.store(env, records);
  storeStatuses(env, out, done, sts.data(), where.data(), errors.data());
  return done;
}

// Completes record index of a set for Waitany and Testany, with its status.
void finishOne(JNIEnv *env, RequestSet &set, jsize index, const MPI_Status &st, int rc, jlongArray records,
               jobject status) {
  int error = errorOf(toPending(set.records[index]), rc);
  set.finish(env, index, st, error);
  set.store(env, records);
  fillStatus(env, status, st, index, error);
}

// Ends Waitany or Testany after MPI gave index and st: completes that
// record, or, when no request was active, gives the status index
// MPI_UNDEFINED. Returns the index, MPI_UNDEFINED for none.
jint finishAny(JNIEnv *env, RequestSet &set, int index, const MPI_Status &st, int rc, jlongArray records,
               jobject status) {
  if (index == MPI_UNDEFINED || index < 0 || index >= set.n) {
    fillStatus(env, status, st, MPI_UNDEFINED, rc);
    return MPI_UNDEFINED;
  }
  finishOne(env, set, index, st, rc, records, status);
  return index;
}

// Waitany and Testany report a record that failed to post before anything
// MPI completes (MPI holds no request for it): completes the first such
// record with its status and returns its index, or -1 when there is none.
jsize finishFailed(JNIEnv *env, RequestSet &set, jlongArray records, jobject status) {
  for (jsize i = 0; set.failedPost && i < set.n; i++) {
    if (set.failed(i)) {
      finishOne(env, set, i, emptyStatus(), MPI_SUCCESS, records, status);
      return i;
    }
  }
  return -1;
}

}  // namespace

extern "C" {

// MPI_Wait on the record's request, then its completion; the status gets
// MPI's empty status for the null request (record 0).
JNIEXPORT void JNICALL Java_mpi_Request_waitFor(JNIEnv *env, jclass, jlong record, jobject status) {
  Pending *p = toPending(record);
  MPI_Request nullRequest = MPI_REQUEST_NULL;
  MPI_Status st = emptyStatus();
  int rc = MPI_Wait(p != nullptr ? &p->request : &nullRequest, &st);
  int error = errorOf(p, rc);
  if (p != nullptr) {
    finishPending(env, p, st, error);
  }
  fillStatus(env, status, st, MPI_UNDEFINED, error);
}

// MPI_Test: true, with the completion done and the status filled, once the
// operation has completed (at once for the null request); false otherwise.
JNIEXPORT jboolean JNICALL Java_mpi_Request_test(JNIEnv *env, jclass, jlong record, jobject status) {
  Pending *p = toPending(record);
  MPI_Request nullRequest = MPI_REQUEST_NULL;
  MPI_Status st = emptyStatus();
  int done = 0;
  int rc = MPI_Test(p != nullptr ? &p->request : &nullRequest, &done, &st);
  if (!done && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  int error = errorOf(p, rc);
  if (p != nullptr) {
    finishPending(env, p, st, error);
  }
  fillStatus(env, status, st, MPI_UNDEFINED, error);
  return JNI_TRUE;
}

// MPI_Cancel; the request stays to be completed.
JNIEXPORT void JNICALL Java_mpi_Request_cancel(JNIEnv *, jclass, jlong record) {
  Pending *p = toPending(record);
  if (p != nullptr && p->request != MPI_REQUEST_NULL) {
    MPI_Cancel(&p->request);
  }
}

// Releases the record of a request that was freed or dropped while pending.
JNIEXPORT void JNICALL Java_mpi_Request_release(JNIEnv *env, jclass, jlong record) {
  releasePending(env, toPending(record));
}

// Tests the freed sends still in flight.
JNIEXPORT void JNICALL Java_mpi_Request_testOrphans(JNIEnv *env, jclass) {
  testInFlight(env);
}

// MPI_Waitany; returns the index of the completed request (a record that
// failed to post first), or MPI_UNDEFINED when none is active.
JNIEXPORT jint JNICALL Java_mpi_Request_waitany(JNIEnv *env, jclass, jlongArray records, jobject status) {
  RequestSet set;
  if (!set.load(env, records)) return MPI_UNDEFINED;  // OutOfMemoryError pending, nothing waited for
  jsize failed = finishFailed(env, set, records, status);
  if (failed >= 0) {
    return failed;
  }
  int index = MPI_UNDEFINED;
  MPI_Status st = emptyStatus();
  int rc = MPI_Waitany(set.n, set.requests.data(), &index, &st);
  return finishAny(env, set, index, st, rc, records, status);
}

// MPI_Testany; true with the status filled when a request has completed or
// none is active (index MPI_UNDEFINED), false when none has completed yet.
JNIEXPORT jboolean JNICALL Java_mpi_Request_testany(JNIEnv *env, jclass, jlongArray records, jobject status) {
  RequestSet set;
  if (!set.load(env, records)) return JNI_FALSE;  // OutOfMemoryError pending, nothing waited for
  if (finishFailed(env, set, records, status) >= 0) {
    return JNI_TRUE;
  }
  int index = MPI_UNDEFINED, flag = 0;
  MPI_Status st = emptyStatus();
  int rc = MPI_Testany(set.n, set.requests.data(), &index, &flag, &st);
  if (!flag && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  finishAny(env, set, index, st, rc, records, status);
  return JNI_TRUE;
}

// MPI_Waitall; every record is completed and out's status of each request
// is filled, index its position.
JNIEXPORT void JNICALL Java_mpi_Request_waitall(JNIEnv *env, jclass, jlongArray records, jobjectArray out) {
  RequestSet set;
  if (!set.load(env, records)) return;  // OutOfMemoryError pending, nothing waited for
  int rc = MPI_Waitall(set.n, set.requests.data(), set.statuses.data());
  finishAll(env, set, rc, records, out);
}

// MPI_Testall; when all have completed, as Waitall and true; else false,
// with nothing completed.
JNIEXPORT jboolean JNICALL Java_mpi_Request_testall(JNIEnv *env, jclass, jlongArray records, jobjectArray out) {
  RequestSet set;
  if (!set.load(env, records)) return JNI_FALSE;  // OutOfMemoryError pending, nothing waited for
  int flag = 0;
  int rc = MPI_Testall(set.n, set.requests.data(), &flag, set.statuses.data());
  if (!flag && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  finishAll(env, set, rc, records, out);
  return JNI_TRUE;
}

// MPI_Waitsome (MPI_Testsome when a record failed to post, which counts as
// completed already); returns how many statuses of out it filled.
JNIEXPORT jint JNICALL Java_mpi_Request_waitsome(JNIEnv *env, jclass, jlongArray records, jobjectArray out) {
  RequestSet set;
  if (!set.load(env, records)) return MPI_UNDEFINED;  // OutOfMemoryError pending, nothing waited for
  int outcount = 0;
  int rc = set.failedPost
               ? MPI_Testsome(set.n, set.requests.data(), &outcount, set.indices.data(), set.statuses.data())
               : MPI_Waitsome(set.n, set.requests.data(), &outcount, set.indices.data(), set.statuses.data());
  return finishSome(env, set, rc, outcount, records, out);
}

// MPI_Testsome; returns how many statuses of out it filled (maybe none).
JNIEXPORT jint JNICALL Java_mpi_Request_testsome(JNIEnv *env, jclass, jlongArray records, jobjectArray out) {
  RequestSet set;
  if (!set.load(env, records)) return MPI_UNDEFINED;  // OutOfMemoryError pending, nothing waited for
  int outcount = 0;
  int rc = MPI_Testsome(set.n, set.requests.data(), &outcount, set.indices.data(), set.statuses.data());
  return finishSome(env, set, rc, outcount, records, out);
}

}  // extern "C"
