// Natives of mpi.Comm: the field ID of its handle, the predefined
// communicators by code, size, rank, group and free; dup, compare, abort,
// the intercommunicator test and the error handler; the point-to-point calls.
#include "mpi_Comm.h"

#include "mpi_buffers.h"
#include "mpibind.h"
#include "p2p.h"

extern "C" {

// Caches CommhandleID, the field handle of mpi.Comm; a missing field is a
// NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Comm_init(JNIEnv *env, jclass cls) {
  CommhandleID = fieldOf(env, cls, "mpi.Comm", "handle", "J");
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

// Number of processes in the communicator.
JNIEXPORT jint JNICALL Java_mpi_Comm_Size(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  int size = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_size(getComm(env, self), &size), "MPI_Comm_size", "Comm.Size");
  return size;
}

// Rank of the caller in the communicator.
JNIEXPORT jint JNICALL Java_mpi_Comm_Rank(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  int rank = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_rank(getComm(env, self), &rank), "MPI_Comm_rank", "Comm.Rank");
  return rank;
}

// Handle of a new group of the communicator's processes.
JNIEXPORT jlong JNICALL Java_mpi_Comm_group(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Group group = MPI_GROUP_NULL;
  mpiFailed(env, MPI_Comm_group(getComm(env, self), &group), "MPI_Comm_group", "Comm.Group");
  return handleToLong(group);
}

// Frees the communicator and stores MPI_COMM_NULL into handle. A releasing
// native: never calls clearFreeList. Refused once MPI has ended.
JNIEXPORT void JNICALL Java_mpi_Comm_free(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int rc = MPI_Comm_free(&comm);
  if (rc == MPI_SUCCESS) {
    setHandle(env, self, CommhandleID, MPI_COMM_NULL);
  }
  mpiFailed(env, rc, "MPI_Comm_free", "Comm.Free");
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
// items start at byte at of the span. A derived datatype's span is stored
// whole (it was copied in, so its holes, and the items MPI did not write,
// keep their values); a basic one's received bytes alone: what MPI reports
// in st, also after a failed receive (the part of a truncated message that
// MPI wrote; nothing where it reports nothing).
void endReceive(SpanLoan &loan, JNIEnv *env, jobject buf, int esize, jlong from, jlong at, jlong bytes,
                bool derived, const MPI_Status &st) {
  if (derived) {
    endSpan(loan, env, buf, esize, from, 0, bytes);
  } else {
    endSpan(loan, env, buf, esize, from, at, receivedBytes(st, bytes - at));
  }
}

// Fills the status of a receive, then reports MPI's result: the status
// holds what MPI said, also when the call failed.
void endStatus(JNIEnv *env, jobject status, const MPI_Status &st, int rc, const char *call, const char *javaCall) {
  if (!env->ExceptionCheck()) {
    fillStatus(env, status, st, MPI_UNDEFINED, rc);
  }
  mpiFailed(env, rc, call, javaCall);
}

}  // namespace

extern "C" {

// Caches the error field of mpi.Status, which the point-to-point natives
// fill, and the count of freed sends in flight of mpi.Request. A missing
// class or field leaves the JVM's error pending, naming it.
JNIEXPORT void JNICALL Java_mpi_Comm_initPointToPoint(JNIEnv *env, jclass) {
  jclass status = env->FindClass("mpi/Status");
  if (status == nullptr) {
    return;  // NoClassDefFoundError pending
  }
  statusErrorID = fieldOf(env, status, "mpi.Status", "error", "I");
  env->DeleteLocalRef(status);
  if (statusErrorID == nullptr) {
    return;  // NoSuchFieldError pending
  }
  jclass request = env->FindClass("mpi/Request");
  if (request == nullptr) {
    return;  // NoClassDefFoundError pending
  }
  requestOrphansID = staticFieldOf(env, request, "mpi.Request", "orphans", "I");
  if (requestOrphansID != nullptr) {
    requestClass = static_cast<jclass>(env->NewGlobalRef(request));
    if (requestClass == nullptr) {
      throwOutOfMemoryError(env, "no global reference for mpi.Request");
    }
  }
  env->DeleteLocalRef(request);
}

// MPI_Comm_dup: the handle of a new communicator of the same group and topology.
JNIEXPORT jlong JNICALL Java_mpi_Comm_dup(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Comm_dup(getComm(env, self), &newcomm), "MPI_Comm_dup", "Comm.Dup");
  return handleToLong(newcomm);
}

