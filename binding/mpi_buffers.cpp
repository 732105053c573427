// The datatype and buffer services: the communicator and datatype field IDs,
// the base-type table, and the loans of Java buffers to MPI.
//
// A direct java.nio buffer is lent in place: MPI reads and writes its memory
// at the address that GetDirectBufferAddress gives, with no copy, in every
// native that lends a buffer (collectives, reductions, point-to-point).
//
// A Java array is copied into native scratch memory and copied back at the
// release; no pin or critical region is held while MPI runs (a critical
// region covers only each memcpy, which is faster than HotSpot's
// element-wise Get<Type>ArrayRegion). getBufPtr is given no count: its loan
// copies the array from the offset to the end, unless the Java front has
// planned the call's loans (LoanPlan), which gives the elements the items
// reach and whether MPI overwrites them all, as on the receive side of a
// basic datatype, where nothing is copied in. The point-to-point natives
// know the exact span a call reaches and lend only that (lendSpan).
//
// A native holds at most two loans at once, so two scratch slots serve every
// loan and are reused: a loan costs its copies and no allocation. A slot
// keeps its memory up to kKeepBytes. A larger area is kept too when its
// loan was of the exact span a call reaches (the point-to-point calls, and
// the collectives that the Java front planned): the next call of that size
// then needs no fresh memory, which the kernel zero-fills page by page as
// the copy first touches it (at 64 MiB that costs more than the copy
// itself). Such an area is given back once stale, when the thread's next
// loan does not use it: it has not served a loan above kKeepBytes for
// kStaleNs, or a collection of the Java heap has run since it served one
// (the front notes each one, noteCollection, which also gives back the
// calling thread's stale areas at once); and at MPI.Finalize
// (releaseScratch) and when the thread ends. An
// area of a loan lent to the end of the array (getBufPtr without a plan),
// whose size says nothing of the message, is given back when its loan
// ends, so one very large call does not leave its copy resident. A third
// loan at once, which no native takes, gets memory of its own.
//
// A native takes its receive side first and its send side second. So the
// second of two loans held at once is a send side, which MPI only reads: its
// release copies nothing back. A loan held alone may be either side and is
// always copied back.
//
// Two loans of one array work because the receive side is taken first and
// released last: its copy-back lays MPI's results over the array whatever the
// send side took.
//
// A blocking point-to-point call of a Java array lends it in place instead,
// at the thread levels where that is safe (lendBlockingSpan, mpi_buffers.h):
// no copy, no scratch memory.
//
// Threads: the slots, the staging area, the plan and the count of loans out
// belong to the calling thread (one set per thread, thread_local), so threads
// that call MPI at once (MPI.THREAD_MULTIPLE) never share them and no lock is
// taken; a thread's memory is freed when the thread ends. The count of bytes
// copied, kept for the tests, is atomic. This holds at every thread level.
#include <jni.h>
#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mpi_buffers.h"
#include "mpibind.h"

extern "C" {

jfieldID CommhandleID = nullptr;
jfieldID DatatypehandleID = nullptr;
jfieldID DatatypebaseTypeID = nullptr;

}  // extern "C"

