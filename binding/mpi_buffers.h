// The datatype and buffer services of libmpibind: the field IDs of the
// communicator and datatype objects, the element sizes of the base types,
// and the functions that lend a Java array or a direct java.nio buffer to
// MPI.
#ifndef MPIBIND_MPI_BUFFERS_H
#define MPIBIND_MPI_BUFFERS_H

#include <jni.h>
#include <mpi.h>

#include <cstddef>

// libmpibind is built with hidden visibility: what it exports is the JNI
// natives and JNI_OnLoad (JNIEXPORT), the C symbols below and in mpibind.h
// that programs and other modules link against (MPIBIND_EXPORT), and the
// hooks of the tests (testhooks.h). Nothing else leaves the library.
#define MPIBIND_EXPORT __attribute__((visibility("default")))

extern "C" {

// mpi.Comm
MPIBIND_EXPORT extern jfieldID CommhandleID;        // long handle: the MPI_Comm

// mpi.Datatype
MPIBIND_EXPORT extern jfieldID DatatypehandleID;    // long handle: the MPI_Datatype
MPIBIND_EXPORT extern jfieldID DatatypebaseTypeID;  // int baseType: the base-type code

// Bytes of one basic element, indexed by base-type code.
MPIBIND_EXPORT extern int *dt_sizes;

// Prepares the services after MPI_Init; the result is ignored.
MPIBIND_EXPORT int init_native_Datatype(void);

// Lends buf (an array of elements of base type code, or a direct buffer)
// from element offset on. Returns the address MPI reads and writes; *ref
// keeps what the release needs. A direct buffer is lent in place.
MPIBIND_EXPORT void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset);

// Ends a loan of getBufPtr: what MPI wrote is in buf afterwards.
MPIBIND_EXPORT void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code);

// count items of type from buf at offset, packed as MPI_Pack packs them on
// comm, in one area of *size bytes (MPI_Pack_size). For a basic datatype
// on a direct buffer the area is the buffer's own memory.
MPIBIND_EXPORT void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count,
                               MPI_Datatype type, MPI_Comm comm, jint code);

// Unpacks the area back into buf at offset as count items, and frees it.
MPIBIND_EXPORT void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count,
                                  MPI_Datatype type, MPI_Comm comm, void *area, int size,
                                  jint code);

}  // extern "C"

// ---- The base types ----
//
// The one table of base-type codes (mpi_buffers.cpp): the element size, the
// Java array and the MPI datatype of each code. The Java front reads it
// through Datatype.baseTypes; baseDatatype and elementDatatype (mpibind.h)
// give the MPI datatypes.

// Codes of the pair types (a value and an index, in an array of the
// value's type) and of a datatype built from several base types (direct
// buffers only, counted in bytes).
constexpr jint kInt2Code = 9;
constexpr jint kShort2Code = 10;
constexpr jint kLong2Code = 11;
constexpr jint kFloat2Code = 12;
constexpr jint kDouble2Code = 13;
constexpr jint kMixedCode = 14;

// The number of codes in the table (codes 0 to baseTypeCount() - 1).
int baseTypeCount();

// The layout of code for the Java front, into out[0..2]: the bytes of one
// element, the elements of one item, and the JNI letter of the Java
// array's elements (0 for none). Returns the number of values, 0 for a code
// outside the table.
int baseTypeLayout(jint code, jint *out);

// The name of code as a program writes it ("INT"); null outside the table.
const char *baseTypeName(jint code);

// Makes the pair types that MPI does not predefine (SHORT2 and LONG2: two
// shorts, two 64-bit integers), once, after MPI has started; false when MPI
// refuses. Until then baseDatatype gives MPI_DATATYPE_NULL for them.
bool startPairTypes();

// ---- Services of the point-to-point natives ----
//
// The point-to-point natives know the exact span of elements that a call
// reaches (the Java front computes it), so they lend only that span; the
// functions below work in bytes of the array's elements. Every function that
// can fail (memory, or a JNI call) says so in its result, with the Java
// exception pending: the native then ends what it took and returns.

