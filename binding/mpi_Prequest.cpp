// Natives of mpi.Prequest: the starts of persistent requests. A start
// copies each send side of a Java array into the record's memory (where MPI
// was told at the request's making to read), then starts the operation; its
// completion, by any completion call of mpi.Request, stores a receive's data
// into its array and leaves the record inactive for the next start.
//
// The Java methods drain the free list before they call these natives.
#include "mpi_Prequest.h"

#include <cstdlib>

#include "p2p.h"

namespace {

// The requests of a set for MPI_Startall, inside for a few, on the heap beyond.
constexpr jsize kInside = 16;

}  // namespace

extern "C" {

// MPI_Start of one persistent record.
JNIEXPORT void JNICALL Java_mpi_Prequest_start(JNIEnv *env, jclass, jlong record) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  Pending *p = toPending(record);
  if (!readyToStart(env, p)) {
    return;  // exception pending, nothing started
  }
  if (mpiFailed(env, MPI_Start(&p->request), "MPI_Start", "Prequest.Start")) {
    return;  // exception pending
  }
  p->active = true;
}

// MPI_Startall of the records: every one is readied first (an active or
// freed one refuses the whole set before anything starts), then all start
// at once.
JNIEXPORT void JNICALL Java_mpi_Prequest_startall(JNIEnv *env, jclass, jlongArray records) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  jsize n = env->GetArrayLength(records);
  jlong insideRecords[kInside];
  MPI_Request insideRequests[kInside];
  jlong *recs = n <= kInside ? insideRecords : static_cast<jlong *>(nativeMalloc(n * sizeof(jlong)));
  MPI_Request *reqs =
      n <= kInside ? insideRequests : static_cast<MPI_Request *>(nativeMalloc(n * sizeof(MPI_Request)));
  if (recs == nullptr || reqs == nullptr) {
    if (recs != insideRecords) free(recs);
    if (reqs != insideRequests) free(reqs);
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the set of requests");
    return;  // exception pending, nothing started
  }
  env->GetLongArrayRegion(records, 0, n, recs);
  bool ready = true;
  for (jsize i = 0; i < n && ready; i++) {
    Pending *p = toPending(recs[i]);
    if (p == nullptr) {
      throwJava(env, "java/lang/IllegalStateException", "a request of the set was freed or is being completed");
      ready = false;
    } else {
      ready = readyToStart(env, p);
      reqs[i] = p->request;
    }
  }
  int rc = ready ? MPI_Startall(n, reqs) : MPI_SUCCESS;
  if (ready && rc == MPI_SUCCESS) {
    for (jsize i = 0; i < n; i++) {
      Pending *p = toPending(recs[i]);
      p->request = reqs[i];
      p->active = true;
    }
  }
  if (recs != insideRecords) free(recs);
  if (reqs != insideRequests) free(reqs);
  if (ready) {
    mpiFailed(env, rc, "MPI_Startall", "Prequest.Startall");
  }
}

}  // extern "C"
