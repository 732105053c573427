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
// keeps its memory up to kKeepBytes; a larger area is given back when its
// loan ends, so one very large call does not leave its copy resident for the
// life of the process. A third loan at once, which no native takes, gets
// memory of its own.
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
// The slots are not locked: one Java thread calls MPI at a time.
#include <jni.h>
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mpi_buffers.h"
#include "mpibind.h"

extern "C" {

jfieldID CommhandleID = nullptr;
jfieldID DatatypehandleID = nullptr;
jfieldID DatatypebaseTypeID = nullptr;

}  // extern "C"

namespace {

// Bytes of one element by base-type code: the Java element sizes, which are
// also the sizes of the basic MPI elements.
int elementSizes[10] = {1, 2, 2, 1, 4, 8, 4, 8, 1, 4};

constexpr jint kCodes = 10;

// Scratch memory above this size is freed when its loan ends. 8 MiB keeps
// a slot for a collective of 1 Mi elements of any base type.
constexpr size_t kKeepBytes = size_t{8} << 20;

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
  Loan *next;     // the other loans of their own
};

Loan slots[2] = {};

// Loans of their own now out, most recent first.
Loan *extraLoans = nullptr;

// Loans of getBufPtr and getMPIBuf now out, those made in place included.
int loansOut = 0;

// The plan of the loans of the next collective native, written by the Java
// front (LoanPlan) through a direct buffer over this memory just before it
// calls the native, and cleared right after. Entry k describes the native's
// k-th getBufPtr: the offset, base-type code and array length it expects
// (a check that the plan is this loan's), the elements from the offset that
// the call's items reach, and the loan's side: a send side is not copied
// back, a receive side that MPI writes whole (a basic datatype) is not
// copied in. A loan that finds no plan, or one that does not match, lends
// the array to its end.
enum PlanSide : jint { kPlanSend = 0, kPlanReceive = 1, kPlanOverwrite = 2 };
struct PlanEntry {
  jint offset;
  jint code;
  jint length;  // the array's length, -1 for a direct buffer
  jint reach;   // elements from the offset that the items reach
  jint side;    // a PlanSide
};
struct LoanPlan {
  jint loans;  // entries armed for the next native, 0 for none
  jint taken;  // entries used so far
  PlanEntry entry[2];
};
LoanPlan plan = {};

// The plan's entry for the loan being taken now, or null.
const PlanEntry *nextPlanned() {
  if (plan.taken >= plan.loans || plan.taken >= 2) {
    return nullptr;
  }
  return &plan.entry[plan.taken++];
}

// The reference that getBufPtr hands out for a loan made in place.
Loan inPlace = {};

// The array elements around the items of a derived datatype while they are
// packed or unpacked.
Scratch staging = {};

// Bytes copied between Java arrays and native memory so far, for the tests.
unsigned long long bytesCopied = 0;

// Makes room for at least bytes in s; old contents are lost on growth.
void grow(Scratch &s, size_t bytes) {
  if (bytes < 64) {
    bytes = 64;
  }
  if (s.capacity >= bytes) {
    return;
  }
  free(s.data);
  bytes = (bytes + 4095) & ~static_cast<size_t>(4095);
  // Zeroed, so that a failed call never hands the array bytes no call wrote.
  s.data = calloc(1, bytes);
  s.capacity = bytes;
}

// Gives back the memory of s when it is larger than what is kept.
void trim(Scratch &s) {
  if (s.capacity > kKeepBytes) {
    free(s.data);
    s = {};
  }
}

// A free slot, or a loan of its own when both slots are out.
Loan *takeLoan() {
  for (Loan &slot : slots) {
    if (!slot.busy) {
      slot.busy = true;
      slot.pooled = true;
      slot.direct = false;
      return &slot;
    }
  }
  auto *loan = static_cast<Loan *>(calloc(1, sizeof(Loan)));
  loan->busy = true;
  loan->next = extraLoans;
  extraLoans = loan;
  return loan;
}

// Ends a loan: a slot becomes free (its memory kept unless large), a loan
// of its own is freed.
void giveBack(Loan *loan) {
  if (loan->pooled) {
    loan->busy = false;
    trim(loan->area);
    return;
  }
  Loan **link = &extraLoans;
  while (*link != loan) {
    link = &(*link)->next;
  }
  *link = loan->next;
  free(loan->area.data);
  free(loan);
}

