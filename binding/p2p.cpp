// The shared parts of the point-to-point natives: statuses, send modes, and
// the native records of non-blocking operations with their completion.
#include "p2p.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <cstring>

#include "mpi_buffers.h"

jfieldID statusErrorID = nullptr;
jclass requestClass = nullptr;
jfieldID requestOrphansID = nullptr;

namespace {

// Spans up to this size live inside their record: one allocation per request.
constexpr jlong kInlineBytes = 256;

// Freed sends still in flight tested per call of testInFlight, the oldest first.
constexpr int kTestsPerCall = 4;

// Records alive now, for the tests; atomic, as records are made and ended
// by any thread.
std::atomic<int> recordsAlive{0};

// Freed sends still in flight, oldest first, shared by all threads: under
// inFlightLock, which guards the list and its count alone and is never held
// across an MPI call (testInFlight takes records off the list, tests them
// unlocked, and puts back those still in flight). The count is mirrored into
// the Java field Request.orphans, written under the lock too, so the free
// list's drain knows when to test them. Safe at every thread level.
std::mutex inFlightLock;
Pending *inFlightHead = nullptr;
Pending *inFlightTail = nullptr;
std::atomic<int> inFlightCount{0};

// Appends records first to last (linked through next) to the list; inFlightLock held.
void appendInFlight(JNIEnv *env, Pending *first, Pending *last, int n) {
  last->next = nullptr;
  if (inFlightTail != nullptr) {
    inFlightTail->next = first;
  } else {
    inFlightHead = first;
  }
  inFlightTail = last;
  inFlightCount += n;
  env->SetStaticIntField(requestClass, requestOrphansID, inFlightCount.load());
}

// Keeps p, whose request MPI still holds, until the request has completed.
void keepInFlight(JNIEnv *env, Pending *p) {
  std::lock_guard<std::mutex> hold(inFlightLock);
  appendInFlight(env, p, p, 1);
}

bool mpiFinalized() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  return finalized != 0;
}

// A record with room for a span of bytes (inside it when small); null when
// memory runs out.
Pending *newPending(jlong bytes) {
  bool inside = bytes <= kInlineBytes;
  auto *p = static_cast<Pending *>(nativeCalloc(1, sizeof(Pending) + (inside ? static_cast<size_t>(bytes) : 0)));
  if (p == nullptr) {
    return nullptr;
  }
  p->request = MPI_REQUEST_NULL;
  p->type = MPI_DATATYPE_NULL;
  if (inside) {
    p->memory = reinterpret_cast<char *>(p + 1);
  } else {
    p->memory = static_cast<char *>(nativeMalloc(static_cast<size_t>(bytes)));
    p->ownMemory = true;
    if (p->memory == nullptr) {
      free(p);
      return nullptr;
    }
  }
  recordsAlive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Frees a record and what it holds, with no MPI call.
void freePending(JNIEnv *env, Pending *p) {
  if (p->buffer != nullptr) {
    env->DeleteGlobalRef(p->buffer);
  }
  if (p->ownMemory) {
    free(p->memory);
  }
  free(p);
  recordsAlive.fetch_sub(1, std::memory_order_relaxed);
}

void throwOutOfMemory(JNIEnv *env, const char *what) {
  if (env->ExceptionCheck()) {
    return;  // an exception is pending already (NewGlobalRef may raise one)
  }
  throwJava(env, "java/lang/OutOfMemoryError", what);
}

// Stores a derived receive's items from the record into the array: the
// array's span is staged, the items are carried over with MPI_Pack and
// MPI_Unpack, and the span is stored back, so the elements between the
// items keep the values the program gave them meanwhile. Should memory run
// out, the whole span is stored, the elements between the items with the
// values they had when the receive was posted.
void storeDerived(JNIEnv *env, Pending *p) {
  int packSize = 0;
  MPI_Pack_size(p->count, p->type, MPI_COMM_SELF, &packSize);
  char *stage = static_cast<char *>(nativeMalloc(static_cast<size_t>(std::max<jlong>(p->bytes, 1))));
  char *packed = static_cast<char *>(nativeMalloc(static_cast<size_t>(std::max(packSize, 1))));
  if (stage == nullptr || packed == nullptr) {
    free(stage);
    free(packed);
    nativeToArray(env, p->buffer, p->esize, p->from, p->bytes, p->memory);
    return;
  }
  if (!arrayToNative(env, p->buffer, p->esize, p->from, p->bytes, stage)) {
    free(packed);
    free(stage);
    return;  // exception pending
  }
  int position = 0;
  MPI_Pack(p->memory + p->at, p->count, p->type, packed, packSize, &position, MPI_COMM_SELF);
  position = 0;
  MPI_Unpack(packed, packSize, &position, stage + p->at, p->count, p->type, MPI_COMM_SELF);
  nativeToArray(env, p->buffer, p->esize, p->from, p->bytes, stage);
  free(packed);
  free(stage);
}

// Stores what a receive into an array brought: the bytes MPI counted, from
// element offset on (never beyond the span), or the items of a derived
// datatype.
void storeReceived(JNIEnv *env, Pending *p, const MPI_Status &st) {
  if (p->derived) {
    storeDerived(env, p);
    return;
  }
  nativeToArray(env, p->buffer, p->esize, p->from + p->at, receivedBytes(st, p->bytes - p->at),
                p->memory + p->at);
}

}  // namespace

