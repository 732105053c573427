// What the natives of requests share (mpi_Comm, mpi_Request, mpi_Prequest,
// mpi_Message, the collectives): the filling of a status after a receive,
// the send modes, and the native record of every request.
#ifndef MPIBIND_P2P_H
#define MPIBIND_P2P_H

#include <jni.h>
#include <mpi.h>

#include "mpibind.h"

// mpi.Status, beyond the IDs that its own init caches
extern jfieldID statusErrorID;           // int error: the MPI error code of the operation

// mpi.Request
extern jclass requestClass;              // global reference to mpi.Request
extern jfieldID requestOrphansID;        // static volatile int orphans: freed sends still in flight

// An MPI_Status as MPI leaves it for a null request: source MPI_ANY_SOURCE,
// tag MPI_ANY_TAG, no data, no error. Every call starts from it, so that a
// failed call reports nothing of a status that MPI did not write.
MPI_Status emptyStatus();

// Fills a Java status from st: its native block gets st (with error in
// MPI_ERROR), and source, tag, index, elements (the bytes received) and
// error are set.
void fillStatus(JNIEnv *env, jobject status, const MPI_Status &st, jint index, int error);

// The fields of a status as a call that completes many requests hands them
// to the Java front, kStatusFields ints per status at these places (the front
// asks for the layout, Request.statusLayout).
enum StatusField : int { kFieldIndex, kFieldSource, kFieldTag, kFieldElements, kFieldError, kStatusFields };

// What fillStatus stores, without a JNI call: block gets st (with error in
// MPI_ERROR), and fields[0 .. kStatusFields - 1] the status's fields, for a
// call that hands many statuses to the Java front at once.
void statusInto(MPI_Status *block, jint *fields, const MPI_Status &st, jint index, int error);

// The bytes a receive brought, as MPI counts them in st, at most room (the
// bytes of the receive's span from its first item on).
jlong receivedBytes(const MPI_Status &st, jlong room);

// The MPI address of element offset of a span lent from element lo at base
// (null for a direct buffer of no memory).
inline char *itemsAt(char *base, jint offset, jint lo, int esize) {
  return base != nullptr ? base + static_cast<jlong>(offset - lo) * esize : nullptr;
}

// Ends the loan of a blocking receive's span of bytes from byte from of buf,
// whose items start at byte at of the span. A derived datatype's span is
// stored whole (it was copied in, so its holes, and the items MPI did not
// write, keep their values); a basic one's received bytes alone: what MPI
// reports in st, also after a failed receive (the part of a truncated
// message that MPI wrote; nothing where it reports nothing). False with
// OutOfMemoryError pending when the store failed.
bool endReceive(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong bytes,
                bool derived, const MPI_Status &st);

// Fills the status of a receive or probe, then reports MPI's result: the
// status holds what MPI said, also when the call failed. stored: whether
// the data was stored (else an exception is pending, and the status is left
// alone).
void endStatus(JNIEnv *env, jobject status, const MPI_Status &st, bool stored, int rc, const char *call,
               const char *javaCall);

// The send modes of the Java front (Comm.STANDARD, ...).
enum SendMode { kStandard = 0, kSynchronous = 1, kBuffered = 2, kReady = 3 };

// The MPI send, or the MPI non-blocking send, of a mode.
int sendInMode(jint mode, const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm);
int isendInMode(jint mode, const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
                MPI_Request *request);

// The names of the MPI function and of the Java method of a send of a mode,
// blocking or not, for the messages of MPIException.
const char *sendCallName(jint mode, bool nonblocking);
const char *sendJavaName(jint mode, bool nonblocking);

// ---- The native record of a request ----
//
// Every request of the binding, whatever made it (a non-blocking send or
// receive, a persistent request, a non-blocking collective, a matched
// receive, the duplication of a communicator), has one kind of record. The
// Java Request holds its address. A record owns what MPI uses until the
// operation completes: the native copy of each Java array's span (a send
// side's copy, or the place a receive side lands before it is stored into
// the array), global references that keep direct buffers and the arrays it
// stores into from the collector, the copies of the count and displacement
// arrays that MPI reads until completion, and a duplicate of a derived
// datatype whose items it stores. Small records take all of it from their
// own room: one allocation per request.
//
// The life of a record: made and posted (postSend, postReceive, or a native
// that builds its sides with newRecord and lendSide and ends with posted);
// completed by whichever Java call completes its request (finishPending:
// each receive side is stored into its array, an Idup's communicator gets
// its handle); or released when its Java request is freed or dropped
// (releasePending). A persistent record is started again and again (Start)
// and lives across its completions until it is released.

// How a record's operation is cancelled and released.
enum RecordKind : unsigned char {
  kSendRecord,        // a send: cancelled on request; released while pending, it goes out first
  kReceiveRecord,     // a receive: cancelled when released while pending
  kCollectiveRecord,  // a non-blocking collective or Idup: MPI cancels and frees none; released, it completes first
};