// MPI_Comm_compare of two handles.
JNIEXPORT jint JNICALL Java_mpi_Comm_compare(JNIEnv *env, jclass, jlong comm1, jlong comm2) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  int result = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_compare(longToHandle<MPI_Comm>(comm1), longToHandle<MPI_Comm>(comm2), &result),
            "MPI_Comm_compare", "Comm.Compare");
  return result;
}

// MPI_Abort on the communicator.
JNIEXPORT void JNICALL Java_mpi_Comm_abort(JNIEnv *env, jobject self, jint errorcode) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  mpiFailed(env, MPI_Abort(getComm(env, self), errorcode), "MPI_Abort", "Comm.Abort");
}

// MPI_Comm_test_inter.
JNIEXPORT jboolean JNICALL Java_mpi_Comm_testInter(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  int flag = 0;
  mpiFailed(env, MPI_Comm_test_inter(getComm(env, self), &flag), "MPI_Comm_test_inter", "Comm.Test_inter");
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// MPI_Comm_set_errhandler with the handle of an error handler.
JNIEXPORT void JNICALL Java_mpi_Comm_setErrhandler(JNIEnv *env, jobject self, jlong errhandler) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  mpiFailed(env, MPI_Comm_set_errhandler(getComm(env, self), longToHandle<MPI_Errhandler>(errhandler)),
            "MPI_Comm_set_errhandler", "Comm.Set_errhandler");
}

// MPI_Comm_get_errhandler: the handle of the communicator's error handler.
// MPI counts a reference for the caller, which is given back at once: the
// Java side maps the handle to its Errhandler object, and the communicator
// holds its own reference.
JNIEXPORT jlong JNICALL Java_mpi_Comm_getErrhandler(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Errhandler errhandler = MPI_ERRHANDLER_NULL;
  if (mpiFailed(env, MPI_Comm_get_errhandler(getComm(env, self), &errhandler), "MPI_Comm_get_errhandler",
                "Comm.Get_errhandler")) {
    return 0;  // exception pending
  }
  jlong handle = handleToLong(errhandler);
  mpiFailed(env, MPI_Errhandler_free(&errhandler), "MPI_Errhandler_free", "Comm.Get_errhandler");
  return handle;
}

// A blocking send in the given mode of the span's items.
JNIEXPORT void JNICALL Java_mpi_Comm_send(JNIEnv *env, jobject self, jint mode, jobject buf, jint offset,
                                          jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                          jint tag) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize;
  SpanLoan loan;
  if (!lendSpan(loan, env, buf, esize, from, static_cast<jlong>(n) * esize, true)) {
    return;  // exception pending, nothing lent
  }
  int rc = sendInMode(mode, itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), dest,
                      tag, comm);
  endSpan(loan, env, buf, esize, from, 0, 0);
  mpiFailed(env, rc, sendCallName(mode, false), sendJavaName(mode, false));
}

// A blocking receive into the span. A basic datatype's span is not copied
// in: only the bytes that arrive are stored back. A derived datatype's span
// is copied in and stored back whole, so the elements between its items
// keep their values.
JNIEXPORT void JNICALL Java_mpi_Comm_recv(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                          jlong type, jint code, jint lo, jint n, jboolean derived, jint source,
                                          jint tag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  jlong at = static_cast<jlong>(offset - lo) * esize;
  SpanLoan loan;
  if (!lendSpan(loan, env, buf, esize, from, bytes, derived)) {
    return;  // exception pending, nothing lent
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Recv(itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), source, tag,
                    comm, &st);
  endReceive(loan, env, buf, esize, from, at, bytes, derived, st);
  endStatus(env, status, st, rc, "MPI_Recv", "Comm.Recv");
}

