// The shared parts of the point-to-point natives: statuses, send modes, and
// the native record of every request, with its completion and release.
#include "p2p.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <cstdlib>
#include <cstring>

#include "mpi_buffers.h"
#include "user_ops.h"

// Written once by Comm.initPointToPoint, in mpi.Comm's static initialiser,
// and only read afterwards (see mpibind.h on the cached IDs): safe at every
// thread level.
jfieldID statusErrorID = nullptr;
jclass requestClass = nullptr;
jfieldID requestOrphansID = nullptr;

namespace {

// Released records in flight tested per call of testInFlight, the oldest first.
constexpr int kTestsPerCall = 4;

// Records alive now, for the tests. Counted only once a test helper has
// started the count (startCountingRecords, as it loads), so that a program
// pays no atomic add per record; each record notes whether it was counted,
// so the count stays exact for the records made since the start. Atomic, as
// records are made and ended by any thread: exact at every thread level.
std::atomic<bool> countingRecords{false};
std::atomic<int> recordsAlive{0};

// Released records still in flight (sends, collectives), oldest first,
// shared by all threads: under inFlightLock, which guards the list and its
// count alone and is never held across an MPI call (testInFlight takes
// records off the list, tests them unlocked, and puts back those still in
// flight). The count is mirrored into the Java field Request.orphans,
// written under the lock too, so the free list's drain knows when to test
// them. Safe at every thread level.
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

void throwOutOfMemory(JNIEnv *env, const char *what) {
  if (env->ExceptionCheck()) {
    return;  // an exception is pending already (NewGlobalRef may raise one)
  }
  throwJava(env, "java/lang/OutOfMemoryError", what);
}

// Large spans of records given back, kept for the next records: glibc maps
// a block of many pages afresh for each malloc and unmaps it at its free,
// so a loop of non-blocking collectives of 1 Mi ints from arrays would pay
// the page faults of two fresh 4 MiB blocks at every call. Blocks from
// kCachedFrom to kCachedUpTo bytes are kept, kCachedBlocks of them at most
// (what one collective's two sides take); a taken block is at most twice
// the bytes asked. Shared by all threads: the list is under cacheLock, held
// for the list alone and never across an MPI or JNI call. Safe at every
// thread level.
constexpr size_t kCachedFrom = size_t{64} << 10;
constexpr size_t kCachedUpTo = size_t{8} << 20;
constexpr int kCachedBlocks = 2;

struct CachedBlock {
  void *data;
  size_t bytes;
};
std::mutex cacheLock;
CachedBlock cachedBlocks[kCachedBlocks];
int cachedCount = 0;

// A block of at least bytes: a cached one that fits, else a new one; null
// when memory runs out. *size is the block's size.
void *takeBlock(size_t bytes, size_t *size) {
  if (bytes >= kCachedFrom && bytes <= kCachedUpTo) {
    std::lock_guard<std::mutex> hold(cacheLock);
    int best = -1;
    for (int i = 0; i < cachedCount; i++) {
      size_t b = cachedBlocks[i].bytes;
      if (b >= bytes && b / 2 <= bytes && (best < 0 || b < cachedBlocks[best].bytes)) {
        best = i;
      }
    }
    if (best >= 0) {
      void *data = cachedBlocks[best].data;
      *size = cachedBlocks[best].bytes;
      cachedBlocks[best] = cachedBlocks[--cachedCount];
      return data;
    }
  }
  *size = bytes;
  return nativeMalloc(bytes);
}

// Gives back a block of size bytes: kept while the cache has room, else freed.
void giveBlock(void *data, size_t size) {
  if (size >= kCachedFrom && size <= kCachedUpTo) {
    std::lock_guard<std::mutex> hold(cacheLock);
    if (cachedCount < kCachedBlocks) {
      cachedBlocks[cachedCount++] = {data, size};
      return;
    }
  }
  free(data);
}

// bytes of memory for record p: from its room while it lasts (16-byte
// aligned), else an allocation of its own, freed with the record. Null when
// memory runs out.
char *takeMemory(Pending *p, jlong bytes) {
  jlong rounded = (bytes + 15) & ~static_cast<jlong>(15);
  if (rounded <= kRecordRoom - p->used) {
    char *m = p->room + p->used;
    p->used += static_cast<int>(rounded);
    return m;
  }
  assert(p->nowned < kRecordOwned && "no native takes more memory for a record than owned[] holds");
  if (p->nowned >= kRecordOwned) {
    return nullptr;
  }
  size_t size = 0;
  void *m = takeBlock(static_cast<size_t>(std::max<jlong>(bytes, 1)), &size);
  if (m != nullptr) {
    p->owned[p->nowned] = m;
    p->ownedBytes[p->nowned++] = size;
  }
  return static_cast<char *>(m);
}

// Frees a record and the memory and references it holds, with no MPI call.
void freeRecord(JNIEnv *env, Pending *p) {
  for (int i = 0; i < p->nsides; i++) {
    if (p->sides[i].buffer != nullptr) {
      env->DeleteGlobalRef(p->sides[i].buffer);
    }
  }
  if (p->comm != nullptr) {
    env->DeleteGlobalRef(p->comm);
  }
  for (int i = 0; i < p->nowned; i++) {
    giveBlock(p->owned[i], p->ownedBytes[i]);
  }
  bool counted = p->counted;
  if (p->userOp) {
    noteSlotInFlight(p->opSlot, false);
    noteUserOpInFlight(false);
  }
  free(p);
  if (counted) {
    recordsAlive.fetch_sub(1, std::memory_order_relaxed);
  }
}

// Ends a record while MPI runs: the MPI objects it owns go (the duplicates
// of derived datatypes, an inactive persistent request), then the record.
void endRecord(JNIEnv *env, Pending *p) {
  for (int i = 0; i < p->nsides; i++) {
    Side &s = p->sides[i];
    if (s.type != MPI_DATATYPE_NULL && s.type != baseDatatype(s.code)) {
      MPI_Type_free(&s.type);
    }
  }
  if (p->persistent && p->request != MPI_REQUEST_NULL) {
    MPI_Request_free(&p->request);
  }
  freeRecord(env, p);
}

// Stores the blocks of a receive side of a derived datatype: the array's
// span is staged, each block's items are carried over with MPI_Pack and
// MPI_Unpack, and the span is stored back, so the elements between the
// items keep the values the program gave them meanwhile. Should memory run
// out, the whole span is stored, the elements between the items with the
// values they had when the operation was posted (the side was copied in).
void storeDerived(JNIEnv *env, const Side &s) {
  int largest = 0;
  for (int k = 0; k < s.nblocks; k++) {
    int size = 0;
    MPI_Pack_size(s.counts[k], s.type, MPI_COMM_SELF, &size);
    largest = std::max(largest, size);
  }
  char *stage = static_cast<char *>(nativeMalloc(static_cast<size_t>(std::max<jlong>(s.bytes, 1))));
  char *packed = static_cast<char *>(nativeMalloc(static_cast<size_t>(std::max(largest, 1))));
  if (stage == nullptr || packed == nullptr) {
    free(stage);
    free(packed);
    nativeToArray(env, s.buffer, s.esize, s.from, s.bytes, s.memory);
    return;
  }
  if (!arrayToNative(env, s.buffer, s.esize, s.from, s.bytes, stage)) {
    free(packed);
    free(stage);
    return;  // exception pending
  }
  for (int k = 0; k < s.nblocks; k++) {
    if (s.counts[k] <= 0) {
      continue;
    }
    jlong at = s.at + static_cast<jlong>(s.displs[k]) * s.extent;
    int position = 0;
    MPI_Pack(s.memory + at, s.counts[k], s.type, packed, largest, &position, MPI_COMM_SELF);
    position = 0;
    MPI_Unpack(packed, largest, &position, stage + at, s.counts[k], s.type, MPI_COMM_SELF);
  }
  nativeToArray(env, s.buffer, s.esize, s.from, s.bytes, stage);
  free(packed);
  free(stage);
}

// Stores a receive side of an array into the array: the bytes MPI counted
// in st from the items on (never beyond the span), each block of a basic
// datatype as it lies, or the items of a derived one.
void storeSide(JNIEnv *env, const Side &s, const MPI_Status &st) {
  if (s.store == kStoreReceived) {
    nativeToArray(env, s.buffer, s.esize, s.from + s.at, receivedBytes(st, s.bytes - s.at), s.memory + s.at);
    return;
  }
  if (s.type != baseDatatype(s.code)) {
    storeDerived(env, s);
    return;
  }
  for (int k = 0; k < s.nblocks && !env->ExceptionCheck(); k++) {
    if (s.counts[k] > 0) {
      jlong at = s.at + static_cast<jlong>(s.displs[k]) * s.extent;
      nativeToArray(env, s.buffer, s.esize, s.from + at, static_cast<jlong>(s.counts[k]) * s.extent, s.memory + at);
    }
  }
}

// Copies the array's span of a side into the record's memory.
bool copySideIn(JNIEnv *env, const Side &s) {
  return arrayToNative(env, s.buffer, s.esize, s.from, s.bytes, s.memory);
}

// What a released record still does once MPI has completed it: an Idup's
// communicator gets its handle (nothing is stored into arrays any more).
void endInFlight(JNIEnv *env, Pending *p, int error) {
  if (p->comm != nullptr && error == MPI_SUCCESS) {
    setHandle(env, p->comm, CommhandleID, p->newcomm);
  }
  p->active = false;
  endRecord(env, p);
}

}  // namespace