// Whether buf is a direct java.nio buffer rather than a Java array; *memory
// is then its address (null only for a buffer of no memory).
bool directBuffer(JNIEnv *env, jobject buf, char **memory);

// Bytes of one element of base type code (1 for a code outside the table).
int elementBytes(jint code);

// Whether the elements of base type code can be lent to MPI: the codes of
// the table. Others (the objects of MPI.OBJECT, which travel serialized
// through calls of their own) raise IllegalArgumentException: false then.
bool lendableCode(JNIEnv *env, jint code);

// The bytes count items of type take packed on comm (MPI_Pack_size) into
// *bytes. False, with IllegalArgumentException pending and no further MPI
// call, when they would pass what an int counts (MPI_Pack_size would wrap
// around), or with MPIException when MPI fails (inside Java method javaCall).
bool packedBytes(JNIEnv *env, jint count, MPI_Datatype type, MPI_Comm comm, int *bytes, const char *javaCall);

// Copies bytes [from, from + n) of the elements of array into dst, or src
// into them; bytes outside an array of elements of esize bytes are skipped.
// Each copy holds the array in a critical region for its memcpy alone. Into
// a boolean[], any byte but 0 is stored as JNI_TRUE: every receive, blocking
// or not, and every collective stores into arrays through nativeToArray.
// False with OutOfMemoryError pending when the JVM cannot lend the array.
bool arrayToNative(JNIEnv *env, jobject array, int esize, jlong from, jlong n, void *dst);
bool nativeToArray(JNIEnv *env, jobject array, int esize, jlong from, jlong n, const void *src);

// The layout of the plan of a collective's loans (see getBufPtr), for the
// Java front (LoanPlan), which writes the plan through a direct buffer over
// loanPlanMemory: the values of Datatype.loanPlanLayout, in its order. n is
// the room in out; returns the number of values.
int loanPlanLayout(jint *out, int n);

// The memory of the calling thread's plan of the next collective's loans;
// *bytes its size. Each thread has its own: a plan serves the calls of the
// thread that wrote it, and no other.
void *loanPlanMemory(jlong *bytes);

// Notes that the garbage collector has run (the Java front watches the
// heap): the large scratch areas that have not served since are stale, and
// the calling thread's are given back at once (see mpi_buffers.cpp).
void noteCollection();

// Gives back all of the calling thread's scratch memory (MPI.Finalize, when
// no loan is out).
void releaseScratch();

// Bytes copied between Java arrays and native memory so far, by every
// thread, for the tests.
unsigned long long arrayBytesCopied();

// Bytes of scratch memory the services keep between calls for the calling
// thread, for the tests.
size_t scratchBytesHeld();

// Loans of getBufPtr and getMPIBuf that the calling thread has out now (0
// between calls), for the tests.
int loansOutstanding();

// A loan of a byte span of an array or a direct buffer for the length of
// one native call. A direct buffer is lent in place; an array's span is
// copied into the loan's own bytes (small spans) or a scratch slot, or, for
// a blocking call that may (lendBlockingSpan), lent in place: held in a
// critical region from holdSpans to releaseHeld.
struct SpanLoan {
  char *base;           // byte 0 of the span, where MPI reads and writes
  bool direct;          // base is the direct buffer's own memory
  void *slot;           // the scratch slot, when one holds the span
  jarray held;          // the array lent in place; null for a copy or a direct buffer
  void *elements;       // the array's elements while holdSpans holds them
  jlong from;           // byte 0 of the span in the array, for an array lent in place
  alignas(16) char small[256];
};

// Lends bytes [from, from + n) of buf (elements of esize bytes), copying
// them in when copyIn is set (a send side, or a receive side whose holes
// must keep their values); loan.base is the span's byte 0. False with
// OutOfMemoryError pending when no memory is left (nothing is lent then).
bool lendSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong n, bool copyIn);

// Ends the loan, first copying back the span's bytes [at, at + n) into the
// array (n = 0 copies nothing back, as for a send side). Call it with no
// exception pending when n > 0 (it makes JNI calls then; with n = 0 it
// makes none). False with OutOfMemoryError pending when the copy back failed
// (the loan ends all the same).
bool endSpan(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong n);

