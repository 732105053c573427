// The datatype and buffer services: the communicator and datatype field IDs,
// the base-type table, and the loans of Java arrays to MPI.
//
// A loan copies the array's elements into native scratch memory with
// Get<Type>ArrayRegion and copies them back with Set<Type>ArrayRegion at the
// release; no pin or critical region is held while MPI runs. A native holds at
// most two loans at once, so two scratch slots serve every loan and are kept,
// grown on demand, for the life of the process: a loan costs the copies and
// no allocation. A third loan at once, which no native takes, gets memory of
// its own. The slots are not locked: one Java thread calls MPI at a time.
//
// Two loans of one array work because the receive side is taken first and
// released last: the send side's copy-back rewrites the values it took, and
// the receive side's copy-back then lays MPI's results over them.
#include <jni.h>
#include <mpi.h>

#include <algorithm>
#include <cstdlib>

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

// Native memory that is reused: grown, never shrunk.
struct Scratch {
  void *data;
  size_t capacity;
};

// One loan: where its elements are and which elements of the array they are.
struct Loan {
  Scratch area;
  bool busy;    // lent out now
  bool pooled;  // one of the two slots, else memory of its own
  jsize start;  // first element of the array in the area
  jsize count;  // elements in the area
  Loan *next;   // the other loans of their own
};

Loan slots[2] = {};

// Loans of their own now out, most recent first.
Loan *extraLoans = nullptr;

// The array elements around the items of a derived datatype while they are
// packed or unpacked.
Scratch staging = {};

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
  s.data = malloc(bytes);
  s.capacity = bytes;
}

// A free slot, or a loan of its own when both slots are out.
Loan *takeLoan() {
  for (Loan &slot : slots) {
    if (!slot.busy) {
      slot.busy = true;
      slot.pooled = true;
      return &slot;
    }
  }
  auto *loan = static_cast<Loan *>(calloc(1, sizeof(Loan)));
  loan->busy = true;
  loan->next = extraLoans;
  extraLoans = loan;
  return loan;
}