jlong receivedBytes(const MPI_Status &st, jlong room) {
  int got = 0;
  MPI_Get_count(&st, MPI_BYTE, &got);
  return got < 0 ? room : std::min<jlong>(got, room);
}

void startCountingRecords() {
  countingRecords.store(true, std::memory_order_relaxed);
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

bool endReceive(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong bytes,
                bool derived, const MPI_Status &st) {
  if (derived) {
    return endSpan(loan, env, buf, esize, from, 0, bytes);
  }
  return endSpan(loan, env, buf, esize, from, at, receivedBytes(st, bytes - at));
}

void endStatus(JNIEnv *env, jobject status, const MPI_Status &st, bool stored, int rc, const char *call,
               const char *javaCall) {
  if (stored) {
    fillStatus(env, status, st, MPI_UNDEFINED, rc);
  }
  mpiFailed(env, rc, call, javaCall);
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

Pending *newRecord(JNIEnv *env, RecordKind kind) {
  auto *p = static_cast<Pending *>(nativeCalloc(1, sizeof(Pending)));
  if (p == nullptr) {
    throwOutOfMemory(env, "no native memory for the record of a request");
    return nullptr;  // exception pending
  }
  p->request = MPI_REQUEST_NULL;
  p->kind = kind;
  p->newcomm = MPI_COMM_NULL;
  p->opSlot = -1;
  p->counted = countingRecords.load(std::memory_order_relaxed);
  if (p->counted) {
    recordsAlive.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}

bool lendSide(JNIEnv *env, Pending *p, jobject buf, jint code, jint offset, jint lo, jint n, SideRole role,
              void **items, Side **side) {
  if (buf != nullptr && !lendableCode(env, code)) {
    return false;  // exception pending, nothing lent
  }
  if (side != nullptr) {
    *side = nullptr;
  }
  if (buf == nullptr) {
    *items = MPI_IN_PLACE;
    return true;
  }
  assert(p->nsides < 2 && "a record has two sides at most");
  Side &s = p->sides[p->nsides++];  // counted now: freeRecord drops its reference whatever happens next
  s.code = code;
  s.esize = elementBytes(code);
  s.from = static_cast<jlong>(lo) * s.esize;
  s.at = static_cast<jlong>(offset - lo) * s.esize;
  s.bytes = static_cast<jlong>(n) * s.esize;
  s.type = MPI_DATATYPE_NULL;
  s.store = kStoreNothing;
  char *memory = nullptr;
  s.direct = directBuffer(env, buf, &memory);
  if (s.direct) {
    s.memory = memory != nullptr ? memory + s.from : nullptr;
  } else {
    s.memory = takeMemory(p, s.bytes);
    if (s.memory == nullptr) {
      throwOutOfMemory(env, "no native memory for the span of a request");
      return false;  // exception pending
    }
  }
  s.copyIn = !s.direct && role != kReceiveSide;
  // A direct buffer must outlive MPI's use of it; an array is stored into,
  // or copied in again at each start of a persistent request.
  if (s.direct || role != kSendSide || p->persistent) {
    s.buffer = env->NewGlobalRef(buf);
    if (s.buffer == nullptr) {
      throwOutOfMemory(env, "no global reference for the buffer of a request");
      return false;  // exception pending
    }
  }
  if (s.copyIn && !p->persistent && !arrayToNative(env, buf, s.esize, s.from, s.bytes, s.memory)) {
    return false;  // exception pending
  }
  *items = s.memory != nullptr ? s.memory + s.at : nullptr;
  if (side != nullptr) {
    *side = &s;
  }
  return true;
}

bool storeBlocks(JNIEnv *env, Pending *p, Side *side, MPI_Datatype type, const int *counts, const int *displs,
                 int nblocks, const char *javaCall) {
  if (side == nullptr || side->direct) {
    return true;  // MPI_IN_PLACE's side is the receive side's; a direct buffer is written in place
  }
  side->store = kStoreBlocks;
  side->counts = counts;
  side->displs = displs;
  side->nblocks = nblocks;
  MPI_Aint lb = 0;
  MPI_Type_get_extent(type, &lb, &side->extent);
  if (type == baseDatatype(side->code)) {
    side->type = type;
    return true;
  }
  // The completion packs each block's items: their packed size must fit an int.
  for (int k = 0; k < nblocks; k++) {
    int packed = 0;
    if (counts[k] > 0 && !packedBytes(env, counts[k], type, MPI_COMM_SELF, &packed, javaCall)) {
      return false;  // exception pending
    }
  }
  int rc = MPI_Type_dup(type, &side->type);
  if (rc != MPI_SUCCESS) {
    side->type = MPI_DATATYPE_NULL;
    mpiFailed(env, rc, "MPI_Type_dup", javaCall);
    return false;  // exception pending
  }
  // The elements between the items start as the array holds them now.
  if (!side->copyIn) {
    side->copyIn = true;
    if (!p->persistent && !copySideIn(env, *side)) {
      return false;  // exception pending
    }
  }
  return true;
}

bool storeItems(JNIEnv *env, Pending *p, Side *side, MPI_Datatype type, int count, const char *javaCall) {
  if (side == nullptr) {
    return true;
  }
  side->one = count;
  side->zero = 0;
  return storeBlocks(env, p, side, type, &side->one, &side->zero, 1, javaCall);
}

int *copyInts(JNIEnv *env, Pending *p, jintArray array, jsize n) {
  auto *copy = reinterpret_cast<int *>(takeMemory(p, static_cast<jlong>(n) * sizeof(int)));
  if (copy == nullptr) {
    throwOutOfMemory(env, "no native memory for the counts of a request");
    return nullptr;  // exception pending
  }
  static_assert(sizeof(jint) == sizeof(int), "a jint is an int");
  env->GetIntArrayRegion(array, 0, n, reinterpret_cast<jint *>(copy));
  return env->ExceptionCheck() ? nullptr : copy;
}

Pending *posted(JNIEnv *env, Pending *p, int rc, const char *call, const char *javaCall) {
  if (rc != MPI_SUCCESS) {
    endRecord(env, p);
    mpiFailed(env, rc, call, javaCall);
    return nullptr;  // exception pending
  }
  p->active = !p->persistent;
  p->stored = false;
  return p;
}

Pending *dropRecord(JNIEnv *env, Pending *p) {
  if (p != nullptr) {
    endRecord(env, p);
  }
  return nullptr;  // the exception that stopped the post pending
}

void reducesWith(Pending *p, MPI_Op op) {
  if (!p->userOp && isUserOperation(op)) {
    p->userOp = true;
    p->opSlot = userOpSlot(op);
    noteSlotInFlight(p->opSlot, true);
    noteUserOpInFlight(true);
  }
}

namespace {

// The prologue of the records of one span: a record of the kind with the
// span of buf lent as its one side (see lendSide); a receive of a derived
// datatype stores its items one by one, a basic one the bytes that arrive.
// Null with the exception pending.
Pending *spanRecord(JNIEnv *env, RecordKind kind, bool persistent, jobject buf, jint offset, jint count,
                    MPI_Datatype type, jint code, jint lo, jint n, bool derived, void **items,
                    const char *javaCall) {
  Pending *p = newRecord(env, kind);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  p->persistent = persistent;
  bool receive = kind == kReceiveRecord;
  Side *side = nullptr;
  if (!lendSide(env, p, buf, code, offset, lo, n, receive ? kReceiveSide : kSendSide, items, &side)) {
    return dropRecord(env, p);  // exception pending
  }
  if (receive && derived) {
    if (!storeItems(env, p, side, type, count, javaCall)) {
      return dropRecord(env, p);  // exception pending
    }
  } else if (receive && !side->direct) {
    side->store = kStoreReceived;
  }
  return p;
}

// The send of a persistent request in a mode.
int sendInitInMode(jint mode, const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
                   MPI_Request *request) {
  switch (mode) {
    case kSynchronous: return MPI_Ssend_init(buf, count, type, dest, tag, comm, request);
    case kBuffered: return MPI_Bsend_init(buf, count, type, dest, tag, comm, request);
    case kReady: return MPI_Rsend_init(buf, count, type, dest, tag, comm, request);
    default: return MPI_Send_init(buf, count, type, dest, tag, comm, request);
  }
}

const char *sendInitCallName(jint mode) {
  static const char *const names[] = {"MPI_Send_init", "MPI_Ssend_init", "MPI_Bsend_init", "MPI_Rsend_init"};
  return names[mode >= kStandard && mode <= kReady ? mode : kStandard];
}

const char *sendInitJavaName(jint mode) {
  static const char *const names[] = {"Comm.Send_init", "Comm.Ssend_init", "Comm.Bsend_init", "Comm.Rsend_init"};
  return names[mode >= kStandard && mode <= kReady ? mode : kStandard];
}

}  // namespace

Pending *postSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm) {
  const char *javaCall = sendJavaName(mode, true);
  void *items = nullptr;
  Pending *p = spanRecord(env, kSendRecord, false, buf, offset, count, type, code, lo, n, false, &items, javaCall);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  int rc = isendInMode(mode, items, count, type, dest, tag, comm, &p->request);
  return posted(env, p, rc, sendCallName(mode, true), javaCall);
}

Pending *receiveRecord(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                       jint n, bool derived, void **items, const char *javaCall) {
  return spanRecord(env, kReceiveRecord, false, buf, offset, count, type, code, lo, n, derived, items, javaCall);
}

Pending *postReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm) {
  void *items = nullptr;
  Pending *p = receiveRecord(env, buf, offset, count, type, code, lo, n, derived, &items, "Comm.Irecv");
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  int rc = MPI_Irecv(items, count, type, source, tag, comm, &p->request);
  return posted(env, p, rc, "MPI_Irecv", "Comm.Irecv");
}

Pending *initSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm) {
  const char *javaCall = sendInitJavaName(mode);
  void *items = nullptr;
  Pending *p = spanRecord(env, kSendRecord, true, buf, offset, count, type, code, lo, n, false, &items, javaCall);
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  int rc = sendInitInMode(mode, items, count, type, dest, tag, comm, &p->request);
  return posted(env, p, rc, sendInitCallName(mode), javaCall);
}

