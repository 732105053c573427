// What the point-to-point natives of mpi_Comm and mpi_Request share: the
// filling of a status after a receive, the send modes, and the native
// record of a non-blocking operation.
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

// A non-blocking operation in flight. The Java Request holds its address.
// A Java array's span lives in memory owned by the record (a send's copy,
// or the place a receive lands before it is stored into the array); a
// direct buffer is used in place and held by a global reference until the
// operation has completed, so that it cannot be collected while MPI uses it.
struct Pending {
  MPI_Request request;  // MPI_REQUEST_NULL once MPI has completed it
  bool receive;
  bool derived;         // a receive of a derived datatype: stored back item by item
  char *memory;         // the span's native copy; null for a direct buffer
  bool ownMemory;       // memory was allocated apart from the record
  jobject buffer;       // global reference: a receive's array, or a direct buffer
  int esize;            // bytes of one element of the base type
  jlong from;           // the span's first byte in the array
  jlong at;             // the byte of the span where element offset lies
  jlong bytes;          // the span's length in bytes
  int count;            // a receive's items
  MPI_Datatype type;    // a derived receive's datatype (a duplicate of its own)
  Pending *next;        // the list of freed sends in flight
};

// Posts a non-blocking send of a span (the arguments of the Java native);
// null with the exception pending when it fails: OutOfMemoryError when memory
// runs out, MPIException when MPI refuses the post (nothing is left behind).
Pending *postSend(JNIEnv *env, jint mode, jobject buf, jint offset, jint count, MPI_Datatype type, jint code,
                  jint lo, jint n, jint dest, jint tag, MPI_Comm comm);

// Posts a non-blocking receive of a span, likewise.
Pending *postReceive(JNIEnv *env, jobject buf, jint offset, jint count, MPI_Datatype type, jint code, jint lo,
                     jint n, bool derived, jint source, jint tag, MPI_Comm comm);

// Ends a record whose request MPI has completed with st and error: a
// receive into an array that was not cancelled stores into the array the
// data MPI reports in st. Frees the record (or, should MPI still hold its
// request, keeps it in flight until it has completed).
void finishPending(JNIEnv *env, Pending *p, const MPI_Status &st, int error);

// Releases a record whose Java request was freed or dropped while pending:
// a receive is cancelled and completed at once, a send is left to go out and
// kept until it has. No call waits for the completion, so MPI's errors of it
// are not reported. Returns the number of sends still in flight.
int releasePending(JNIEnv *env, Pending *p);

// Tests the sends left in flight and ends those that have gone; returns how
// many are left. Any thread may call it, also while others post and release.
int testInFlight(JNIEnv *env);

// The number of records alive (posted and not yet ended), for the tests.
int pendingRecordsAlive();

// The record of a Java request's record field (0 for the null request).
inline Pending *toPending(jlong record) {
  return longToHandle<Pending *>(record);
}

#endif