namespace {

// The pair types that MPI does not predefine (SHORT2, LONG2): two elements
// of the value's type, made and committed once MPI runs (startPairTypes).
// Written once, by the thread that starts MPI, before any other thread may
// call MPI; atomic all the same, so any thread reads them whole. Safe at
// every thread level.
std::atomic<MPI_Datatype> shortPair{MPI_DATATYPE_NULL};
std::atomic<MPI_Datatype> longPair{MPI_DATATYPE_NULL};

// The base types by code: the one table of the binding. The Java front
// reads it through Datatype.baseTypes (the element sizes, the Java array of
// each code, the pairs), and every native asks it here.
struct BaseType {
  const char *name;          // as a program writes it: "INT"
  char array;                // the JNI letter of the Java array's elements ('I' for int[]); 0: direct buffers only
  int elementBytes;          // bytes of one element of the array (and of one basic MPI element)
  int perItem;               // elements of one item: 2 for a (value, index) pair
  MPI_Datatype (*datatype)();  // the MPI datatype of one item; MPI_DATATYPE_NULL for none
};
constexpr BaseType kBaseTypes[] = {
    {"BYTE", 'B', 1, 1, [] { return MPI_SIGNED_CHAR; }},
    {"CHAR", 'C', 2, 1, [] { return MPI_UNSIGNED_SHORT; }},
    {"SHORT", 'S', 2, 1, [] { return MPI_SHORT; }},
    {"BOOLEAN", 'Z', 1, 1, [] { return MPI_C_BOOL; }},
    {"INT", 'I', 4, 1, [] { return MPI_INT; }},
    {"LONG", 'J', 8, 1, [] { return MPI_INT64_T; }},
    {"FLOAT", 'F', 4, 1, [] { return MPI_FLOAT; }},
    {"DOUBLE", 'D', 8, 1, [] { return MPI_DOUBLE; }},
    {"PACKED", 'B', 1, 1, [] { return MPI_PACKED; }},
    {"INT2", 'I', 4, 2, [] { return MPI_2INT; }},
    {"SHORT2", 'S', 2, 2, [] { return shortPair.load(std::memory_order_acquire); }},
    {"LONG2", 'J', 8, 2, [] { return longPair.load(std::memory_order_acquire); }},
    {"FLOAT2", 'F', 4, 2, [] { return MPI_2REAL; }},
    {"DOUBLE2", 'D', 8, 2, [] { return MPI_2DOUBLE_PRECISION; }},
    {"MIXED", 0, 1, 1, [] { return MPI_DATATYPE_NULL; }},  // a type of several base types: derived ones only
};
constexpr jint kCodes = static_cast<jint>(sizeof kBaseTypes / sizeof kBaseTypes[0]);
static_assert(kCodes == kMixedCode + 1, "the codes of mpi_buffers.h follow the table");

// Bytes of one element by base-type code, as dt_sizes publishes them: taken
// from the table at compile time (never written).
struct ElementSizes {
  int bytes[kCodes];
};
constexpr ElementSizes sizesOfTable() {
  ElementSizes sizes = {};
  for (jint code = 0; code < kCodes; code++) {
    sizes.bytes[code] = kBaseTypes[code].elementBytes;
  }
  return sizes;
}
ElementSizes elementSizes = sizesOfTable();

// Scratch memory above this size is freed when its loan ends, unless the
// loan was of an exact span (see the top). 8 MiB keeps a slot for a
// collective of 1 Mi elements of any base type.
constexpr size_t kKeepBytes = size_t{8} << 20;

// A larger area of an exact span that has not served for this long is
// given back at the thread's next loan.
constexpr int64_t kStaleNs = 1000000000;

// Collections of the Java heap that the front has noted (noteCollection).
// Process-wide: any thread notes them, every thread compares its areas'
// count against it; atomic, so this holds at every thread level.
std::atomic<unsigned> collectionsNoted{0};

// Monotonic nanoseconds.
int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Native memory that is reused: grown on demand, given back when large.
struct Scratch {
  void *data;
  size_t capacity;
};

// One loan: where its elements are and which elements of the array they are.
struct Loan {
  Scratch area;
  bool busy;    // lent out now
  bool pooled;  // one of the two slots, else memory of its own
  bool direct;  // a getMPIBuf area packed from a direct buffer
  jsize start;  // first element of the array in the area
  jsize count;    // elements in the area
  bool copyBack;  // the release copies the area back into the array
  bool exact;     // the loan is of the exact span a call reaches: a large area may stay
  bool large;     // the loan needs more than kKeepBytes (only such a loan keeps a large area fresh)
  int64_t servedAt;             // when a large area last served (nowNs)
  unsigned servedCollections;   // collectionsNoted when it last served
  Loan *next;     // the other loans of their own
};

// The plan of the loans of the next collective native, written by the Java
// front (LoanPlan) through a direct buffer over the calling thread's plan
// just before it calls the native, and cleared when the native's loans end
// (and by the front right after the call). Entry k describes the native's
// k-th loan: its side (a send side is not copied back; a receive side that
// MPI writes whole, a basic datatype, is not copied in), the offset, base-type
// code and array length it expects (a check that the plan is this loan's),
// and the elements from the offset that the call's items reach. A loan that
// finds no plan, or one that does not match, lends the array to its end; a
// loan of one side that meets an entry of the other fails loudly.
enum PlanSide : jint { kPlanSend = 0, kPlanReceive = 1, kPlanOverwrite = 2 };
struct PlanEntry {
  jint side;    // a PlanSide
  jint offset;
  jint code;
  jint length;  // the array's length, -1 for a direct buffer
  jint reach;   // elements from the offset that the items reach
};
struct LoanPlan {
  jint loans;  // entries armed for the next native, 0 for none
  jint taken;  // entries used so far
  PlanEntry entry[2];
};

// The side a loan is taken for: named by the loans of a collective native
// (CallLoans), unknown for a loan of getBufPtr called on its own.
enum LoanSide : int { kSideUnknown = -1, kSideSend = kPlanSend, kSideReceive = kPlanReceive };

// What one thread's loans use; see the threads paragraph at the top.
struct ThreadLoans {
  Loan slots[2];
  Loan *extraLoans;  // loans of their own now out, most recent first
  int loansOut;      // loans of getBufPtr and getMPIBuf now out, those made in place included
  LoanPlan plan;
  Scratch staging;   // the array elements around a derived datatype's items while they are packed