// ---- Arrays lent in place to the blocking point-to-point calls ----
//
// A blocking call of a thread level at which only the thread that started
// MPI calls it (MPI.THREAD_SINGLE, THREAD_FUNNELED) lends a Java array's
// span of at least inPlaceBytes() bytes in place, with no copy: the array's
// elements are held in a critical region (GetPrimitiveArrayCritical) while
// MPI runs. The collector may not move the array meanwhile, so a thread of
// this process that needs the collector waits until the call returns; at
// those levels no such thread can be the one that makes the message arrive
// (it may not call MPI), so the wait ends when the peer's message does. At
// THREAD_MULTIPLE another thread of the process may be the sender (a message
// to the process itself), and a wait for the collector could hold it up for
// good; THREAD_SERIALIZED, whose threads hand MPI on to each other by means
// the binding cannot see, is treated alike. There the span is copied as
// lendSpan copies it; so is a smaller span at every level: lending in place
// is faster at every size, but below 16 KiB by less than half a microsecond
// (docs/performance.md), and a small message that waits long for its peer
// then keeps the collector from no other thread. So is a receive into a
// boolean[]: what MPI brings is stored into the array through nativeToArray,
// the one store path, which gives Java's true and false.
//
// Between holdSpans and releaseHeld the native makes no JNI call but those
// two (JNI lets critical regions nest: a Sendrecv holds two at once).

// Notes the thread level MPI runs at for the binding: MPI_THREAD_SINGLE for
// MPI.Init, the level provided for MPI.Init_thread. Written by the thread
// that starts MPI before any other may call the binding; until then no
// array is lent in place.
void noteThreadLevel(int provided);

// Notes that a non-blocking reduction with a user operation has been posted
// (started true) or that its record has ended (false). MPI may run such an
// operation's Java function inside any MPI call of the process until the
// request is complete (its progress runs pending collectives), a blocking
// one included; so while one is counted, no array is lent in place: the
// function's JNI calls would run in a critical region. A record is counted
// from just before its MPI call to its end (p2p.cpp), which follows MPI's
// completion. The count is process-wide and atomic: safe at every thread
// level (at THREAD_MULTIPLE and SERIALIZED nothing is lent in place anyway).
void noteUserOpInFlight(bool started);

// The bytes from which a blocking call lends an array's span in place (where
// the level allows), and the setting of it, for the tests and benchmarks.
jlong inPlaceBytes();
void setInPlaceBytes(jlong bytes);

// As lendSpan, for a blocking point-to-point call: bytes [from, from + n) of
// buf, of base type code. An array's span that may be lent in place (see
// above) is only marked, for holdSpans (receive: MPI writes the span; copyIn:
// its bytes must keep their values, as for a derived receive, which lending
// in place keeps, the holes included). False with OutOfMemoryError pending
// when no memory is left (nothing is lent then).
bool lendBlockingSpan(SpanLoan &loan, JNIEnv *env, jobject buf, jint code, jlong from, jlong n, bool copyIn,
                      bool receive);

// Holds the arrays of the loans marked in place (second may be null), first
// then second; from here to releaseHeld no other JNI call may run. False
// with OutOfMemoryError pending when the JVM cannot lend one: none is held
// then, and the caller ends its loans with endSpan.
bool holdSpans(JNIEnv *env, SpanLoan &first, SpanLoan *second);

// Ends the critical region of a loan that holdSpans held (nothing for any
// other loan). keep: the array keeps what MPI wrote into the span (a receive
// side, after a failed call too, as a direct buffer does); else it is
// released without copy back (a send side). The last held is released first.
void releaseHeld(JNIEnv *env, SpanLoan &loan, bool keep);

