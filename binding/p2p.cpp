// The shared parts of the point-to-point natives: statuses, send modes, and
// the native records of non-blocking operations with their completion.
#include "p2p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mpi_buffers.h"

jfieldID statusErrorID = nullptr;
jclass requestClass = nullptr;
jfieldID requestOrphansID = nullptr;

namespace {

// Spans up to this size live inside their record: one allocation per request.
constexpr jlong kInlineBytes = 256;

// Records alive now, for the tests.
int recordsAlive = 0;

// Freed sends still in flight, most recent first. Their number is kept in
// the Java field Request.orphans too, so the free list's drain knows when to
// test them.
Pending *inFlight = nullptr;
int inFlightCount = 0;

void countInFlight(JNIEnv *env, int delta) {
  inFlightCount += delta;
  env->SetStaticIntField(requestClass, requestOrphansID, inFlightCount);
}

// Keeps p, whose request MPI still holds, until the request has completed.
void keepInFlight(JNIEnv *env, Pending *p) {
  p->next = inFlight;
  inFlight = p;
  countInFlight(env, 1);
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
  auto *p = static_cast<Pending *>(calloc(1, sizeof(Pending) + (inside ? static_cast<size_t>(bytes) : 0)));
  if (p == nullptr) {
    return nullptr;
  }
  p->request = MPI_REQUEST_NULL;
  p->type = MPI_DATATYPE_NULL;
  recordsAlive++;
  if (inside) {
    p->memory = reinterpret_cast<char *>(p + 1);
  } else {
    p->memory = static_cast<char *>(malloc(static_cast<size_t>(bytes)));
    p->ownMemory = true;
    if (p->memory == nullptr) {
      free(p);
      recordsAlive--;
      return nullptr;
    }
  }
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
  recordsAlive--;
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
  char *stage = static_cast<char *>(malloc(static_cast<size_t>(std::max<jlong>(p->bytes, 1))));
  char *packed = static_cast<char *>(malloc(static_cast<size_t>(std::max(packSize, 1))));
  if (stage == nullptr || packed == nullptr) {
    free(stage);
    free(packed);
    nativeToArray(env, p->buffer, p->esize, p->from, p->bytes, p->memory);
    return;
  }
  arrayToNative(env, p->buffer, p->esize, p->from, p->bytes, stage);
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
  return recordsAlive;
}

MPI_Status emptyStatus() {
  MPI_Status st;
  memset(&st, 0, sizeof st);
  st.MPI_SOURCE = MPI_ANY_SOURCE;
  st.MPI_TAG = MPI_ANY_TAG;
  st.MPI_ERROR = MPI_SUCCESS;
  return st;
}

void fillStatus(JNIEnv *env, jobject status, const MPI_Status &st, jint index, int error) {
  MPI_Status *block = getStatus(env, status);
  *block = st;
  block->MPI_ERROR = error;
  int bytes = 0;
  MPI_Get_count(&st, MPI_BYTE, &bytes);
  env->SetIntField(status, sourceID, st.MPI_SOURCE);
  env->SetIntField(status, tagID, st.MPI_TAG);
  env->SetIntField(status, indexID, index);
  env->SetIntField(status, elementsID, bytes);
  env->SetIntField(status, statusErrorID, error);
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

// Notes how posting went: a failed post leaves the null request and its error.
void posted(Pending *p, int rc) {
  if (rc != MPI_SUCCESS) {
    p->request = MPI_REQUEST_NULL;
    p->postError = rc;
  }
}

Pending *postSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm) {
  char *items = nullptr;
  Pending *p = newRecord(env, buf, offset, code, lo, n, false, &items);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  if (p->memory != nullptr) {
    arrayToNative(env, buf, p->esize, p->from, p->bytes, p->memory);  // the send's own copy
  }
  posted(p, isendInMode(mode, items, count, type, dest, tag, comm, &p->request));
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
    MPI_Type_dup(type, &p->type);
    arrayToNative(env, buf, p->esize, p->from, p->bytes, p->memory);
  }
  posted(p, MPI_Irecv(items, count, type, source, tag, comm, &p->request));
  return p;
}

void finishPending(JNIEnv *env, Pending *p, const MPI_Status &st, int error) {
  if (p->request != MPI_REQUEST_NULL) {
    // MPI still holds the request (a call that failed before completing
    // it): keep the record, and its memory, until the request has gone.
    keepInFlight(env, p);
    return;
  }
  if (p->receive && p->memory != nullptr && error == MPI_SUCCESS) {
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
    return inFlightCount;
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_SUCCESS;
  if (p->request == MPI_REQUEST_NULL) {
    finishPending(env, p, st, p->postError);
    return inFlightCount;
  }
  if (p->receive) {
    MPI_Cancel(&p->request);
    rc = MPI_Wait(&p->request, &st);
    finishPending(env, p, st, rc);
    return inFlightCount;
  }
  int done = 0;
  rc = MPI_Test(&p->request, &done, &st);
  if (done || p->request == MPI_REQUEST_NULL) {
    finishPending(env, p, st, rc);
  } else {
    keepInFlight(env, p);
  }
  return inFlightCount;
}

int testInFlight(JNIEnv *env) {
  bool ended = mpiFinalized();
  Pending **link = &inFlight;
  while (*link != nullptr) {
    Pending *p = *link;
    int done = 1;
    MPI_Status st = emptyStatus();
    if (!ended) {
      MPI_Test(&p->request, &done, &st);
    }
    if (done || p->request == MPI_REQUEST_NULL) {
      *link = p->next;
      countInFlight(env, -1);
      if (ended || p->request != MPI_REQUEST_NULL) {
        freePending(env, p);
      } else {
        finishPending(env, p, st, MPI_SUCCESS);
      }
    } else {
      link = &p->next;
    }
  }
  return inFlightCount;
}