  ~ThreadLoans() {
    free(slots[0].area.data);
    free(slots[1].area.data);
    free(staging.data);
    while (extraLoans != nullptr) {
      Loan *next = extraLoans->next;
      free(extraLoans->area.data);
      free(extraLoans);
      extraLoans = next;
    }
  }
};

thread_local ThreadLoans threadLoans = {};

// The reference that getBufPtr hands out for a loan made in place; never
// written, only compared with (by address): shared by all threads, safe at
// every level.
Loan inPlace = {};

// Bytes copied between Java arrays and native memory so far, for the tests.
// Counted with a relaxed load and store rather than an atomic add, which
// would cost every copy a locked instruction: exact while one thread copies
// at a time (THREAD_SINGLE and FUNNELED, and THREAD_SERIALIZED, whose turns
// order the copies); at THREAD_MULTIPLE, copies that threads make at the
// same moment may go uncounted (the tests that read it copy on one thread).
// Never torn, at any level.
std::atomic<unsigned long long> bytesCopied{0};

void countCopied(jlong n) {
  bytesCopied.store(bytesCopied.load(std::memory_order_relaxed) + static_cast<unsigned long long>(n),
                    std::memory_order_relaxed);
}

// java.nio.Buffer, looked up at load (initServices): the one test that tells
// a buffer from an array. (GetDirectBufferAddress makes the same test, but
// says null both for an array and for a buffer of no memory.) A global
// reference written once in JNI_OnLoad, before any native runs, and only read
// afterwards: safe at every thread level.
jclass bufferClass = nullptr;

// boolean[], looked up at load too: an array that takes only JNI_FALSE and
// JNI_TRUE, whatever bytes MPI brings.
jclass booleanArrayClass = nullptr;

// The plan's entry for the loan being taken now, or null.
const PlanEntry *nextPlanned(LoanPlan &plan) {
  if (plan.taken >= plan.loans || plan.taken >= 2) {
    return nullptr;
  }
  return &plan.entry[plan.taken++];
}

void throwOutOfMemory(JNIEnv *env, const char *what) {
  if (!env->ExceptionCheck()) {
    throwJava(env, "java/lang/OutOfMemoryError", what);
  }
}

// Makes room for at least bytes in s; old contents are lost on growth. False
// when memory runs out: s then holds nothing (and stays usable).
bool grow(Scratch &s, size_t bytes) {
  if (bytes < 64) {
    bytes = 64;
  }
  if (s.capacity >= bytes) {
    return true;
  }
  free(s.data);
  s = {};
  if (bytes > SIZE_MAX - 4095) {
    return false;
  }
  bytes = (bytes + 4095) & ~static_cast<size_t>(4095);
  // Zeroed, so that an area never hands MPI or an array bytes of an earlier call.
  void *data = nativeCalloc(1, bytes);
  if (data == nullptr) {
    return false;
  }
  s.data = data;
  s.capacity = bytes;
  return true;
}

// Gives back the memory of s when it is larger than what is kept.
void trim(Scratch &s) {
  if (s.capacity > kKeepBytes) {
    free(s.data);
    s = {};
  }
}

// Whether the area of a free slot is large and stale (see the top).
bool stale(const Loan &slot, int64_t now, unsigned collections) {
  return !slot.busy && slot.area.capacity > kKeepBytes &&
         (now - slot.servedAt > kStaleNs || collections != slot.servedCollections);
}

// Gives back the large areas of the thread's free slots that are stale; a
// clock read only when there is a large area.
void dropStale(ThreadLoans &t) {
  if (t.slots[0].area.capacity <= kKeepBytes && t.slots[1].area.capacity <= kKeepBytes) {
    return;
  }
  int64_t now = nowNs();
  unsigned collections = collectionsNoted.load(std::memory_order_relaxed);
  for (Loan &slot : t.slots) {
    if (stale(slot, now, collections)) {
      free(slot.area.data);
      slot.area = {};
    }
  }
}

// A free slot (the one whose area holds bytes with the least to spare, else
// the smallest, so that a larger area stays for a larger loan), or a loan of
// its own when both slots are out; null when memory runs out.
Loan *takeLoan(ThreadLoans &t, size_t bytes) {
  Loan *best = nullptr;
  for (Loan &slot : t.slots) {
    if (slot.busy) {
      continue;
    }
    bool fits = slot.area.capacity >= bytes;
    bool bestFits = best != nullptr && best->area.capacity >= bytes;
    if (best == nullptr || (fits != bestFits ? fits : slot.area.capacity < best->area.capacity)) {
      best = &slot;
    }
  }
  if (best != nullptr) {
    best->busy = true;
    best->pooled = true;
    best->direct = false;
    return best;
  }
  auto *loan = static_cast<Loan *>(nativeCalloc(1, sizeof(Loan)));
  if (loan == nullptr) {
    return nullptr;
  }
  loan->busy = true;
  loan->next = t.extraLoans;
  t.extraLoans = loan;
  return loan;
}

// Ends a loan: a slot becomes free (its memory kept unless large and of a
// loan that was not exact; a large area notes when it served a large loan,
// so that small loans do not keep it), a loan of its own is freed.
void giveBack(ThreadLoans &t, Loan *loan) {
  if (loan->pooled) {
    loan->busy = false;
    if (!loan->exact) {
      trim(loan->area);
    } else if (loan->large) {
      loan->servedAt = nowNs();
      loan->servedCollections = collectionsNoted.load(std::memory_order_relaxed);
    }
    return;
  }
  Loan **link = &t.extraLoans;
  while (*link != loan) {
    link = &(*link)->next;
  }
  *link = loan->next;
  free(loan->area.data);
  free(loan);
}

// A loan with room for bytes, of an exact span or not (see the top), or null
// with OutOfMemoryError pending (nothing taken). The stale areas of the
// other free slot are given back.
Loan *takeLoanOf(JNIEnv *env, ThreadLoans &t, size_t bytes, bool exact) {
  Loan *loan = takeLoan(t, bytes);
  if (loan != nullptr) {
    loan->exact = exact;
    loan->large = bytes > kKeepBytes;
  }
  dropStale(t);
  if (loan == nullptr || !grow(loan->area, bytes)) {
    if (loan != nullptr) {
      giveBack(t, loan);
    }
    throwOutOfMemory(env, "no native memory for the copy of a Java array that MPI uses");
    return nullptr;  // exception pending
  }
  return loan;
}

// The loan whose area starts at area; null for an area that is no loan's
// (the memory of a direct buffer, lent in place).
Loan *loanOfArea(ThreadLoans &t, void *area) {
  for (Loan &slot : t.slots) {
    if (slot.busy && slot.area.data == area) {
      return &slot;
    }
  }
  Loan *loan = t.extraLoans;
  while (loan != nullptr && loan->area.data != area) {
    loan = loan->next;
  }
  return loan;
}

}  // namespace

bool initServices(JNIEnv *env) {
  jclass cls = env->FindClass("java/nio/Buffer");
  if (cls == nullptr) {
    return false;  // NoClassDefFoundError pending
  }
  bufferClass = static_cast<jclass>(env->NewGlobalRef(cls));
  env->DeleteLocalRef(cls);
  if (bufferClass == nullptr) {
    return false;
  }
  cls = env->FindClass("[Z");
  if (cls == nullptr) {
    return false;  // NoClassDefFoundError pending
  }
  booleanArrayClass = static_cast<jclass>(env->NewGlobalRef(cls));
  env->DeleteLocalRef(cls);
  return booleanArrayClass != nullptr;
}

int elementBytes(jint code) {
  return code >= 0 && code < kCodes ? kBaseTypes[code].elementBytes : 1;
}

// An array costs one JNI test; the Java front passes no heap buffer.
bool directBuffer(JNIEnv *env, jobject buf, char **memory) {
  if (!env->IsInstanceOf(buf, bufferClass)) {
    *memory = nullptr;
    return false;
  }
  *memory = static_cast<char *>(env->GetDirectBufferAddress(buf));
  return true;
}

namespace {

// The elements of array held in a critical region, or null when the JVM
// cannot lend them (or a test armed a failure, testhooks.h). No JNI call may
// follow until ReleasePrimitiveArrayCritical.
void *lendCritical(JNIEnv *env, jarray array) {
  return injectedFailure() ? nullptr : env->GetPrimitiveArrayCritical(array, nullptr);
}

// The part of bytes [*from, *from + *n) that lies inside an array of
// length elements of esize bytes (the count may come out 0).
void clipBytes(jsize length, int esize, jlong *from, jlong *n) {
  jlong first = std::max<jlong>(*from, 0);
  jlong last = std::min<jlong>(*from + *n, static_cast<jlong>(length) * esize);
  *n = last > first ? last - first : 0;
  *from = first;
}

// Copies n elements of the array from element start into dst (only those
// inside the array; dst keeps its bytes for the others).
bool getRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, void *dst) {
  int size = elementBytes(code);
  return arrayToNative(env, buf, size, static_cast<jlong>(start) * size, static_cast<jlong>(n) * size, dst);
}