// ---- The loans of one collective native ----
//
// A collective native lends its message buffers (the receive side first,
// the send side second), pins the count and displacement arrays that MPI
// reads, makes its MPI call and ends all of it in one place, release: the
// send side first, then the receive side, then the pins. Each loan names its
// side, and an entry of the Java front's plan for the other side fails
// loudly (InternalError), so that two loans taken in the wrong order cannot
// silently copy the wrong way. Every step that can fail (memory, a JNI pin)
// says so with the exception pending: the native then calls release(false)
// and returns, with no MPI call.
//
// A native of a blocking collective whose MPI call runs no Java code (no
// user operation) may let its loans hold arrays in place (kMayHold), as the
// blocking point-to-point calls do, under the same rule (see "Arrays lent
// in place" above): a loan whose span the front planned, of at least
// inPlaceBytes() at THREAD_SINGLE or THREAD_FUNNELED, is not copied but held
// in a critical region from hold() to release(), with no JNI call between
// (the native calls hold() right before its MPI call, after every other
// loan and pin). A send side of the same array as a receive side held so is
// copied, so that MPI never reads what it writes. What MPI wrote into a
// receive side held in place stays there after a failed call, as in a
// direct buffer. Natives that never hold (the default) copy as before.
constexpr bool kMayHold = true;

class CallLoans {
 public:
  explicit CallLoans(JNIEnv *env, bool mayHold = false);
  CallLoans(const CallLoans &) = delete;
  CallLoans &operator=(const CallLoans &) = delete;
  ~CallLoans();  // checks, in debug builds, that release ran

  // Lends buf (elements of base type code) from element offset on as the
  // receive side, or the send side; *at is the address MPI gets (for an
  // array held in place, written by hold(): keep *at alive until then). A
  // null buf is MPI_IN_PLACE (the front passes MPI.IN_PLACE as null):
  // nothing is lent and *at is MPI_IN_PLACE.
  bool receive(jobject buf, jint code, jint offset, void **at);
  bool send(jobject buf, jint code, jint offset, void **at);

  // The broadcast's one area: count items of type from buf at offset, packed
  // as getMPIBuf packs them on comm; *size its bytes.
  bool packed(jobject buf, jint offset, jint count, MPI_Datatype type, MPI_Comm comm, jint code, void **area,
              int *size);

  // Pins an int array that MPI reads (counts, displacements); it is released
  // without copy back.
  bool pinInts(jintArray array, jint **at);

  // As pinInts, for the first n entries of an array that the Java front has
  // checked holds them (one per process): they are copied into the loans'
  // own memory (one JNI call, no pin).
  bool copyInts(jintArray array, int n, jint **at);

  // Holds the arrays lent in place, in the order lent, and writes their
  // addresses; from here to release() no JNI call may run. False with
  // OutOfMemoryError pending when the JVM cannot lend one: none is held then
  // (call release(false)).
  bool hold();

  // Ends the loans and the pins. store: whether the call succeeded, so that
  // its results are stored back into the receive sides; after a failed call
  // (or one that never reached MPI) nothing is written into an array.
  void release(bool store);

 private:
  struct Lent {
    jobject buf;
    void *ref;
    jint code;
    bool receive;
    void **at;       // where hold() writes the address MPI gets (an array held in place)
    void *elements;  // the array's elements while held
    jlong from;      // byte of the array where the items start (an array held in place)
  };
  struct Packed {
    jobject buf;
    jint offset, count, code;
    MPI_Datatype type;
    MPI_Comm comm;
    void *area;
    int size;
  };
  struct Pin {
    jintArray array;
    jint *elements;
  };
  bool lend(jobject buf, jint code, jint offset, int side, void **at);
  void endHeld();

  JNIEnv *env_;
  void *loans_;  // the calling thread's loans of the services (mpi_buffers.cpp), looked up once per call
  Lent lent_[2] = {};  // the receive side and the send side, in the order taken
  int nlent_ = 0;
  Packed packed_ = {};
  bool hasPacked_ = false;
  Pin pins_[4] = {};
  int npins_ = 0;
  // The copies of copyInts: up to kInlineInts entries here, larger ones in
  // memory of their own (freed by release).
  static constexpr int kInlineInts = 64;
  jint inline_[kInlineInts];
  int inlineUsed_ = 0;
  jint *copies_[4] = {};
  int ncopies_ = 0;
  bool mayHold_;
  bool released_ = false;
};

#endif