// The loan whose area starts at area; null for an area that is no loan's
// (the memory of a direct buffer, lent in place).
Loan *loanOfArea(void *area) {
  for (Loan &slot : slots) {
    if (slot.busy && slot.area.data == area) {
      return &slot;
    }
  }
  Loan *loan = extraLoans;
  while (loan != nullptr && loan->area.data != area) {
    loan = loan->next;
  }
  return loan;
}

// java.nio.Buffer, looked up once: the one test that tells a buffer from an
// array. (GetDirectBufferAddress makes the same test, but says null both for
// an array and for a buffer of no memory.)
jclass bufferClass = nullptr;

}  // namespace

int elementBytes(jint code) {
  return code >= 0 && code < kCodes ? elementSizes[code] : 1;
}

// An array costs one JNI test; the Java front passes no heap buffer.
bool directBuffer(JNIEnv *env, jobject buf, char **memory) {
  if (bufferClass == nullptr) {
    jclass cls = env->FindClass("java/nio/Buffer");
    bufferClass = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
  }
  if (!env->IsInstanceOf(buf, bufferClass)) {
    *memory = nullptr;
    return false;
  }
  *memory = static_cast<char *>(env->GetDirectBufferAddress(buf));
  return true;
}

namespace {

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
void getRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, void *dst) {
  int size = elementBytes(code);
  arrayToNative(env, buf, size, static_cast<jlong>(start) * size, static_cast<jlong>(n) * size, dst);
}

// Copies n elements from src into the array from element start on (only
// those that fall inside the array).
void setRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, const void *src) {
  int size = elementBytes(code);
  nativeToArray(env, buf, size, static_cast<jlong>(start) * size, static_cast<jlong>(n) * size, src);
}

// Elements of a plain copy of count items of a basic datatype, or -1 when
// the packed form is not a plain copy (a derived datatype, or a packed size
// other than count times the type size).
jsize plainElements(MPI_Datatype type, jint code, jint count, int packed) {
  if (type != baseDatatype(code)) {
    return -1;
  }
  int typeSize = 0;
  MPI_Type_size(type, &typeSize);
  if (static_cast<long long>(count) * typeSize != packed) {
    return -1;
  }
  return packed / elementBytes(code);
}

// The array elements that count items of a derived datatype at offset touch:
// before elements ahead of offset and after elements from offset on.
void spanOf(MPI_Datatype type, jint count, int esize, jsize *before, jsize *after) {
  MPI_Aint lb = 0, extent = 0, trueLb = 0, trueExtent = 0;
  MPI_Type_get_extent(type, &lb, &extent);
  MPI_Type_get_true_extent(type, &trueLb, &trueExtent);
  MPI_Aint lo = 0, hi = 0;
  if (count > 0) {
    MPI_Aint last = static_cast<MPI_Aint>(count - 1) * extent;
    lo = std::min<MPI_Aint>({0, trueLb, trueLb + last});
    hi = std::max<MPI_Aint>({0, trueLb + trueExtent, trueLb + last + trueExtent});
  }
  *before = static_cast<jsize>((-lo + esize - 1) / esize);
  *after = static_cast<jsize>((hi + esize - 1) / esize);
}

// Copies the span's elements that lie inside the array into the staging
// area, whose element 0 is array element first (which may lie before the
// array).
void stageIn(JNIEnv *env, jobject buf, jint code, jsize first, jsize n) {
  getRegion(env, buf, code, first, n, staging.data);
}

// Copies the staging area back into the span's elements inside the array.
void stageOut(JNIEnv *env, jobject buf, jint code, jsize first, jsize n) {
  setRegion(env, buf, code, first, n, staging.data);
}

}  // namespace

MPI_Datatype baseDatatype(jint code) {
  switch (code) {
    case 0: return MPI_SIGNED_CHAR;
    case 1: return MPI_UNSIGNED_SHORT;
    case 2: return MPI_SHORT;
    case 3: return MPI_C_BOOL;
    case 4: return MPI_INT;
    case 5: return MPI_INT64_T;
    case 6: return MPI_FLOAT;
    case 7: return MPI_DOUBLE;
    case 8: return MPI_PACKED;
    case 9: return MPI_2INT;
    default: return MPI_DATATYPE_NULL;
  }
}