// How completion stores a receive side into its Java array.
enum SideStore : unsigned char {
  kStoreNothing,   // a send side, a direct buffer, or a receive side of which nothing is stored here
  kStoreReceived,  // a basic receive: the bytes MPI counts in the status, from the items on
  kStoreBlocks,    // blocks of items of the side's datatype (all of them written by MPI)
};

// One buffer side of a record: the span [from, from + bytes) of the
// elements of an array (copied into memory owned by the record) or of a
// direct buffer (used in place; memory is its own).
struct Side {
  jobject buffer;      // global reference: a direct buffer, an array stored into or copied again; else null
  char *memory;        // byte 0 of the span as MPI sees it; null for a direct buffer of no memory
  bool direct;         // memory is the direct buffer's own
  bool copyIn;         // an array side copied in at the post (and at each Start)
  SideStore store;     // what completion stores into the array
  jint code;           // the base-type code of the elements
  int esize;           // bytes of one element of the base type
  jlong from;          // the span's first byte in the array
  jlong bytes;         // the span's length in bytes
  jlong at;            // the byte of the span where the items start
  MPI_Datatype type;   // the datatype of stored blocks: a duplicate of a derived one, else a basic one
  MPI_Aint extent;     // bytes of one item of type
  int nblocks;         // blocks stored: counts[k] items at displs[k] extents from the items
  const int *counts;   // the record's copies (or one and zero for a single block)
  const int *displs;
  int one, zero;       // the single block's count and displacement
};

// The bytes of a record's own room.
constexpr int kRecordRoom = 256;
// The most allocations a record makes beyond its room.
constexpr int kRecordOwned = 8;

// A request's record.
struct Pending {
  MPI_Request request;  // MPI_REQUEST_NULL once MPI has completed a request that is not persistent
  RecordKind kind;
  bool persistent;      // Send_init, Recv_init: lives across completions until released
  bool active;          // posted or started, and not completed since
  bool stored;          // this activation's receive sides are in their arrays (or nothing is to be stored)
  bool counted;         // counted among the records alive (for the tests)
  bool userOp;          // a reduction with a user operation: counted in flight until the record ends
  int opSlot;           // the slot of that user operation, -1 for none
  int nsides;
  Side sides[2];
  jobject comm;         // Idup: global reference to the Java communicator that gets the new handle
  MPI_Comm newcomm;     // Idup: where MPI writes the new communicator
  int nowned;
  void *owned[kRecordOwned];  // memory beyond the room, given back with the record
  size_t ownedBytes[kRecordOwned];
  int used;             // bytes of the room taken
  Pending *next;        // the list of released records in flight
  alignas(16) char room[kRecordRoom];
};

// What lendSide lends a buffer for.
enum SideRole : unsigned char {
  kSendSide,     // MPI reads it: an array's span is copied in at the post
  kReceiveSide,  // MPI writes it: stored back at completion (copied in as well when copyIn is asked)
  kInOutSide,    // MPI reads and writes it (a buffer given in place): copied in, stored back
};

// A new record of the kind, nothing lent yet; null with OutOfMemoryError
// pending when memory runs out.
Pending *newRecord(JNIEnv *env, RecordKind kind);

// Lends elements lo to lo + n - 1 of buf (base type code; its items start at
// element offset) to record p for role; *items is the address of the items
// that MPI gets (MPI_IN_PLACE for a null buf, which lends nothing), and
// *side (when side is not null) the side made, to describe its store. A
// receive side of a derived datatype is copied in too (copyIn), so that its
// elements between the items are never left unset. False with
// OutOfMemoryError pending when memory or a global reference cannot be had.
bool lendSide(JNIEnv *env, Pending *p, jobject buf, jint code, jint offset, jint lo, jint n, SideRole role,
              void **items, Side **side = nullptr);

// Describes what completion stores of a receive side (null: nothing, as for
// MPI_IN_PLACE or a direct buffer): count items of type from its items on,
// or nblocks blocks of counts[k] items at displs[k] extents of type (arrays
// the record owns). False with MPIException pending when MPI cannot
// duplicate a derived datatype.
bool storeItems(JNIEnv *env, Pending *p, Side *side, MPI_Datatype type, int count, const char *javaCall);
bool storeBlocks(JNIEnv *env, Pending *p, Side *side, MPI_Datatype type, const int *counts, const int *displs,
                 int nblocks, const char *javaCall);

// The sides of a collective's record, whose items start at their offset
// (the span [offset, offset + n) of elements): a send side, copied in; a
// receive side, whose count items of type, or blocks, completion stores
// into its array. The receive side is copied in too when copyIn is set:
// when MPI reads it as well (the send side is MPI_IN_PLACE, which the front
// passes as a null sendbuf), or may leave some of its items unwritten (the
// blocks of a missing neighbour), which then keep the values they had.
inline bool sendItems(JNIEnv *env, Pending *p, jobject buf, jint code, jint offset, jint n, void **items) {
  return lendSide(env, p, buf, code, offset, offset, n, kSendSide, items);
}