// Copies n elements from src into the array from element start on (only
// those that fall inside the array).
bool setRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, const void *src) {
  int size = elementBytes(code);
  return nativeToArray(env, buf, size, static_cast<jlong>(start) * size, static_cast<jlong>(n) * size, src);
}

// Elements of a plain copy of count items of a basic datatype, or -1 when
// the packed form is not a plain copy (a derived datatype, or a packed size
// other than count times the type size).
jsize plainElements(MPI_Datatype type, jint code, jint count, int packed) {
  if (type != baseDatatype(code)) {
    return -1;
  }
  int typeSize = 0;
  if (MPI_Type_size(type, &typeSize) != MPI_SUCCESS) {
    return -1;
  }
  if (static_cast<long long>(count) * typeSize != packed) {
    return -1;
  }
  return packed / elementBytes(code);
}

// The array elements that count items of a derived datatype at offset touch:
// before elements ahead of offset and after elements from offset on. False
// when the span does not fit the elements of a Java array (a datatype whose
// extent overflows), with IllegalArgumentException pending.
bool spanOf(JNIEnv *env, MPI_Datatype type, jint count, int esize, jsize *before, jsize *after) {
  MPI_Aint lb = 0, extent = 0, trueLb = 0, trueExtent = 0;
  MPI_Type_get_extent(type, &lb, &extent);
  MPI_Type_get_true_extent(type, &trueLb, &trueExtent);
  __int128 lo = 0, hi = 0;
  if (count > 0) {
    __int128 last = static_cast<__int128>(count - 1) * extent;
    lo = std::min<__int128>({0, trueLb, trueLb + last});
    hi = std::max<__int128>({0, static_cast<__int128>(trueLb) + trueExtent, trueLb + last + trueExtent});
  }
  __int128 b = (-lo + esize - 1) / esize, a = (hi + esize - 1) / esize;
  if (b > INT32_MAX || a > INT32_MAX || a + b > INT32_MAX) {
    throwJava(env, "java/lang/IllegalArgumentException",
              "the items of the datatype span more elements than a Java array holds");
    return false;  // exception pending
  }
  *before = static_cast<jsize>(b);
  *after = static_cast<jsize>(a);
  return true;
}

}  // namespace

MPI_Datatype baseDatatype(jint code) {
  return code >= 0 && code < kCodes ? kBaseTypes[code].datatype() : MPI_DATATYPE_NULL;
}

MPI_Datatype elementDatatype(jint code) {
  if (code >= 0 && code < kCodes && kBaseTypes[code].perItem == 2) {
    for (jint value = 0; value < kCodes; value++) {
      if (kBaseTypes[value].perItem == 1 && kBaseTypes[value].array == kBaseTypes[code].array) {
        return baseDatatype(value);
      }
    }
  }
  return code == kMixedCode ? MPI_BYTE : baseDatatype(code);
}

int baseTypeCount() {
  return kCodes;
}

int baseTypeLayout(jint code, jint *out) {
  if (code < 0 || code >= kCodes) {
    return 0;
  }
  out[0] = kBaseTypes[code].elementBytes;
  out[1] = kBaseTypes[code].perItem;
  out[2] = kBaseTypes[code].array;
  return 3;
}

const char *baseTypeName(jint code) {
  return code >= 0 && code < kCodes ? kBaseTypes[code].name : nullptr;
}

bool startPairTypes() {
  if (shortPair.load(std::memory_order_acquire) != MPI_DATATYPE_NULL) {
    return true;  // made already: MPI starts once
  }
  MPI_Datatype pairs[2] = {MPI_DATATYPE_NULL, MPI_DATATYPE_NULL};
  const MPI_Datatype values[2] = {MPI_SHORT, MPI_INT64_T};
  const char *names[2] = {"MPI_2SHORT", "MPI_2INT64_T"};
  for (int i = 0; i < 2; i++) {
    if (MPI_Type_contiguous(2, values[i], &pairs[i]) != MPI_SUCCESS || MPI_Type_commit(&pairs[i]) != MPI_SUCCESS) {
      return false;
    }
    MPI_Type_set_name(pairs[i], names[i]);
  }
  shortPair.store(pairs[0], std::memory_order_release);
  longPair.store(pairs[1], std::memory_order_release);
  return true;
}

int loanPlanLayout(jint *out, int n) {
  const jint layout[] = {
      static_cast<jint>(sizeof(LoanPlan)),
      static_cast<jint>(offsetof(LoanPlan, loans)),
      static_cast<jint>(offsetof(LoanPlan, taken)),
      static_cast<jint>(offsetof(LoanPlan, entry)),
      static_cast<jint>(sizeof(PlanEntry)),
      static_cast<jint>(offsetof(PlanEntry, side)),
      static_cast<jint>(offsetof(PlanEntry, offset)),
      static_cast<jint>(offsetof(PlanEntry, code)),
      static_cast<jint>(offsetof(PlanEntry, length)),
      static_cast<jint>(offsetof(PlanEntry, reach)),
      kPlanSend,
      kPlanReceive,
      kPlanOverwrite,
      2,  // entries
  };
  int count = static_cast<int>(sizeof layout / sizeof layout[0]);
  for (int i = 0; i < count && i < n; i++) {
    out[i] = layout[i];
  }
  return count;
}

void *loanPlanMemory(jlong *bytes) {
  *bytes = sizeof(LoanPlan);
  return &threadLoans.plan;
}

void noteCollection() {
  collectionsNoted.fetch_add(1, std::memory_order_relaxed);
  dropStale(threadLoans);
}

void releaseScratch() {
  ThreadLoans &t = threadLoans;
  for (Loan &slot : t.slots) {
    if (!slot.busy) {
      free(slot.area.data);
      slot.area = {};
    }
  }
  free(t.staging.data);
  t.staging = {};
}

unsigned long long arrayBytesCopied() {
  return bytesCopied.load(std::memory_order_relaxed);
}