// Ends a loan: a slot becomes free, a loan of its own is freed.
void giveBack(Loan *loan) {
  if (loan->pooled) {
    loan->busy = false;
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

// The loan whose area starts at area.
Loan *loanOfArea(void *area) {
  for (Loan &slot : slots) {
    if (slot.busy && slot.area.data == area) {
      return &slot;
    }
  }
  Loan *loan = extraLoans;
  while (loan->area.data != area) {
    loan = loan->next;
  }
  return loan;
}

// Copies n elements of the array from element start into dst.
void getRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, void *dst) {
  switch (code) {
    case 0:
    case 8:
      env->GetByteArrayRegion(static_cast<jbyteArray>(buf), start, n, static_cast<jbyte *>(dst));
      break;
    case 1:
      env->GetCharArrayRegion(static_cast<jcharArray>(buf), start, n, static_cast<jchar *>(dst));
      break;
    case 2:
      env->GetShortArrayRegion(static_cast<jshortArray>(buf), start, n, static_cast<jshort *>(dst));
      break;
    case 3:
      env->GetBooleanArrayRegion(static_cast<jbooleanArray>(buf), start, n,
                                 static_cast<jboolean *>(dst));
      break;
    case 4:
    case 9:
      env->GetIntArrayRegion(static_cast<jintArray>(buf), start, n, static_cast<jint *>(dst));
      break;
    case 5:
      env->GetLongArrayRegion(static_cast<jlongArray>(buf), start, n, static_cast<jlong *>(dst));
      break;
    case 6:
      env->GetFloatArrayRegion(static_cast<jfloatArray>(buf), start, n, static_cast<jfloat *>(dst));
      break;
    case 7:
      env->GetDoubleArrayRegion(static_cast<jdoubleArray>(buf), start, n,
                                static_cast<jdouble *>(dst));
      break;
    default:
      break;
  }
}

// Copies n elements from src into the array from element start on.
void setRegion(JNIEnv *env, jobject buf, jint code, jsize start, jsize n, const void *src) {
  switch (code) {
    case 0:
    case 8:
      env->SetByteArrayRegion(static_cast<jbyteArray>(buf), start, n,
                              static_cast<const jbyte *>(src));
      break;
    case 1:
      env->SetCharArrayRegion(static_cast<jcharArray>(buf), start, n,
                              static_cast<const jchar *>(src));
      break;
    case 2:
      env->SetShortArrayRegion(static_cast<jshortArray>(buf), start, n,
                               static_cast<const jshort *>(src));
      break;
    case 3:
      env->SetBooleanArrayRegion(static_cast<jbooleanArray>(buf), start, n,
                                 static_cast<const jboolean *>(src));
      break;
    case 4:
    case 9:
      env->SetIntArrayRegion(static_cast<jintArray>(buf), start, n, static_cast<const jint *>(src));
      break;
    case 5:
      env->SetLongArrayRegion(static_cast<jlongArray>(buf), start, n,
                              static_cast<const jlong *>(src));
      break;
    case 6:
      env->SetFloatArrayRegion(static_cast<jfloatArray>(buf), start, n,
                               static_cast<const jfloat *>(src));
      break;
    case 7:
      env->SetDoubleArrayRegion(static_cast<jdoubleArray>(buf), start, n,
                                static_cast<const jdouble *>(src));
      break;
    default:
      break;
  }
}

int elementSize(jint code) {
  return code >= 0 && code < kCodes ? elementSizes[code] : 1;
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
  return packed / elementSize(code);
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

// Copies the elements of the span that lie inside the array between the
// array and the staging area (whose element 0 is array element first).
void stageIn(JNIEnv *env, jobject buf, jint code, jsize first, jsize n) {
  jsize length = env->GetArrayLength(static_cast<jarray>(buf));
  jsize from = std::max<jsize>(first, 0), to = std::min<jsize>(first + n, length);
  if (to > from) {
    getRegion(env, buf, code, from, to - from,
              static_cast<char *>(staging.data) + static_cast<size_t>(from - first) * elementSize(code));
  }
}

void stageOut(JNIEnv *env, jobject buf, jint code, jsize first, jsize n) {
  jsize length = env->GetArrayLength(static_cast<jarray>(buf));
  jsize from = std::max<jsize>(first, 0), to = std::min<jsize>(first + n, length);
  if (to > from) {
    setRegion(env, buf, code, from, to - from,
              static_cast<char *>(staging.data) + static_cast<size_t>(from - first) * elementSize(code));
  }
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

extern "C" {

int *dt_sizes = elementSizes;

// Nothing to prepare: the scratch slots grow at their first loans.
int init_native_Datatype(void) {
  return MPI_SUCCESS;
}

// Lends the array from element offset to its end: a copy in a scratch slot.
void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset) {
  jsize length = env->GetArrayLength(static_cast<jarray>(buf));
  jsize n = offset >= 0 && offset <= length ? length - offset : 0;
  Loan *loan = takeLoan();
  grow(loan->area, static_cast<size_t>(n) * elementSize(code));
  loan->start = offset;
  loan->count = n;
  if (n > 0) {
    getRegion(env, buf, code, offset, n, loan->area.data);
  }
  *ref = loan;
  return loan->area.data;
}

// Copies the slot back into the array and frees the slot.
void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code) {
  Loan *loan = static_cast<Loan *>(ref);
  if (loan->count > 0) {
    setRegion(env, buf, code, loan->start, loan->count, loan->area.data);
  }
  giveBack(loan);
}

}  // extern "C"

extern "C" {

// count items of type from the array at offset, packed as MPI_Pack packs
// them on comm, in a scratch slot of MPI_Pack_size bytes. For a basic
// datatype the packed form is the elements themselves: one copy from the
// array. A derived datatype's span is staged and packed with MPI_Pack.
void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count,
                MPI_Datatype type, MPI_Comm comm, jint code) {
  int packed = 0;
  MPI_Pack_size(count, type, comm, &packed);
  *size = packed;
  Loan *loan = takeLoan();
  grow(loan->area, static_cast<size_t>(packed));
  loan->start = offset;
  loan->count = 0;
  jsize plain = plainElements(type, code, count, packed);
  if (plain > 0) {
    getRegion(env, buf, code, offset, plain, loan->area.data);
  } else if (plain < 0) {
    int esize = elementSize(code);
    jsize before = 0, after = 0;
    spanOf(type, count, esize, &before, &after);
    grow(staging, static_cast<size_t>(before + after) * esize);
    stageIn(env, buf, code, offset - before, before + after);
    int position = 0;
    MPI_Pack(static_cast<char *>(staging.data) + static_cast<size_t>(before) * esize, count, type,
             loan->area.data, packed, &position, comm);
  }
  return loan->area.data;
}

// Unpacks the area into the array at offset as count items, as MPI_Unpack
// does, and frees the slot. A derived datatype's span is staged from the
// array first, so the elements between its items keep their values.
void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type,
                   MPI_Comm comm, void *area, int size, jint code) {
  Loan *loan = loanOfArea(area);
  jsize plain = plainElements(type, code, count, size);
  if (plain > 0) {
    setRegion(env, buf, code, offset, plain, area);
  } else if (plain < 0) {
    int esize = elementSize(code);
    jsize before = 0, after = 0;
    spanOf(type, count, esize, &before, &after);
    grow(staging, static_cast<size_t>(before + after) * esize);
    stageIn(env, buf, code, offset - before, before + after);
    int position = 0;
    MPI_Unpack(area, size, &position,
               static_cast<char *>(staging.data) + static_cast<size_t>(before) * esize, count, type,
               comm);
    stageOut(env, buf, code, offset - before, before + after);
  }
  giveBack(loan);
}

}  // extern "C"