inline bool receiveItems(JNIEnv *env, Pending *p, jobject buf, jint code, jint offset, jint n, bool copyIn,
                         MPI_Datatype type, int count, void **items, const char *javaCall) {
  Side *side = nullptr;
  return lendSide(env, p, buf, code, offset, offset, n, copyIn ? kInOutSide : kReceiveSide, items, &side) &&
         storeItems(env, p, side, type, count, javaCall);
}

inline bool receiveBlocks(JNIEnv *env, Pending *p, jobject buf, jint code, jint offset, jint n, bool copyIn,
                          MPI_Datatype type, const int *counts, const int *displs, int nblocks, void **items,
                          const char *javaCall) {
  Side *side = nullptr;
  return lendSide(env, p, buf, code, offset, offset, n, copyIn ? kInOutSide : kReceiveSide, items, &side) &&
         storeBlocks(env, p, side, type, counts, displs, nblocks, javaCall);
}

// A copy of the first n entries of array (counts or displacements that MPI
// reads until completion), owned by p; null with OutOfMemoryError pending.
int *copyInts(JNIEnv *env, Pending *p, jintArray array, jsize n);

// Ends a post: MPI's result rc of the call that gave p->request. On success
// the record is active and returned; otherwise it is freed and null
// returned with MPIException pending (the Java side never sees it).
Pending *posted(JNIEnv *env, Pending *p, int rc, const char *call, const char *javaCall);

// Frees a record whose post never reached MPI; returns null, for the
// native's return, with the exception that stopped it still pending.
Pending *dropRecord(JNIEnv *env, Pending *p);

// Notes that p is a non-blocking reduction with op, right before its MPI
// call: a user operation's record is counted in flight until it ends
// (noteUserOpInFlight, mpi_buffers.h), so that no blocking call lends an
// array in place while MPI may run the operation's Java function, and so
// that the operation's slot keeps its function until then (Op.inFlight).
void reducesWith(Pending *p, MPI_Op op);

// Posts a non-blocking send of a span (the arguments of the Java native);
// null with the exception pending when it fails: OutOfMemoryError when memory
// runs out, MPIException when MPI refuses the post (nothing is left behind).
Pending *postSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm);

// Posts a non-blocking receive of a span, likewise.
Pending *postReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm);

// The record of a non-blocking receive of a span, not posted yet: *items is
// where MPI receives; the native posts it and ends with posted. Null with
// the exception pending (OutOfMemoryError, or MPIException when MPI cannot
// duplicate a derived datatype).
Pending *receiveRecord(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                       jint n, bool derived, void **items, const char *javaCall);

// Makes a persistent request of a send in a mode, or of a receive, of a
// span; inactive until started. Null with the exception pending, as above.
Pending *initSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm);
Pending *initReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm);

// Readies a persistent record for MPI_Start: its send sides of arrays get
// the arrays' items now. False with OutOfMemoryError pending (nothing
// started), or with IllegalStateException when it is active already or MPI
// freed its request (after a failed operation).
bool readyToStart(JNIEnv *env, Pending *p);

// Stores what completed operation of p brought, once per activation: each
// receive side into its array (after success; a receive of a point-to-point
// message also what MPI reports after a failure, but nothing when it was
// cancelled or is still pending), an Idup's handle into its communicator.
void storeResults(JNIEnv *env, Pending *p, const MPI_Status &st, int error);

// Ends an activation of p that MPI has completed with st and error, for the
// Java call that completed it: stores its results (storeResults). Returns
// true when the Java request keeps the record (a persistent one, inactive
// now); otherwise the record is freed (or, should MPI still hold its
// request, kept in flight until it has completed) and the Java request is
// the null request.
bool finishPending(JNIEnv *env, Pending *p, const MPI_Status &st, int error);

// Releases a record whose Java request was freed or dropped: a pending
// receive is cancelled and completed at once (a message already received is
// stored); a pending send or collective is left to complete and kept until
// it has, storing nothing more. No call waits for the completion, so MPI's
// errors of it are not reported. Returns the number of records still in
// flight.
int releasePending(JNIEnv *env, Pending *p);

// Tests the released records in flight and ends those that have completed;
// returns how many are left. Any thread may call it, also while others post
// and release.
int testInFlight(JNIEnv *env);

// The number of records alive (posted and not yet ended), for the tests:
// those made since startCountingRecords, which a test helper calls as it
// loads, before any record exists (a program that never calls it pays
// nothing for the count). Exact at every thread level.
void startCountingRecords();
int pendingRecordsAlive();

// The record of a Java request's record field (0 for the null request).
inline Pending *toPending(jlong record) {
  return longToHandle<Pending *>(record);
}

#endif