size_t scratchBytesHeld() {
  ThreadLoans &t = threadLoans;
  return t.slots[0].area.capacity + t.slots[1].area.capacity + t.staging.capacity;
}

bool packedBytes(JNIEnv *env, jint count, MPI_Datatype type, MPI_Comm comm, int *bytes, const char *javaCall) {
  MPI_Count size = 0;
  *bytes = 0;
  if (mpiFailed(env, MPI_Type_size_x(type, &size), "MPI_Type_size_x", javaCall)) {
    return false;  // exception pending
  }
  if (static_cast<__int128>(size) * count > INT_MAX - 64) {
    throwJava(env, "java/lang/IllegalArgumentException",
              "the items pack into more than 2 GiB, more than one MPI call moves: split the call");
    return false;  // exception pending
  }
  return !mpiFailed(env, MPI_Pack_size(count, type, comm, bytes), "MPI_Pack_size", javaCall);
}

int loansOutstanding() {
  return threadLoans.loansOut;
}

bool arrayToNative(JNIEnv *env, jobject array, int esize, jlong from, jlong n, void *dst) {
  auto jarr = static_cast<jarray>(array);
  jlong first = from, count = n;
  clipBytes(env->GetArrayLength(jarr), esize, &first, &count);
  if (count == 0) {
    return true;
  }
  auto *elements = static_cast<char *>(lendCritical(env, jarr));
  if (elements == nullptr) {
    throwOutOfMemory(env, "the JVM could not lend a Java array to copy it");
    return false;  // exception pending
  }
  memcpy(static_cast<char *>(dst) + (first - from), elements + first, count);
  env->ReleasePrimitiveArrayCritical(jarr, elements, JNI_ABORT);
  countCopied(count);
  return true;
}

bool nativeToArray(JNIEnv *env, jobject array, int esize, jlong from, jlong n, const void *src) {
  auto jarr = static_cast<jarray>(array);
  jlong first = from, count = n;
  clipBytes(env->GetArrayLength(jarr), esize, &first, &count);
  if (count == 0) {
    return true;
  }
  bool flags = esize == 1 && env->IsInstanceOf(jarr, booleanArrayClass);
  auto *elements = static_cast<char *>(lendCritical(env, jarr));
  if (elements == nullptr) {
    throwOutOfMemory(env, "the JVM could not lend a Java array to store into it");
    return false;  // exception pending
  }
  memcpy(elements + first, static_cast<const char *>(src) + (first - from), count);
  if (flags) {
    // A Java boolean is 0 or 1: any other byte (a C peer's true may be 2)
    // would make b[i] == true false. Any byte but 0 is stored as true.
    for (jlong i = first; i < first + count; i++) {
      elements[i] = elements[i] != 0 ? JNI_TRUE : JNI_FALSE;
    }
  }
  env->ReleasePrimitiveArrayCritical(jarr, elements, 0);
  countCopied(count);
  return true;
}

bool lendSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong n, bool copyIn) {
  loan.slot = nullptr;
  loan.held = nullptr;
  loan.elements = nullptr;
  char *memory = nullptr;
  loan.direct = directBuffer(env, buf, &memory);
  if (loan.direct) {
    loan.base = memory != nullptr ? memory + from : nullptr;
    return true;
  }
  if (n <= static_cast<jlong>(sizeof loan.small)) {
    loan.base = loan.small;
  } else {
    ThreadLoans &t = threadLoans;
    Loan *slot = takeLoanOf(env, t, static_cast<size_t>(n), true);
    if (slot == nullptr) {
      return false;  // exception pending, nothing lent
    }
    loan.slot = slot;
    loan.base = static_cast<char *>(slot->area.data);
  }
  if (copyIn && !arrayToNative(env, buf, esize, from, n, loan.base)) {
    endSpan(loan, env, buf, esize, from, 0, 0);
    return false;  // exception pending, nothing lent
  }
  return true;
}

bool endSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong n) {
  if (loan.direct || loan.held != nullptr) {
    return true;  // lent in place: MPI's bytes are in buf already (releaseHeld ended a critical region)
  }
  bool stored = true;
  if (n > 0) {
    stored = nativeToArray(env, buf, esize, from + at, n, loan.base + at);
  }
  if (loan.slot != nullptr) {
    giveBack(threadLoans, static_cast<Loan *>(loan.slot));
  }
  return stored;
}

namespace {

// Whether blocking calls may lend arrays in place (the thread level allows
// it), and from how many bytes. Written once by the thread that starts MPI,
// before any other thread may call the binding (the level), or by a test
// or benchmark between calls (the bytes); atomic, so any thread reads them
// whole. Safe at every thread level.
std::atomic<bool> levelLendsInPlace{false};
std::atomic<jlong> inPlaceFrom{16 << 10};

// Non-blocking reductions with a user operation in flight (noteUserOpInFlight).
std::atomic<int> userOpsInFlight{0};

// Whether code's Java array is a boolean[].
bool booleanElements(jint code) {
  return code >= 0 && code < kCodes && kBaseTypes[code].array == 'Z';
}

}  // namespace

void noteThreadLevel(int provided) {
  levelLendsInPlace.store(provided == MPI_THREAD_SINGLE || provided == MPI_THREAD_FUNNELED,
                          std::memory_order_release);
}

void noteUserOpInFlight(bool started) {
  userOpsInFlight.fetch_add(started ? 1 : -1, std::memory_order_acq_rel);
}

jlong inPlaceBytes() {
  return inPlaceFrom.load(std::memory_order_relaxed);
}

void setInPlaceBytes(jlong bytes) {
  inPlaceFrom.store(bytes, std::memory_order_relaxed);
}

namespace {

// Whether a blocking call may lend n bytes of an array of base type code
// in place (see mpi_buffers.h): the one rule of the point-to-point spans
// and the collectives' planned loans. Not while a user operation of a
// non-blocking reduction may run inside MPI.
bool lendsInPlace(jint code, jlong n, bool receive) {
  return n > 0 && n >= inPlaceBytes() && levelLendsInPlace.load(std::memory_order_acquire) &&
         !(receive && booleanElements(code)) && userOpsInFlight.load(std::memory_order_acquire) == 0;
}

}  // namespace