// MPI_Sendrecv of two spans: the receive side is lent first and ended last,
// as for the collectives; the send side is copied in and not stored back.
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                              jint sendcount, jlong sendtype, jint sendcode, jint sendlo,
                                              jint sendn, jint dest, jint sendtag, jobject recvbuf,
                                              jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                              jint recvlo, jint recvn, jboolean recvderived, jint source,
                                              jint recvtag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int resize = elementBytes(recvcode), sesize = elementBytes(sendcode);
  jlong rfrom = static_cast<jlong>(recvlo) * resize, rbytes = static_cast<jlong>(recvn) * resize;
  jlong rat = static_cast<jlong>(recvoffset - recvlo) * resize;
  jlong sfrom = static_cast<jlong>(sendlo) * sesize;
  SpanLoan rloan, sloan;
  if (!lendSpan(rloan, env, recvbuf, resize, rfrom, rbytes, recvderived)) {
    return;  // exception pending, nothing lent
  }
  if (!lendSpan(sloan, env, sendbuf, sesize, sfrom, static_cast<jlong>(sendn) * sesize, true)) {
    endSpan(rloan, env, recvbuf, resize, rfrom, 0, 0);
    return;  // exception pending, nothing lent
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv(itemsAt(sloan.base, sendoffset, sendlo, sesize), sendcount,
                        longToHandle<MPI_Datatype>(sendtype), dest, sendtag,
                        itemsAt(rloan.base, recvoffset, recvlo, resize), recvcount,
                        longToHandle<MPI_Datatype>(recvtype), source, recvtag, comm, &st);
  endSpan(sloan, env, sendbuf, sesize, sfrom, 0, 0);
  endReceive(rloan, env, recvbuf, resize, rfrom, rat, rbytes, recvderived, st);
  endStatus(env, status, st, rc, "MPI_Sendrecv", "Comm.Sendrecv");
}

// MPI_Sendrecv_replace on one span, copied in and stored back whole (the
// part that no received item overwrote still holds what was sent).
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecvReplace(JNIEnv *env, jobject self, jobject buf, jint offset,
                                                     jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                                     jint sendtag, jint source, jint recvtag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  SpanLoan loan;
  if (!lendSpan(loan, env, buf, esize, from, bytes, true)) {
    return;  // exception pending, nothing lent
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv_replace(itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type),
                                dest, sendtag, source, recvtag, comm, &st);
  endSpan(loan, env, buf, esize, from, 0, bytes);
  endStatus(env, status, st, rc, "MPI_Sendrecv_replace", "Comm.Sendrecv_replace");
}

// MPI_Probe: the status of the next matching message, not received.
JNIEXPORT void JNICALL Java_mpi_Comm_probe(JNIEnv *env, jobject self, jint source, jint tag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Probe(source, tag, getComm(env, self), &st);
  endStatus(env, status, st, rc, "MPI_Probe", "Comm.Probe");
}

// MPI_Iprobe: fills the status and returns true when a matching message is
// waiting; false, the status untouched, when none is.
JNIEXPORT jboolean JNICALL Java_mpi_Comm_iprobe(JNIEnv *env, jobject self, jint source, jint tag,
                                                jobject status) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  MPI_Status st = emptyStatus();
  int flag = 0;
  int rc = MPI_Iprobe(source, tag, getComm(env, self), &flag, &st);
  if (mpiFailed(env, rc, "MPI_Iprobe", "Comm.Iprobe") || !flag) {
    return JNI_FALSE;
  }
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
  return JNI_TRUE;
}

// Posts a non-blocking send in the given mode; returns its record (0 with
// the exception pending when native memory runs out or MPI refuses it).
JNIEXPORT jlong JNICALL Java_mpi_Comm_isend(JNIEnv *env, jobject self, jint mode, jobject buf, jint offset,
                                            jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                            jint tag) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  Pending *p = postSend(env, mode, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, dest, tag,
                        getComm(env, self));
  return handleToLong(p);
}

// Posts a non-blocking receive; returns its record (0 with the exception
// pending when native memory runs out or MPI refuses it).
JNIEXPORT jlong JNICALL Java_mpi_Comm_irecv(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                            jlong type, jint code, jint lo, jint n, jboolean derived, jint source,
                                            jint tag) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  Pending *p = postReceive(env, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, derived != 0,
                           source, tag, getComm(env, self));
  return handleToLong(p);
}

}  // extern "C"