MPI_Datatype elementDatatype(jint code) {
  return code == 9 ? MPI_INT : baseDatatype(code);
}

void *loanPlanMemory(jlong *bytes) {
  *bytes = sizeof plan;
  return &plan;
}

unsigned long long arrayBytesCopied() {
  return bytesCopied;
}

size_t scratchBytesHeld() {
  return slots[0].area.capacity + slots[1].area.capacity + staging.capacity;
}

void arrayToNative(JNIEnv *env, jobject array, int esize, jlong from, jlong n, void *dst) {
  auto jarr = static_cast<jarray>(array);
  jlong first = from, count = n;
  clipBytes(env->GetArrayLength(jarr), esize, &first, &count);
  if (count == 0) {
    return;
  }
  bytesCopied += count;
  auto *elements = static_cast<char *>(env->GetPrimitiveArrayCritical(jarr, nullptr));
  memcpy(static_cast<char *>(dst) + (first - from), elements + first, count);
  env->ReleasePrimitiveArrayCritical(jarr, elements, JNI_ABORT);
}

void nativeToArray(JNIEnv *env, jobject array, int esize, jlong from, jlong n, const void *src) {
  auto jarr = static_cast<jarray>(array);
  jlong first = from, count = n;
  clipBytes(env->GetArrayLength(jarr), esize, &first, &count);
  if (count == 0) {
    return;
  }
  bytesCopied += count;
  auto *elements = static_cast<char *>(env->GetPrimitiveArrayCritical(jarr, nullptr));
  memcpy(elements + first, static_cast<const char *>(src) + (first - from), count);
  env->ReleasePrimitiveArrayCritical(jarr, elements, 0);
}

char *lendSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong n, bool copyIn) {
  loan.slot = nullptr;
  char *memory = nullptr;
  loan.direct = directBuffer(env, buf, &memory);
  if (loan.direct) {
    loan.base = memory != nullptr ? memory + from : nullptr;
    return loan.base;
  }
  if (n <= static_cast<jlong>(sizeof loan.small)) {
    loan.base = loan.small;
  } else {
    Loan *slot = takeLoan();
    grow(slot->area, static_cast<size_t>(n));
    loan.slot = slot;
    loan.base = static_cast<char *>(slot->area.data);
  }
  if (copyIn) {
    arrayToNative(env, buf, esize, from, n, loan.base);
  }
  return loan.base;
}

void endSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong n) {
  if (loan.direct) {
    return;
  }
  if (n > 0) {
    nativeToArray(env, buf, esize, from + at, n, loan.base + at);
  }
  if (loan.slot != nullptr) {
    giveBack(static_cast<Loan *>(loan.slot));
  }
}

extern "C" {

int *dt_sizes = elementSizes;

// Nothing to prepare: the scratch slots grow at their first loans.
int init_native_Datatype(void) {
  return MPI_SUCCESS;
}

// Lends a direct buffer in place, or an array as a copy in a scratch slot:
// from element offset to the end, or as far as the Java front's plan says
// the call's items reach (not copied in when MPI writes them all).
void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset) {
  const PlanEntry *planned = nextPlanned();
  char *memory = nullptr;
  if (directBuffer(env, buf, &memory)) {
    loansOut++;
    *ref = &inPlace;
    return memory != nullptr ? memory + static_cast<size_t>(offset) * elementBytes(code) : nullptr;
  }
  jsize length = env->GetArrayLength(static_cast<jarray>(buf));
  jsize n = offset >= 0 && offset <= length ? length - offset : 0;  // the front checks offsets
  bool sendSide = loansOut == 1;
  bool copyIn = true;
  if (planned != nullptr) {
    if (planned->offset == offset && planned->code == code && planned->length == length && planned->reach >= 0 &&
        planned->reach <= n) {
      n = planned->reach;
      sendSide = planned->side == kPlanSend;
      copyIn = planned->side != kPlanOverwrite;
    } else {
      plan.loans = 0;  // not this call's plan: no later loan trusts it either
    }
  }
  loansOut++;
  Loan *loan = takeLoan();
  grow(loan->area, static_cast<size_t>(n) * elementBytes(code));
  loan->start = offset;
  loan->count = n;
  loan->copyBack = !sendSide;
  if (copyIn) {
    getRegion(env, buf, code, offset, n, loan->area.data);
  }
  *ref = loan;
  return loan->area.data;
}