Pending *initReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm) {
  void *items = nullptr;
  Pending *p = spanRecord(env, kReceiveRecord, true, buf, offset, count, type, code, lo, n, derived, &items,
                          "Comm.Recv_init");
  if (p == nullptr) {
    return nullptr;  // exception pending
  }
  int rc = MPI_Recv_init(items, count, type, source, tag, comm, &p->request);
  return posted(env, p, rc, "MPI_Recv_init", "Comm.Recv_init");
}

bool readyToStart(JNIEnv *env, Pending *p) {
  if (p->active) {
    throwJava(env, "java/lang/IllegalStateException",
              "the persistent request is active: complete it before it is started again");
    return false;  // exception pending
  }
  if (p->request == MPI_REQUEST_NULL) {
    // MPI frees a persistent request whose operation failed (under a
    // returning error handler): MPI_Start would be MPI's error on no
    // communicator, which ends the job.
    throwJava(env, "java/lang/IllegalStateException",
              "the persistent request's last operation failed and MPI freed the request: Free it and make a new one");
    return false;  // exception pending
  }
  for (int i = 0; i < p->nsides; i++) {
    if (p->sides[i].copyIn && !p->sides[i].direct && !copySideIn(env, p->sides[i])) {
      return false;  // exception pending, nothing started
    }
  }
  p->stored = false;
  return true;
}

