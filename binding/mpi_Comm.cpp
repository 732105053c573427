// Natives of mpi.Comm: the field ID of its handle, the predefined
// communicators by code, size, rank, group and free; dup, compare, abort
// and the intercommunicator test; the point-to-point calls.
#include "mpi_Comm.h"

#include "mpi_buffers.h"
#include "mpibind.h"
#include "p2p.h"

extern "C" {

// Caches CommhandleID, the field handle of mpi.Comm.
JNIEXPORT void JNICALL Java_mpi_Comm_init(JNIEnv *env, jclass cls) {
  CommhandleID = env->GetFieldID(cls, "handle", "J");
}

// Stores a predefined communicator into handle: 0 MPI_COMM_NULL,
// 1 MPI_COMM_SELF, 2 MPI_COMM_WORLD; any other code changes nothing.
JNIEXPORT void JNICALL Java_mpi_Comm_GetComm(JNIEnv *env, jobject self, jint code) {
  switch (code) {
    case 0: setHandle(env, self, CommhandleID, MPI_COMM_NULL); break;
    case 1: setHandle(env, self, CommhandleID, MPI_COMM_SELF); break;
    case 2: setHandle(env, self, CommhandleID, MPI_COMM_WORLD); break;
    default: break;
  }
}

// Number of processes in the communicator; MPI_UNDEFINED where the call
// fails (and the error handler returns).
JNIEXPORT jint JNICALL Java_mpi_Comm_Size(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  int size = MPI_UNDEFINED;
  MPI_Comm_size(getComm(env, self), &size);
  return size;
}

// Rank of the caller in the communicator; MPI_UNDEFINED where the call fails.
JNIEXPORT jint JNICALL Java_mpi_Comm_Rank(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  int rank = MPI_UNDEFINED;
  MPI_Comm_rank(getComm(env, self), &rank);
  return rank;
}

// Handle of a new group of the communicator's processes.
JNIEXPORT jlong JNICALL Java_mpi_Comm_group(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group group = MPI_GROUP_NULL;
  MPI_Comm_group(getComm(env, self), &group);
  return handleToLong(group);
}

// Frees the communicator and stores MPI_COMM_NULL into handle. A releasing
// native: never calls clearFreeList.
JNIEXPORT void JNICALL Java_mpi_Comm_free(JNIEnv *env, jobject self) {
  MPI_Comm comm = getComm(env, self);
  MPI_Comm_free(&comm);
  setHandle(env, self, CommhandleID, MPI_COMM_NULL);
}

}  // extern "C"

// ---- Communicator basics and point-to-point ----
//
// The natives below are called by Java methods that check every argument
// and drain the free list first, so they do not call clearFreeList (see
// Comm.java). Message buffers are lent through lendSpan: exactly the span
// of elements the items reach, in place for a direct buffer.

namespace {

// The MPI address of element offset of a span lent from element lo.
inline char *itemsAt(char *base, jint offset, jint lo, int esize) {
  return base != nullptr ? base + static_cast<jlong>(offset - lo) * esize : nullptr;
}

// Ends the loan of a receive span of bytes from byte from of buf, whose
// items start at byte at of the span: after a failed receive nothing is
// stored; a derived datatype's span is stored whole (it was copied in, so
// its holes keep their values); a basic one's received bytes alone.
void endReceive(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong bytes,
                bool derived, int rc, const MPI_Status &st) {
  if (rc != MPI_SUCCESS) {
    endSpan(loan, env, buf, esize, from, 0, 0);
  } else if (derived) {
    endSpan(loan, env, buf, esize, from, 0, bytes);
  } else {
    endSpan(loan, env, buf, esize, from, at, receivedBytes(st, bytes - at));
  }
}

}  // namespace