jlong receivedBytes(const MPI_Status &st, jlong room) {
  int got = 0;
  MPI_Get_count(&st, MPI_BYTE, &got);
  return got < 0 ? room : std::min<jlong>(got, room);
}

int pendingRecordsAlive() {
  return recordsAlive.load(std::memory_order_relaxed);
}

MPI_Status emptyStatus() {
  MPI_Status st;
  memset(&st, 0, sizeof st);
  st.MPI_SOURCE = MPI_ANY_SOURCE;
  st.MPI_TAG = MPI_ANY_TAG;
  st.MPI_ERROR = MPI_SUCCESS;
  return st;
}

void statusInto(MPI_Status *block, jint *fields, const MPI_Status &st, jint index, int error) {
  *block = st;
  block->MPI_ERROR = error;
  int bytes = 0;
  MPI_Get_count(&st, MPI_BYTE, &bytes);
  fields[kFieldIndex] = index;
  fields[kFieldSource] = st.MPI_SOURCE;
  fields[kFieldTag] = st.MPI_TAG;
  fields[kFieldElements] = bytes;
  fields[kFieldError] = error;
}

void fillStatus(JNIEnv *env, jobject status, const MPI_Status &st, jint index, int error) {
  jint fields[kStatusFields];
  statusInto(getStatus(env, status), fields, st, index, error);
  env->SetIntField(status, indexID, fields[kFieldIndex]);
  env->SetIntField(status, sourceID, fields[kFieldSource]);
  env->SetIntField(status, tagID, fields[kFieldTag]);
  env->SetIntField(status, elementsID, fields[kFieldElements]);
  env->SetIntField(status, statusErrorID, fields[kFieldError]);
}

int sendInMode(jint mode, const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  switch (mode) {
    case kSynchronous: return MPI_Ssend(buf, count, type, dest, tag, comm);
    case kBuffered: return MPI_Bsend(buf, count, type, dest, tag, comm);
    case kReady: return MPI_Rsend(buf, count, type, dest, tag, comm);
    default: return MPI_Send(buf, count, type, dest, tag, comm);
  }
}

int isendInMode(jint mode, const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
                MPI_Request *request) {
  switch (mode) {
    case kSynchronous: return MPI_Issend(buf, count, type, dest, tag, comm, request);
    case kBuffered: return MPI_Ibsend(buf, count, type, dest, tag, comm, request);
    case kReady: return MPI_Irsend(buf, count, type, dest, tag, comm, request);
    default: return MPI_Isend(buf, count, type, dest, tag, comm, request);
  }
}