bool lendBlockingSpan(SpanLoan &loan, JNIEnv *env, jobject buf, jint code, jlong from, jlong n, bool copyIn,
                      bool receive) {
  if (!lendsInPlace(code, n, receive)) {
    return lendSpan(loan, env, buf, elementBytes(code), from, n, copyIn);
  }
  char *memory = nullptr;
  loan.slot = nullptr;
  loan.elements = nullptr;
  loan.direct = directBuffer(env, buf, &memory);
  if (loan.direct) {
    loan.held = nullptr;
    loan.base = memory != nullptr ? memory + from : nullptr;
    return true;
  }
  loan.base = nullptr;
  loan.held = static_cast<jarray>(buf);
  loan.from = from;
  return true;
}

namespace {

// Holds the array of a loan marked in place; false when the JVM cannot.
bool holdSpan(JNIEnv *env, SpanLoan &loan) {
  if (loan.held == nullptr) {
    return true;
  }
  loan.elements = lendCritical(env, loan.held);
  if (loan.elements == nullptr) {
    return false;
  }
  loan.base = static_cast<char *>(loan.elements) + loan.from;
  return true;
}

}  // namespace

bool holdSpans(JNIEnv *env, SpanLoan &first, SpanLoan *second) {
  if (!holdSpan(env, first)) {
    throwOutOfMemory(env, "the JVM could not lend a Java array to MPI");
    return false;  // exception pending, nothing held
  }
  if (second != nullptr && !holdSpan(env, *second)) {
    releaseHeld(env, first, false);
    throwOutOfMemory(env, "the JVM could not lend a Java array to MPI");
    return false;  // exception pending, nothing held
  }
  return true;
}

void releaseHeld(JNIEnv *env, SpanLoan &loan, bool keep) {
  if (loan.held == nullptr || loan.elements == nullptr) {
    return;
  }
  env->ReleasePrimitiveArrayCritical(loan.held, loan.elements, keep ? 0 : JNI_ABORT);
  loan.elements = nullptr;
  loan.base = nullptr;
}

namespace {

}  // namespace

bool lendableCode(JNIEnv *env, jint code) {
  if (code >= 0 && code < kCodes) {
    return true;
  }
  throwJava(env, "java/lang/IllegalArgumentException",
            "this call takes no buffer of MPI.OBJECT (or of another datatype of objects): objects travel "
            "serialized by the calls that MPI.OBJECT names");
  return false;  // exception pending
}