// Copies the slot back into the array (not for a send side) and frees the
// slot; a loan made in place ends with nothing to do.
void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code) {
  loansOut--;
  Loan *loan = static_cast<Loan *>(ref);
  if (loan == &inPlace) {
    return;
  }
  if (loan->copyBack) {
    setRegion(env, buf, code, loan->start, loan->count, loan->area.data);
  }
  giveBack(loan);
}

}  // extern "C"

extern "C" {

// count items of type from buf at offset, packed as MPI_Pack packs them on
// comm, in an area of MPI_Pack_size bytes. For a basic datatype the packed
// form is the elements themselves: a direct buffer's own memory, or one copy
// from the array into a scratch slot. A derived datatype is packed with
// MPI_Pack into a scratch slot, from the direct buffer's memory or from the
// array's span staged in native memory.
void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count,
                MPI_Datatype type, MPI_Comm comm, jint code) {
  int packed = 0;
  MPI_Pack_size(count, type, comm, &packed);
  *size = packed;
  jsize plain = plainElements(type, code, count, packed);
  int esize = elementBytes(code);
  char *memory = nullptr;
  bool direct = directBuffer(env, buf, &memory);
  loansOut++;
  if (direct && plain >= 0) {
    return memory != nullptr ? memory + static_cast<size_t>(offset) * esize : nullptr;
  }
  Loan *loan = takeLoan();
  grow(loan->area, static_cast<size_t>(packed));
  loan->start = offset;
  loan->count = 0;
  loan->direct = direct;
  if (direct) {
    int position = 0;
    MPI_Pack(memory + static_cast<size_t>(offset) * esize, count, type, loan->area.data, packed, &position,
             comm);
  } else if (plain > 0) {
    getRegion(env, buf, code, offset, plain, loan->area.data);
  } else if (plain < 0) {
    jsize before = 0, after = 0;
    spanOf(type, count, esize, &before, &after);
    grow(staging, static_cast<size_t>(before + after) * esize);
    stageIn(env, buf, code, offset - before, before + after);
    int position = 0;
    MPI_Pack(static_cast<char *>(staging.data) + static_cast<size_t>(before) * esize, count, type,
             loan->area.data, packed, &position, comm);
    trim(staging);
  }
  return loan->area.data;
}

// Unpacks the area into buf at offset as count items, as MPI_Unpack does,
// and frees the slot. The area of a basic datatype on a direct buffer is the
// buffer itself: nothing to do. A derived datatype on an array is unpacked
// into the array's span staged from the array first, so the elements
// between its items keep their values.
void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type,
                   MPI_Comm comm, void *area, int size, jint code) {
  loansOut--;
  Loan *loan = loanOfArea(area);
  if (loan == nullptr) {
    return;  // a direct buffer's own memory: nothing to store back
  }
  jsize plain = plainElements(type, code, count, size);
  int esize = elementBytes(code);
  if (loan->direct) {
    auto *memory = static_cast<char *>(env->GetDirectBufferAddress(buf));
    int position = 0;
    MPI_Unpack(area, size, &position, memory + static_cast<size_t>(offset) * esize, count, type, comm);
  } else if (plain > 0) {
    setRegion(env, buf, code, offset, plain, area);
  } else if (plain < 0) {
    jsize before = 0, after = 0;
    spanOf(type, count, esize, &before, &after);
    grow(staging, static_cast<size_t>(before + after) * esize);
    stageIn(env, buf, code, offset - before, before + after);
    int position = 0;
    MPI_Unpack(area, size, &position,
               static_cast<char *>(staging.data) + static_cast<size_t>(before) * esize, count, type,
               comm);
    stageOut(env, buf, code, offset - before, before + after);
    trim(staging);
  }
  giveBack(loan);
}

}  // extern "C"