const char *sendCallName(jint mode, bool nonblocking) {
  static const char *const blocking[] = {"MPI_Send", "MPI_Ssend", "MPI_Bsend", "MPI_Rsend"};
  static const char *const posted[] = {"MPI_Isend", "MPI_Issend", "MPI_Ibsend", "MPI_Irsend"};
  jint m = mode >= kStandard && mode <= kReady ? mode : kStandard;
  return nonblocking ? posted[m] : blocking[m];
}

const char *sendJavaName(jint mode, bool nonblocking) {
  static const char *const blocking[] = {"Comm.Send", "Comm.Ssend", "Comm.Bsend", "Comm.Rsend"};
  static const char *const posted[] = {"Comm.Isend", "Comm.Issend", "Comm.Ibsend", "Comm.Irsend"};
  jint m = mode >= kStandard && mode <= kReady ? mode : kStandard;
  return nonblocking ? posted[m] : blocking[m];
}

// A record for a span of buf (elements lo to lo + n - 1 of base type code,
// the items from element offset on). For an array it has room for the
// span's bytes; a direct buffer is used in place (memory null). A direct
// buffer is held by a global reference until the record ends, and so is an
// array when holdArray is set (a receive stores into it at completion).
// *items is where MPI finds element offset. Null with an OutOfMemoryError
// pending when memory or the global reference cannot be had.
Pending *newRecord(JNIEnv *env, jobject buf, jint offset, jint code, jint lo, jint n, bool holdArray,
                   char **items) {
  int esize = elementBytes(code);
  char *memory = nullptr;
  bool direct = directBuffer(env, buf, &memory);
  jlong bytes = static_cast<jlong>(n) * esize;
  Pending *p = newPending(direct ? 0 : bytes);
  if (p == nullptr) {
    throwOutOfMemory(env, "no native memory for the span of a non-blocking operation");
    return nullptr;  // exception pending
  }
  p->esize = esize;
  p->from = static_cast<jlong>(lo) * esize;
  p->at = static_cast<jlong>(offset - lo) * esize;
  p->bytes = bytes;
  if (direct || holdArray) {
    p->buffer = env->NewGlobalRef(buf);
    if (p->buffer == nullptr) {
      freePending(env, p);
      throwOutOfMemory(env, "no global reference for the buffer of a non-blocking operation");
      return nullptr;  // exception pending
    }
  }
  if (direct) {
    p->memory = nullptr;
    *items = memory != nullptr ? memory + static_cast<jlong>(offset) * esize : nullptr;
  } else {
    *items = p->memory + p->at;
  }
  return p;
}

// Ends a record whose post MPI refused (rc): frees it, with MPIException
// pending. Returns null, the record that the Java side then never sees.
Pending *refusedPost(JNIEnv *env, Pending *p, int rc, const char *call, const char *javaCall) {
  if (p->type != MPI_DATATYPE_NULL) {
    MPI_Type_free(&p->type);
  }
  freePending(env, p);
  mpiFailed(env, rc, call, javaCall);
  return nullptr;  // exception pending
}

Pending *postSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm) {
  char *items = nullptr;
  Pending *p = newRecord(env, buf, offset, code, lo, n, false, &items);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  if (p->memory != nullptr && !arrayToNative(env, buf, p->esize, p->from, p->bytes, p->memory)) {
    freePending(env, p);
    return nullptr;  // exception pending: the send's own copy could not be made
  }
  int rc = isendInMode(mode, items, count, type, dest, tag, comm, &p->request);
  if (rc != MPI_SUCCESS) {
    return refusedPost(env, p, rc, sendCallName(mode, true), sendJavaName(mode, true));
  }
  return p;
}