namespace {

// The reference of a loan of an array that its collective native holds in
// place (CallLoans::hold); never written, only compared with (by address),
// as inPlace: safe at every level.
Loan heldInPlace = {};

// A loan of getBufPtr for the given side (kSideUnknown: as the count of
// loans out says), from the calling thread's loans t: *at is the address MPI
// gets (null for a direct buffer of no memory). With mayHold (a loan of a
// CallLoans that may hold arrays), a planned span that lendsInPlace allows
// is not copied: *ref is then heldInPlace and *at null, for CallLoans::hold.
// False with the exception pending when it fails: no memory
// (OutOfMemoryError), or a loan of one side where the plan has the other
// (InternalError); nothing is lent then.
bool lendBuffer(ThreadLoans &t, void **ref, void **at, JNIEnv *env, jobject buf, jint code, jint offset,
                int side, bool mayHold) {
  if (!lendableCode(env, code)) {
    return false;  // exception pending, nothing lent
  }
  const PlanEntry *planned = nextPlanned(t.plan);
  if (planned != nullptr && side != kSideUnknown &&
      (side == kSideSend) != (planned->side == kPlanSend)) {
    t.plan.loans = 0;
    throwJava(env, "java/lang/InternalError",
              side == kSideSend ? "loan plan: a send side was lent where the plan has the receive side"
                                : "loan plan: a receive side was lent where the plan has the send side");
    return false;  // exception pending
  }
  char *memory = nullptr;
  if (directBuffer(env, buf, &memory)) {
    t.loansOut++;
    *ref = &inPlace;
    *at = memory != nullptr ? memory + static_cast<size_t>(offset) * elementBytes(code) : nullptr;
    return true;
  }
  jsize length = env->GetArrayLength(static_cast<jarray>(buf));
  jsize n = offset >= 0 && offset <= length ? length - offset : 0;  // the front checks offsets
  bool sendSide = side != kSideUnknown ? side == kSideSend : t.loansOut == 1;
  bool copyIn = true;
  if (planned != nullptr) {
    if (planned->offset == offset && planned->code == code && planned->length == length && planned->reach >= 0 &&
        planned->reach <= n) {
      n = planned->reach;
      sendSide = planned->side == kPlanSend;
      copyIn = planned->side != kPlanOverwrite;
    } else {
      t.plan.loans = 0;  // not this call's plan: no later loan trusts it either
    }
  }
  bool exact = planned != nullptr && t.plan.loans != 0;  // the plan matched: n is the span the items reach
  if (exact && mayHold && lendsInPlace(code, static_cast<jlong>(n) * elementBytes(code), !sendSide)) {
    t.loansOut++;
    *ref = &heldInPlace;
    *at = nullptr;
    return true;
  }
  Loan *loan = takeLoanOf(env, t, static_cast<size_t>(n) * elementBytes(code), exact);
  if (loan == nullptr) {
    return false;  // exception pending, nothing lent
  }
  loan->start = offset;
  loan->count = n;
  loan->copyBack = !sendSide;
  if (copyIn && !getRegion(env, buf, code, offset, n, loan->area.data)) {
    giveBack(t, loan);
    return false;  // exception pending, nothing lent
  }
  t.loansOut++;
  *ref = loan;
  *at = loan->area.data;
  return true;
}

// Ends a loan of lendBuffer from the calling thread's loans t; store:
// whether to copy a receive side back (false whenever an exception is
// pending). False with OutOfMemoryError pending when the copy back failed
// (the loan ends all the same).
bool endLoan(ThreadLoans &t, JNIEnv *env, jobject buf, void *ref, jint code, bool store) {
  t.loansOut--;
  Loan *loan = static_cast<Loan *>(ref);
  if (loan == &inPlace || loan == &heldInPlace) {
    return true;  // MPI used the buffer's own memory (CallLoans ended a held array's critical region)
  }
  bool stored = true;
  if (loan->copyBack && store) {
    stored = setRegion(env, buf, code, loan->start, loan->count, loan->area.data);
  }
  giveBack(t, loan);
  return stored;
}

// Packs or unpacks count items of a derived datatype between the packed
// area and the array's span, staged in native memory; unpacking stages the
// span from the array first, so the elements between the items keep their
// values. False with the exception pending.
bool packStaged(ThreadLoans &t, JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type,
                MPI_Comm comm, jint code, void *area, int size, bool unpack) {
  int esize = elementBytes(code);
  jsize before = 0, after = 0;
  if (!spanOf(env, type, count, esize, &before, &after)) {
    return false;  // exception pending
  }
  if (!grow(t.staging, static_cast<size_t>(before + after) * esize)) {
    throwOutOfMemory(env, "no native memory to stage a Java array for MPI_Pack");
    return false;  // exception pending
  }
  char *items = static_cast<char *>(t.staging.data) + static_cast<size_t>(before) * esize;
  bool ok = getRegion(env, buf, code, offset - before, before + after, t.staging.data);
  int position = 0;
  if (ok && !unpack) {
    MPI_Pack(items, count, type, area, size, &position, comm);
  } else if (ok) {
    MPI_Unpack(area, size, &position, items, count, type, comm);
    ok = setRegion(env, buf, code, offset - before, before + after, t.staging.data);
  }
  trim(t.staging);
  return ok;
}

// The area of getMPIBuf, from the calling thread's loans t, into *area (null
// for a direct buffer of no memory); false with the exception pending.
bool lendPacked(ThreadLoans &t, int *size, void **area, JNIEnv *env, jobject buf, jint offset, jint count,
                MPI_Datatype type, MPI_Comm comm, jint code) {
  if (!lendableCode(env, code)) {
    return false;  // exception pending, nothing lent
  }
  int packed = 0;
  if (!packedBytes(env, count, type, comm, &packed, "Intracomm.Bcast")) {
    return false;  // exception pending
  }
  *size = packed;
  jsize plain = plainElements(type, code, count, packed);
  int esize = elementBytes(code);
  char *memory = nullptr;
  bool direct = directBuffer(env, buf, &memory);
  if (direct && plain >= 0) {
    t.loansOut++;
    *area = memory != nullptr ? memory + static_cast<size_t>(offset) * esize : nullptr;
    return true;
  }
  Loan *loan = takeLoanOf(env, t, static_cast<size_t>(packed), true);
  if (loan == nullptr) {
    return false;  // exception pending
  }
  loan->start = offset;
  loan->count = 0;
  loan->direct = direct;
  bool ok = true;
  if (direct) {
    int position = 0;
    MPI_Pack(memory + static_cast<size_t>(offset) * esize, count, type, loan->area.data, packed, &position, comm);
  } else if (plain > 0) {
    ok = getRegion(env, buf, code, offset, plain, loan->area.data);
  } else if (plain < 0) {
    ok = packStaged(t, env, buf, offset, count, type, comm, code, loan->area.data, packed, false);
  }
  if (!ok) {
    giveBack(t, loan);
    return false;  // exception pending
  }
  t.loansOut++;
  *area = loan->area.data;
  return true;
}

// Ends the area of getMPIBuf from the calling thread's loans t; store:
// whether to unpack it into buf (false whenever an exception is pending).
// False with the exception pending when storing failed (the area is freed
// all the same).
bool endPacked(ThreadLoans &t, JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, MPI_Comm comm,
               void *area, int size, jint code, bool store) {
  t.loansOut--;
  Loan *loan = loanOfArea(t, area);
  if (loan == nullptr) {
    return true;  // a direct buffer's own memory: nothing to store back
  }
  bool stored = true;
  jsize plain = plainElements(type, code, count, size);
  int esize = elementBytes(code);
  if (!store) {
    // nothing to store: the call failed, or never reached MPI
  } else if (loan->direct) {
    auto *memory = static_cast<char *>(env->GetDirectBufferAddress(buf));
    int position = 0;
    MPI_Unpack(area, size, &position, memory + static_cast<size_t>(offset) * esize, count, type, comm);
  } else if (plain > 0) {
    stored = setRegion(env, buf, code, offset, plain, area);
  } else if (plain < 0) {
    stored = packStaged(t, env, buf, offset, count, type, comm, code, area, size, true);
  }
  giveBack(t, loan);
  return stored;
}

}  // namespace

extern "C" {

int *dt_sizes = elementSizes.bytes;

// Nothing to prepare: the scratch slots grow at their first loans.
int init_native_Datatype(void) {
  return MPI_SUCCESS;
}

// Lends a direct buffer in place, or an array as a copy in a scratch slot:
// from element offset to the end, or as far as the Java front's plan says
// the call's items reach (not copied in when MPI writes them all). Null with
// OutOfMemoryError pending when no memory is left.
void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset) {
  void *at = nullptr;
  lendBuffer(threadLoans, ref, &at, env, buf, code, offset, kSideUnknown, false);
  return at;
}

// Copies the slot back into the array (not for a send side) and frees the
// slot; a loan made in place ends with nothing to do.
void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code) {
  endLoan(threadLoans, env, buf, ref, code, !env->ExceptionCheck());
}

// count items of type from buf at offset, packed as MPI_Pack packs them on
// comm, in an area of MPI_Pack_size bytes. For a basic datatype the packed
// form is the elements themselves: a direct buffer's own memory, or one copy
// from the array into a scratch slot. A derived datatype is packed with
// MPI_Pack into a scratch slot, from the direct buffer's memory or from the
// array's span staged in native memory. Null with the exception pending when
// it fails.
void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, MPI_Comm comm,
                jint code) {
  void *area = nullptr;
  lendPacked(threadLoans, size, &area, env, buf, offset, count, type, comm, code);
  return area;
}

