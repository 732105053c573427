// The datatype and buffer services of libmpibind: the field IDs of the
// communicator and datatype objects, the element sizes of the base types,
// and the functions that lend a Java array or a direct java.nio buffer to
// MPI.
#ifndef MPIBIND_MPI_BUFFERS_H
#define MPIBIND_MPI_BUFFERS_H

#include <jni.h>
#include <mpi.h>

#include <cstddef>

extern "C" {

// mpi.Comm
extern jfieldID CommhandleID;        // long handle: the MPI_Comm

// mpi.Datatype
extern jfieldID DatatypehandleID;    // long handle: the MPI_Datatype
extern jfieldID DatatypebaseTypeID;  // int baseType: the base-type code

// Bytes of one basic element, indexed by base-type code.
extern int *dt_sizes;

// Prepares the services after MPI_Init; the result is ignored.
int init_native_Datatype(void);

// Lends buf (an array of elements of base type code, or a direct buffer)
// from element offset on. Returns the address MPI reads and writes; *ref
// keeps what the release needs. A direct buffer is lent in place.
void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset);

// Ends a loan of getBufPtr: what MPI wrote is in buf afterwards.
void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code);

// count items of type from buf at offset, packed as MPI_Pack packs them on
// comm, in one area of *size bytes (MPI_Pack_size). For a basic datatype
// on a direct buffer the area is the buffer's own memory.
void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count,
                MPI_Datatype type, MPI_Comm comm, jint code);

// Unpacks the area back into buf at offset as count items, and frees it.
void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count,
                   MPI_Datatype type, MPI_Comm comm, void *area, int size,
                   jint code);

}  // extern "C"

// ---- Services of the point-to-point natives ----
//
// The point-to-point natives know the exact span of elements that a call
// reaches (the Java front computes it), so they lend only that span; the
// functions below work in bytes of the array's elements.

// Whether buf is a direct java.nio buffer rather than a Java array; *memory
// is then its address (null only for a buffer of no memory).
bool directBuffer(JNIEnv *env, jobject buf, char **memory);

// Bytes of one element of base type code (1 for a code outside the table).
int elementBytes(jint code);

// Copies bytes [from, from + n) of the elements of array into dst, or src
// into them; bytes outside an array of elements of esize bytes are skipped.
// Each copy holds the array in a critical region for its memcpy alone.
void arrayToNative(JNIEnv *env, jobject array, int esize, jlong from, jlong n, void *dst);
void nativeToArray(JNIEnv *env, jobject array, int esize, jlong from, jlong n, const void *src);

// The memory of the plan of the next collective's loans (see getBufPtr),
// which the Java front writes through a direct buffer; *bytes its size.
void *loanPlanMemory(jlong *bytes);

// Bytes copied between Java arrays and native memory so far, for the tests.
unsigned long long arrayBytesCopied();

// Bytes of scratch memory the services keep between calls, for the tests.
size_t scratchBytesHeld();

// A loan of a byte span of an array or a direct buffer for the length of
// one native call. A direct buffer is lent in place; an array's span is
// copied into the loan's own bytes (small spans) or a scratch slot.
struct SpanLoan {
  char *base;           // byte 0 of the span, where MPI reads and writes
  bool direct;          // base is the direct buffer's own memory
  void *slot;           // the scratch slot, when one holds the span
  alignas(16) char small[256];
};

// Lends bytes [from, from + n) of buf (elements of esize bytes), copying
// them in when copyIn is set (a send side, or a receive side whose holes
// must keep their values). Returns the span's byte 0.
char *lendSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong n, bool copyIn);

// Ends the loan, first copying back the span's bytes [at, at + n) into the
// array (n = 0 copies nothing back, as for a send side).
void endSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong n);

#endif