Pending *postReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm) {
  char *items = nullptr;
  Pending *p = newRecord(env, buf, offset, code, lo, n, true, &items);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  p->receive = true;
  p->count = count;
  if (p->memory != nullptr && derived) {
    // The items are carried into the array one by one at completion; the
    // rest of the span starts as the array holds it now.
    p->derived = true;
    if (!arrayToNative(env, buf, p->esize, p->from, p->bytes, p->memory)) {
      freePending(env, p);
      return nullptr;  // exception pending
    }
    int rc = MPI_Type_dup(type, &p->type);
    if (rc != MPI_SUCCESS) {
      p->type = MPI_DATATYPE_NULL;
      return refusedPost(env, p, rc, "MPI_Type_dup", "Comm.Irecv");
    }
  }
  int rc = MPI_Irecv(items, count, type, source, tag, comm, &p->request);
  if (rc != MPI_SUCCESS) {
    return refusedPost(env, p, rc, "MPI_Irecv", "Comm.Irecv");
  }
  return p;
}

void finishPending(JNIEnv *env, Pending *p, const MPI_Status &st, int error) {
  if (p->request != MPI_REQUEST_NULL) {
    // MPI still holds the request (a call that failed before completing
    // it): keep the record, and its memory, until the request has gone.
    keepInFlight(env, p);
    return;
  }
  if (p->receive && p->memory != nullptr && error != MPI_ERR_PENDING) {
    // What MPI reports in the status: the whole message, or, after a failed
    // receive (a truncated message), the part MPI wrote; nothing for a
    // cancelled one.
    int cancelled = 0;
    MPI_Test_cancelled(&st, &cancelled);
    if (!cancelled) {
      storeReceived(env, p, st);
    }
  }
  if (p->type != MPI_DATATYPE_NULL) {
    MPI_Type_free(&p->type);
  }
  freePending(env, p);
}

int releasePending(JNIEnv *env, Pending *p) {
  if (mpiFinalized()) {
    // MPI has ended: nothing is in flight any more, and no MPI call may be made.
    freePending(env, p);
    return inFlightCount.load();
  }
  MPI_Status st = emptyStatus();
  if (p->request == MPI_REQUEST_NULL) {
    finishPending(env, p, st, MPI_SUCCESS);
    return inFlightCount.load();
  }
  if (p->receive) {
    MPI_Cancel(&p->request);
    int rc = MPI_Wait(&p->request, &st);
    finishPending(env, p, st, rc);
    return inFlightCount.load();
  }
  int done = 0;
  int rc = MPI_Test(&p->request, &done, &st);
  if (done || p->request == MPI_REQUEST_NULL) {
    finishPending(env, p, st, rc);
  } else {
    keepInFlight(env, p);
  }
  return inFlightCount.load();
}

int testInFlight(JNIEnv *env) {
  Pending *taken[kTestsPerCall];
  int n = 0;
  {
    std::lock_guard<std::mutex> hold(inFlightLock);
    while (n < kTestsPerCall && inFlightHead != nullptr) {
      taken[n++] = inFlightHead;
      inFlightHead = inFlightHead->next;
    }
    if (inFlightHead == nullptr) {
      inFlightTail = nullptr;
    }
    inFlightCount -= n;
    env->SetStaticIntField(requestClass, requestOrphansID, inFlightCount.load());
  }
  bool ended = mpiFinalized();
  Pending *keptFirst = nullptr, *keptLast = nullptr;
  int kept = 0;
  for (int i = 0; i < n; i++) {
    Pending *p = taken[i];
    int done = 1;
    MPI_Status st = emptyStatus();
    if (!ended) {
      MPI_Test(&p->request, &done, &st);
    }
    if (ended) {
      freePending(env, p);
    } else if (done || p->request == MPI_REQUEST_NULL) {
      p->request = MPI_REQUEST_NULL;
      finishPending(env, p, st, MPI_SUCCESS);
    } else {
      p->next = nullptr;
      if (keptLast != nullptr) {
        keptLast->next = p;
      } else {
        keptFirst = p;
      }
      keptLast = p;
      kept++;
    }
  }
  std::lock_guard<std::mutex> hold(inFlightLock);
  if (kept > 0) {
    appendInFlight(env, keptFirst, keptLast, kept);  // to the back: the others are tested first next time
  }
  return inFlightCount.load();
}