// Unpacks the area into buf at offset as count items, as MPI_Unpack does,
// and frees the slot. The area of a basic datatype on a direct buffer is the
// buffer itself: nothing to do. A derived datatype on an array is unpacked
// into the array's span staged from the array first, so the elements
// between its items keep their values.
void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, MPI_Comm comm, void *area,
                   int size, jint code) {
  endPacked(threadLoans, env, buf, offset, count, type, comm, area, size, code, !env->ExceptionCheck());
}

}  // extern "C"

// ---- CallLoans ----

// The calling thread's loans are looked up once, here, for all the call's
// loans and their ends (a thread_local of a shared library costs a call to
// reach).
CallLoans::CallLoans(JNIEnv *env, bool mayHold) : env_(env), loans_(&threadLoans), mayHold_(mayHold) {}

CallLoans::~CallLoans() {
  assert(released_ && "CallLoans::release must end every loan");
}

bool CallLoans::lend(jobject buf, jint code, jint offset, int side, void **at) {
  if (buf == nullptr) {
    *at = MPI_IN_PLACE;  // the front's MPI.IN_PLACE: nothing is lent, and the plan has no entry for it
    return true;
  }
  // A send side of the array whose receive side is held is copied: the two
  // spans may overlap, and MPI must not read what it writes.
  bool mayHold = mayHold_ && !(side == kSideSend && nlent_ == 1 && lent_[0].elements == nullptr &&
                               lent_[0].ref == &heldInPlace && env_->IsSameObject(buf, lent_[0].buf));
  void *ref = nullptr;
  if (!lendBuffer(*static_cast<ThreadLoans *>(loans_), &ref, at, env_, buf, code, offset, side, mayHold)) {
    return false;  // exception pending, nothing lent
  }
  Lent &lent = lent_[nlent_++];
  lent = {buf, ref, code, side == kSideReceive, nullptr, nullptr, 0};
  if (ref == &heldInPlace) {
    lent.at = at;
    lent.from = static_cast<jlong>(offset) * elementBytes(code);
  }
  return true;
}

bool CallLoans::hold() {
  for (int i = 0; i < nlent_; i++) {
    Lent &lent = lent_[i];
    if (lent.ref != &heldInPlace) {
      continue;
    }
    lent.elements = lendCritical(env_, static_cast<jarray>(lent.buf));
    if (lent.elements == nullptr) {
      endHeld();
      throwOutOfMemory(env_, "the JVM could not lend a Java array to MPI");
      return false;  // exception pending, nothing held
    }
    *lent.at = static_cast<char *>(lent.elements) + lent.from;
  }
  return true;
}

// The last held first. A receive side keeps what MPI wrote (after a failed
// call too, as a direct buffer does); a send side is released without copy
// back.
void CallLoans::endHeld() {
  for (int i = nlent_ - 1; i >= 0; i--) {
    Lent &lent = lent_[i];
    if (lent.elements != nullptr) {
      env_->ReleasePrimitiveArrayCritical(static_cast<jarray>(lent.buf), lent.elements,
                                          lent.receive ? 0 : JNI_ABORT);
      lent.elements = nullptr;
    }
  }
}

bool CallLoans::receive(jobject buf, jint code, jint offset, void **at) {
  return lend(buf, code, offset, kSideReceive, at);
}

bool CallLoans::send(jobject buf, jint code, jint offset, void **at) {
  return lend(buf, code, offset, kSideSend, at);
}

bool CallLoans::packed(jobject buf, jint offset, jint count, MPI_Datatype type, MPI_Comm comm, jint code,
                       void **area, int *size) {
  if (!lendPacked(*static_cast<ThreadLoans *>(loans_), size, area, env_, buf, offset, count, type, comm, code)) {
    return false;  // exception pending, nothing lent
  }
  packed_ = {buf, offset, count, code, type, comm, *area, *size};
  hasPacked_ = true;
  return true;
}

bool CallLoans::pinInts(jintArray array, jint **at) {
  jint *elements = injectedFailure() ? nullptr : env_->GetIntArrayElements(array, nullptr);
  if (elements == nullptr) {
    throwOutOfMemory(env_, "the JVM could not pin a count or displacement array");
    return false;  // exception pending
  }
  pins_[npins_++] = {array, elements};
  *at = elements;
  return true;
}

bool CallLoans::copyInts(jintArray array, int n, jint **at) {
  jint *copy = nullptr;
  if (n <= kInlineInts - inlineUsed_) {
    copy = inline_ + inlineUsed_;
    inlineUsed_ += n;
  } else {
    copy = static_cast<jint *>(malloc(sizeof(jint) * static_cast<size_t>(n > 0 ? n : 1)));
    if (copy == nullptr) {
      throwOutOfMemory(env_, "no native memory for a copy of a count or displacement array");
      return false;  // exception pending
    }
    copies_[ncopies_++] = copy;
  }
  env_->GetIntArrayRegion(array, 0, n, copy);
  if (env_->ExceptionCheck()) {
    return false;  // ArrayIndexOutOfBoundsException pending (the front checks the length)
  }
  *at = copy;
  return true;
}

// A store that fails (OutOfMemoryError pending) turns off the stores after
// it, so that no JNI call follows with the exception pending; every loan
// and pin ends all the same.
void CallLoans::release(bool store) {
  ThreadLoans &t = *static_cast<ThreadLoans *>(loans_);
  endHeld();  // before any other JNI call
  for (int i = nlent_ - 1; i >= 0; i--) {
    if (!endLoan(t, env_, lent_[i].buf, lent_[i].ref, lent_[i].code, store)) {
      store = false;  // exception pending
    }
  }
  if (hasPacked_) {
    endPacked(t, env_, packed_.buf, packed_.offset, packed_.count, packed_.type, packed_.comm, packed_.area,
              packed_.size, packed_.code, store);
  }
  for (int i = 0; i < npins_; i++) {
    env_->ReleaseIntArrayElements(pins_[i].array, pins_[i].elements, JNI_ABORT);  // allowed with one pending
  }
  for (int i = 0; i < ncopies_; i++) {
    free(copies_[i]);
  }
  t.plan.loans = 0;  // the plan served this call; no later call may use it
  released_ = true;
}