void storeResults(JNIEnv *env, Pending *p, const MPI_Status &st, int error) {
  if (!p->active || p->stored) {
    return;
  }
  p->stored = true;
  bool store = error == MPI_SUCCESS;
  if (p->kind == kReceiveRecord && error != MPI_ERR_PENDING) {
    // What MPI reports in the status: the whole message, or, after a failed
    // receive (a truncated message), the part MPI wrote; nothing for a
    // cancelled one.
    int cancelled = 0;
    MPI_Test_cancelled(&st, &cancelled);
    store = !cancelled;
  }
  for (int i = 0; i < p->nsides && store && !env->ExceptionCheck(); i++) {
    if (p->sides[i].store != kStoreNothing) {
      storeSide(env, p->sides[i], st);
    }
  }
  if (p->comm != nullptr && error == MPI_SUCCESS) {
    setHandle(env, p->comm, CommhandleID, p->newcomm);
  }
}

bool finishPending(JNIEnv *env, Pending *p, const MPI_Status &st, int error) {
  if (!p->persistent && p->request != MPI_REQUEST_NULL) {
    // MPI still holds the request (a call that failed before completing
    // it): keep the record, and its memory, until the request has gone.
    keepInFlight(env, p);
    return false;
  }
  storeResults(env, p, st, error);
  p->active = false;
  if (p->persistent) {
    return true;  // inactive, to be started again
  }
  endRecord(env, p);
  return false;
}

int releasePending(JNIEnv *env, Pending *p) {
  if (mpiFinalized()) {
    // MPI has ended: nothing is in flight any more, and no MPI call may be made.
    freeRecord(env, p);
    return inFlightCount.load();
  }
  if (!p->active) {
    endRecord(env, p);
    return inFlightCount.load();
  }
  MPI_Status st = emptyStatus();
  if (p->kind == kReceiveRecord) {
    MPI_Cancel(&p->request);
    int rc = MPI_Wait(&p->request, &st);
    storeResults(env, p, st, rc);
    p->active = false;
    endRecord(env, p);
    return inFlightCount.load();
  }
  int done = 0;
  int rc = MPI_Test(&p->request, &done, &st);
  if (done || (!p->persistent && p->request == MPI_REQUEST_NULL)) {
    endInFlight(env, p, rc);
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
    int rc = MPI_SUCCESS;
    if (!ended) {
      rc = MPI_Test(&p->request, &done, &st);
    }
    if (ended) {
      freeRecord(env, p);
    } else if (done || (!p->persistent && p->request == MPI_REQUEST_NULL)) {
      if (!p->persistent) {
        p->request = MPI_REQUEST_NULL;
      }
      endInFlight(env, p, rc);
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