extern "C" {

// Caches the error field of mpi.Status, which the point-to-point natives
// fill, and the count of freed sends in flight of mpi.Request.
JNIEXPORT void JNICALL Java_mpi_Comm_initPointToPoint(JNIEnv *env, jclass) {
  jclass status = env->FindClass("mpi/Status");
  if (status == nullptr) {
    return;  // exception pending
  }
  statusErrorID = env->GetFieldID(status, "error", "I");
  jclass request = env->FindClass("mpi/Request");
  if (request == nullptr) {
    return;  // exception pending
  }
  requestOrphansID = env->GetStaticFieldID(request, "orphans", "I");
  requestClass = static_cast<jclass>(env->NewGlobalRef(request));
}

// MPI_Comm_dup: the handle of a new communicator of the same group and topology.
JNIEXPORT jlong JNICALL Java_mpi_Comm_dup(JNIEnv *env, jobject self) {
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Comm_dup(getComm(env, self), &newcomm);
  return handleToLong(newcomm);
}

// MPI_Comm_compare of two handles; MPI_UNDEFINED if MPI fails and returns.
JNIEXPORT jint JNICALL Java_mpi_Comm_compare(JNIEnv *, jclass, jlong comm1, jlong comm2) {
  int result = MPI_UNDEFINED;
  MPI_Comm_compare(longToHandle<MPI_Comm>(comm1), longToHandle<MPI_Comm>(comm2), &result);
  return result;
}

// MPI_Abort on the communicator.
JNIEXPORT void JNICALL Java_mpi_Comm_abort(JNIEnv *env, jobject self, jint errorcode) {
  MPI_Abort(getComm(env, self), errorcode);
}

// MPI_Comm_test_inter.
JNIEXPORT jboolean JNICALL Java_mpi_Comm_testInter(JNIEnv *env, jobject self) {
  int flag = 0;
  MPI_Comm_test_inter(getComm(env, self), &flag);
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// A blocking send in the given mode of the span's items.
JNIEXPORT void JNICALL Java_mpi_Comm_send(JNIEnv *env, jobject self, jint mode, jobject buf, jint offset,
                                          jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                          jint tag) {
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize;
  SpanLoan loan;
  char *base = lendSpan(loan, env, buf, esize, from, static_cast<jlong>(n) * esize, true);
  sendInMode(mode, itemsAt(base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), dest, tag, comm);
  endSpan(loan, env, buf, esize, from, 0, 0);
}

// A blocking receive into the span. A basic datatype's span is not copied
// in: only the bytes that arrive are stored back. A derived datatype's span
// is copied in and stored back whole, so the elements between its items
// keep their values. After a failed receive nothing is stored.
JNIEXPORT void JNICALL Java_mpi_Comm_recv(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                          jlong type, jint code, jint lo, jint n, jboolean derived, jint source,
                                          jint tag, jobject status) {
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  jlong at = static_cast<jlong>(offset - lo) * esize;
  SpanLoan loan;
  char *base = lendSpan(loan, env, buf, esize, from, bytes, derived);
  MPI_Status st = emptyStatus();
  int rc = MPI_Recv(itemsAt(base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), source, tag, comm,
                    &st);
  endReceive(loan, env, buf, esize, from, at, bytes, derived, rc, st);
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
}

// MPI_Sendrecv of two spans: the receive side is lent first and ended last,
// as for the collectives; the send side is copied in and not stored back.
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                              jint sendcount, jlong sendtype, jint sendcode, jint sendlo,
                                              jint sendn, jint dest, jint sendtag, jobject recvbuf,
                                              jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                              jint recvlo, jint recvn, jboolean recvderived, jint source,
                                              jint recvtag, jobject status) {
  MPI_Comm comm = getComm(env, self);
  int resize = elementBytes(recvcode), sesize = elementBytes(sendcode);
  jlong rfrom = static_cast<jlong>(recvlo) * resize, rbytes = static_cast<jlong>(recvn) * resize;
  jlong rat = static_cast<jlong>(recvoffset - recvlo) * resize;
  jlong sfrom = static_cast<jlong>(sendlo) * sesize;
  SpanLoan rloan, sloan;
  char *rbase = lendSpan(rloan, env, recvbuf, resize, rfrom, rbytes, recvderived);
  char *sbase = lendSpan(sloan, env, sendbuf, sesize, sfrom, static_cast<jlong>(sendn) * sesize, true);
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv(itemsAt(sbase, sendoffset, sendlo, sesize), sendcount, longToHandle<MPI_Datatype>(sendtype),
                        dest, sendtag, itemsAt(rbase, recvoffset, recvlo, resize), recvcount,
                        longToHandle<MPI_Datatype>(recvtype), source, recvtag, comm, &st);
  endSpan(sloan, env, sendbuf, sesize, sfrom, 0, 0);
  endReceive(rloan, env, recvbuf, resize, rfrom, rat, rbytes, recvderived, rc, st);
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
}

// MPI_Sendrecv_replace on one span, copied in and stored back whole (the
// part that no received item overwrote still holds what was sent).
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecvReplace(JNIEnv *env, jobject self, jobject buf, jint offset,
                                                     jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                                     jint sendtag, jint source, jint recvtag, jobject status) {
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  SpanLoan loan;
  char *base = lendSpan(loan, env, buf, esize, from, bytes, true);
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv_replace(itemsAt(base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), dest,
                                sendtag, source, recvtag, comm, &st);
  endSpan(loan, env, buf, esize, from, 0, rc == MPI_SUCCESS ? bytes : 0);
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
}

// MPI_Probe: the status of the next matching message, not received.
JNIEXPORT void JNICALL Java_mpi_Comm_probe(JNIEnv *env, jobject self, jint source, jint tag, jobject status) {
  MPI_Status st = emptyStatus();
  int rc = MPI_Probe(source, tag, getComm(env, self), &st);
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
}

// MPI_Iprobe: fills the status and returns true when a matching message is
// waiting (or the probe failed and returned); false, the status untouched,
// when none is.
JNIEXPORT jboolean JNICALL Java_mpi_Comm_iprobe(JNIEnv *env, jobject self, jint source, jint tag,
                                                jobject status) {
  MPI_Status st = emptyStatus();
  int flag = 0;
  int rc = MPI_Iprobe(source, tag, getComm(env, self), &flag, &st);
  if (!flag && rc == MPI_SUCCESS) {
    return JNI_FALSE;
  }
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
  return JNI_TRUE;
}

// Posts a non-blocking send in the given mode; returns its record (0 with
// an OutOfMemoryError pending when native memory runs out).
JNIEXPORT jlong JNICALL Java_mpi_Comm_isend(JNIEnv *env, jobject self, jint mode, jobject buf, jint offset,
                                            jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                            jint tag) {
  Pending *p = postSend(env, mode, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, dest, tag,
                        getComm(env, self));
  return handleToLong(p);
}

// Posts a non-blocking receive; returns its record (0 with an
// OutOfMemoryError pending when native memory runs out).
JNIEXPORT jlong JNICALL Java_mpi_Comm_irecv(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                            jlong type, jint code, jint lo, jint n, jboolean derived, jint source,
                                            jint tag) {
  Pending *p = postReceive(env, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, derived != 0,
                           source, tag, getComm(env, self));
  return handleToLong(p);
}

}  // extern "C"
