// Natives of mpi.Comm: the field ID of its handle, the predefined
// communicators by code, size, rank, group and free; dup, compare, abort,
// the intercommunicator test and the error handler; the point-to-point
// calls, persistent requests and matched probes; names and the non-blocking
// duplicate.
#include "mpi_Comm.h"

#include <cstring>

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

// Number of processes in the communicator. A freed communicator (or
// MPI.COMM_NULL) is refused with IllegalStateException: Size is public.
JNIEXPORT jint JNICALL Java_mpi_Comm_Size(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) {
    return 0;  // exception pending
  }
  int size = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_size(comm, &size), "MPI_Comm_size", "Comm.Size");
  return size;
}

// Rank of the caller in the communicator. A freed communicator (or
// MPI.COMM_NULL) is refused with IllegalStateException: Rank is public.
JNIEXPORT jint JNICALL Java_mpi_Comm_Rank(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) {
    return 0;  // exception pending
  }
  int rank = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_rank(comm, &rank), "MPI_Comm_rank", "Comm.Rank");
  return rank;
}

// Handle of a new group of the communicator's processes (the Java method
// refuses a freed communicator).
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
// of elements the items reach, in place for a direct buffer. The blocking
// calls lend through lendBlockingSpan, which lends a large span of an array
// in place too, where the thread level allows: held from holdSpans to
// releaseHeld, with no JNI call but those between (mpi_buffers.h).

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
  if (!lendableCode(env, code)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize;
  SpanLoan loan;
  if (!lendBlockingSpan(loan, env, buf, code, from, static_cast<jlong>(n) * esize, true, false)) {
    return;  // exception pending, nothing lent
  }
  if (!holdSpans(env, loan, nullptr)) {
    endSpan(loan, env, buf, esize, from, 0, 0);
    return;  // exception pending, nothing sent
  }
  int rc = sendInMode(mode, itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), dest,
                      tag, comm);
  releaseHeld(env, loan, false);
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
  if (!lendableCode(env, code)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  jlong at = static_cast<jlong>(offset - lo) * esize;
  SpanLoan loan;
  if (!lendBlockingSpan(loan, env, buf, code, from, bytes, derived, true)) {
    return;  // exception pending, nothing lent
  }
  if (!holdSpans(env, loan, nullptr)) {
    endSpan(loan, env, buf, esize, from, 0, 0);
    return;  // exception pending, nothing received
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Recv(itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), source, tag,
                    comm, &st);
  releaseHeld(env, loan, true);
  bool stored = endReceive(loan, env, buf, esize, from, at, bytes, derived, st);
  endStatus(env, status, st, stored, rc, "MPI_Recv", "Comm.Recv");
}

// MPI_Sendrecv of two spans: the receive side is lent first and ended last,
// as for the collectives; the send side is copied in and not stored back.
// Both may be lent in place, held at once; when they are the same array
// and their bytes overlap, the send side is copied, so that MPI never reads
// what it writes.
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                              jint sendcount, jlong sendtype, jint sendcode, jint sendlo,
                                              jint sendn, jint dest, jint sendtag, jobject recvbuf,
                                              jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                              jint recvlo, jint recvn, jboolean recvderived, jint source,
                                              jint recvtag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  if (!lendableCode(env, sendcode) || !lendableCode(env, recvcode)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int resize = elementBytes(recvcode), sesize = elementBytes(sendcode);
  jlong rfrom = static_cast<jlong>(recvlo) * resize, rbytes = static_cast<jlong>(recvn) * resize;
  jlong rat = static_cast<jlong>(recvoffset - recvlo) * resize;
  jlong sfrom = static_cast<jlong>(sendlo) * sesize, sbytes = static_cast<jlong>(sendn) * sesize;
  bool overlap = sfrom < rfrom + rbytes && rfrom < sfrom + sbytes && env->IsSameObject(sendbuf, recvbuf);
  SpanLoan rloan, sloan;
  if (!lendBlockingSpan(rloan, env, recvbuf, recvcode, rfrom, rbytes, recvderived, true)) {
    return;  // exception pending, nothing lent
  }
  bool lent = overlap ? lendSpan(sloan, env, sendbuf, sesize, sfrom, sbytes, true)
                      : lendBlockingSpan(sloan, env, sendbuf, sendcode, sfrom, sbytes, true, false);
  if (!lent) {
    endSpan(rloan, env, recvbuf, resize, rfrom, 0, 0);
    return;  // exception pending, nothing lent
  }
  if (!holdSpans(env, rloan, &sloan)) {
    endSpan(sloan, env, sendbuf, sesize, sfrom, 0, 0);
    endSpan(rloan, env, recvbuf, resize, rfrom, 0, 0);
    return;  // exception pending, nothing sent or received
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv(itemsAt(sloan.base, sendoffset, sendlo, sesize), sendcount,
                        longToHandle<MPI_Datatype>(sendtype), dest, sendtag,
                        itemsAt(rloan.base, recvoffset, recvlo, resize), recvcount,
                        longToHandle<MPI_Datatype>(recvtype), source, recvtag, comm, &st);
  releaseHeld(env, sloan, false);
  releaseHeld(env, rloan, true);
  endSpan(sloan, env, sendbuf, sesize, sfrom, 0, 0);
  bool stored = endReceive(rloan, env, recvbuf, resize, rfrom, rat, rbytes, recvderived, st);
  endStatus(env, status, st, stored, rc, "MPI_Sendrecv", "Comm.Sendrecv");
}

// MPI_Sendrecv_replace on one span, copied in and stored back whole (the
// part that no received item overwrote still holds what was sent).
JNIEXPORT void JNICALL Java_mpi_Comm_sendrecvReplace(JNIEnv *env, jobject self, jobject buf, jint offset,
                                                     jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                                     jint sendtag, jint source, jint recvtag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  if (!lendableCode(env, code)) {
    return;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  SpanLoan loan;
  if (!lendBlockingSpan(loan, env, buf, code, from, bytes, true, true)) {
    return;  // exception pending, nothing lent
  }
  if (!holdSpans(env, loan, nullptr)) {
    endSpan(loan, env, buf, esize, from, 0, 0);
    return;  // exception pending, nothing sent or received
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Sendrecv_replace(itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type),
                                dest, sendtag, source, recvtag, comm, &st);
  releaseHeld(env, loan, true);
  bool stored = endSpan(loan, env, buf, esize, from, 0, bytes);
  endStatus(env, status, st, stored, rc, "MPI_Sendrecv_replace", "Comm.Sendrecv_replace");
}

// MPI_Probe: the status of the next matching message, not received.
JNIEXPORT void JNICALL Java_mpi_Comm_probe(JNIEnv *env, jobject self, jint source, jint tag, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Status st = emptyStatus();
  int rc = MPI_Probe(source, tag, getComm(env, self), &st);
  endStatus(env, status, st, true, rc, "MPI_Probe", "Comm.Probe");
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

// ---- Packing: the items lent as a span (as for the point-to-point calls),
// the packed bytes as a span of the byte[] from the position on ----

namespace {

// The opening of Pack and Unpack, once MPI runs: checks the base-type code,
// reads the communicator into *comm, asks MPI_Pack_size the bytes count
// items of type take packed on it, into *need, and checks that the byte[]
// bytes has them from position on (ArrayIndexOutOfBoundsException with the
// message noRoom otherwise). False with the exception pending.
bool packedFits(JNIEnv *env, jobject self, jint count, MPI_Datatype type, jint code, jbyteArray bytes,
                jint position, const char *noRoom, const char *javaCall, MPI_Comm *comm, int *need) {
  if (!lendableCode(env, code)) {
    return false;  // exception pending
  }
  *comm = getComm(env, self);
  if (!packedBytes(env, count, type, *comm, need, javaCall)) {
    return false;  // exception pending
  }
  if (*need > env->GetArrayLength(bytes) - position) {
    throwJava(env, "java/lang/ArrayIndexOutOfBoundsException", noRoom);
    return false;  // exception pending
  }
  return true;
}

}  // namespace

extern "C" {

// MPI_Pack of count items of the span into outbuf from byte position on;
// returns the position after them. outbuf must have the room MPI_Pack_size
// tells (ArrayIndexOutOfBoundsException otherwise, before MPI runs); only
// the bytes MPI packed are stored into it.
JNIEXPORT jint JNICALL Java_mpi_Comm_pack(JNIEnv *env, jobject self, jobject inbuf, jint offset, jint incount,
                                          jlong type, jint code, jint lo, jint n, jbyteArray outbuf,
                                          jint position) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Comm comm = MPI_COMM_NULL;
  MPI_Datatype datatype = longToHandle<MPI_Datatype>(type);
  int need = 0;
  if (!packedFits(env, self, incount, datatype, code, outbuf, position,
                  "outbuf has not the room from position on for the packed items (Comm.Pack_size tells it)",
                  "Comm.Pack", &comm, &need)) {
    return 0;  // exception pending
  }
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize;
  SpanLoan out, in;
  if (!lendSpan(out, env, outbuf, 1, position, need, false)) {
    return 0;  // exception pending, nothing lent
  }
  if (!lendSpan(in, env, inbuf, esize, from, static_cast<jlong>(n) * esize, true)) {
    endSpan(out, env, outbuf, 1, position, 0, 0);
    return 0;  // exception pending, nothing lent
  }
  int packed = 0;
  int rc = MPI_Pack(itemsAt(in.base, offset, lo, esize), incount, datatype, out.base, need, &packed, comm);
  endSpan(in, env, inbuf, esize, from, 0, 0);
  endSpan(out, env, outbuf, 1, position, 0, rc == MPI_SUCCESS ? packed : 0);
  mpiFailed(env, rc, "MPI_Pack", "Comm.Pack");
  return position + packed;
}

// MPI_Unpack of count items into the span from the bytes of inbuf from
// position on; returns the position after them. inbuf must hold the bytes
// MPI_Pack_size tells (ArrayIndexOutOfBoundsException otherwise). A derived
// datatype's span is copied in and stored back whole, so the elements
// between its items keep their values.
JNIEXPORT jint JNICALL Java_mpi_Comm_unpack(JNIEnv *env, jobject self, jbyteArray inbuf, jint position,
                                            jobject outbuf, jint offset, jint outcount, jlong type, jint code,
                                            jint lo, jint n, jboolean derived) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Comm comm = MPI_COMM_NULL;
  MPI_Datatype datatype = longToHandle<MPI_Datatype>(type);
  int need = 0;
  if (!packedFits(env, self, outcount, datatype, code, inbuf, position,
                  "inbuf holds fewer bytes from position on than the items take packed (Comm.Pack_size tells it)",
                  "Comm.Unpack", &comm, &need)) {
    return 0;  // exception pending
  }
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  SpanLoan out, in;
  if (!lendSpan(out, env, outbuf, esize, from, bytes, derived)) {
    return 0;  // exception pending, nothing lent
  }
  if (!lendSpan(in, env, inbuf, 1, position, need, true)) {
    endSpan(out, env, outbuf, esize, from, 0, 0);
    return 0;  // exception pending, nothing lent
  }
  int used = 0;
  int rc = MPI_Unpack(in.base, need, &used, itemsAt(out.base, offset, lo, esize), outcount, datatype, comm);
  endSpan(in, env, inbuf, 1, position, 0, 0);
  endSpan(out, env, outbuf, esize, from, 0, rc == MPI_SUCCESS ? bytes : 0);
  mpiFailed(env, rc, "MPI_Unpack", "Comm.Unpack");
  return position + used;
}

// MPI_Pack_size on the communicator.
JNIEXPORT jint JNICALL Java_mpi_Comm_packSize(JNIEnv *env, jobject self, jint incount, jlong type) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  int bytes = 0;
  packedBytes(env, incount, longToHandle<MPI_Datatype>(type), getComm(env, self), &bytes, "Comm.Pack_size");
  return bytes;
}

}  // extern "C"

// ---- Environment queries (the Java methods check the communicator and the
// key, and drain the free list, before they call these) ----

extern "C" {

// MPI_Comm_get_attr of a predefined attribute, named by the binding's code
// of its key (AttrKey): its value, or MPI_UNDEFINED when MPI sets none on
// the communicator (Open MPI sets them on the world and its duplicates, not
// on MPI_COMM_SELF). Any other code raises IllegalArgumentException.
JNIEXPORT jint JNICALL Java_mpi_Comm_attrGet(JNIEnv *env, jobject self, jint key) {
  if (notRunning(env)) {
    return MPI_UNDEFINED;  // exception pending
  }
  int keyval = MPI_KEYVAL_INVALID;
  switch (key) {
    case kKeyTagUb: keyval = MPI_TAG_UB; break;
    case kKeyHost: keyval = MPI_HOST; break;
    case kKeyIo: keyval = MPI_IO; break;
    case kKeyWtimeIsGlobal: keyval = MPI_WTIME_IS_GLOBAL; break;
    default:
      throwJava(env, "java/lang/IllegalArgumentException", "not a predefined attribute key");
      return MPI_UNDEFINED;  // exception pending
  }
  int *value = nullptr, flag = 0;
  if (mpiFailed(env, MPI_Comm_get_attr(getComm(env, self), keyval, &value, &flag), "MPI_Comm_get_attr",
                "Comm.Attr_get")) {
    return MPI_UNDEFINED;  // exception pending
  }
  return flag && value != nullptr ? *value : MPI_UNDEFINED;
}

// MPI_Topo_test: the binding's code of the communicator's topology
// (TopologyKind), or MPI_UNDEFINED for none.
JNIEXPORT jint JNICALL Java_mpi_Comm_topoTest(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return MPI_UNDEFINED;  // exception pending
  }
  int kind = MPI_UNDEFINED;
  if (mpiFailed(env, MPI_Topo_test(getComm(env, self), &kind), "MPI_Topo_test", "Comm.Topo_test")) {
    return MPI_UNDEFINED;  // exception pending
  }
  switch (kind) {
    case MPI_CART: return kTopoCart;
    case MPI_GRAPH: return kTopoGraph;
    case MPI_DIST_GRAPH: return kTopoDistGraph;
    default: return MPI_UNDEFINED;
  }
}

// ---- Persistent requests ----

// A persistent send in the given mode (MPI_Send_init and its kin); returns
// its record, inactive (0 with the exception pending when native memory runs
// out or MPI refuses it).
JNIEXPORT jlong JNICALL Java_mpi_Comm_sendInit(JNIEnv *env, jobject self, jint mode, jobject buf, jint offset,
                                               jint count, jlong type, jint code, jint lo, jint n, jint dest,
                                               jint tag) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  Pending *p = initSend(env, mode, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, dest, tag,
                        getComm(env, self));
  return handleToLong(p);
}

// A persistent receive (MPI_Recv_init); returns its record, inactive, as above.
JNIEXPORT jlong JNICALL Java_mpi_Comm_recvInit(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                               jlong type, jint code, jint lo, jint n, jboolean derived,
                                               jint source, jint tag) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  Pending *p = initReceive(env, buf, offset, count, longToHandle<MPI_Datatype>(type), code, lo, n, derived != 0,
                           source, tag, getComm(env, self));
  return handleToLong(p);
}

// ---- Matched probes ----

// MPI_Mprobe: fills the status and returns the matched message's handle
// (MPI_MESSAGE_NO_PROC's for MPI_PROC_NULL).
JNIEXPORT jlong JNICALL Java_mpi_Comm_mprobe(JNIEnv *env, jobject self, jint source, jint tag, jobject status) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Status st = emptyStatus();
  MPI_Message message = MPI_MESSAGE_NULL;
  int rc = MPI_Mprobe(source, tag, getComm(env, self), &message, &st);
  endStatus(env, status, st, true, rc, "MPI_Mprobe", "Comm.Mprobe");
  return rc == MPI_SUCCESS ? handleToLong(message) : 0;
}

// MPI_Improbe: the matched message's handle with the status filled, or 0,
// the status untouched, when no message matches.
JNIEXPORT jlong JNICALL Java_mpi_Comm_improbe(JNIEnv *env, jobject self, jint source, jint tag, jobject status) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Status st = emptyStatus();
  MPI_Message message = MPI_MESSAGE_NULL;
  int flag = 0;
  int rc = MPI_Improbe(source, tag, getComm(env, self), &flag, &message, &st);
  if (mpiFailed(env, rc, "MPI_Improbe", "Comm.Improbe") || !flag) {
    return 0;
  }
  fillStatus(env, status, st, MPI_UNDEFINED, rc);
  return handleToLong(message);
}

// ---- Names and the non-blocking duplicate ----

// MPI_Comm_set_name of the bytes of name (UTF-8, shorter than
// MPI_MAX_OBJECT_NAME, as the front checks).
JNIEXPORT void JNICALL Java_mpi_Comm_setName(JNIEnv *env, jobject self, jbyteArray name) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  char text[MPI_MAX_OBJECT_NAME] = "";
  jsize n = env->GetArrayLength(name);
  if (n >= MPI_MAX_OBJECT_NAME) {
    n = MPI_MAX_OBJECT_NAME - 1;
  }
  env->GetByteArrayRegion(name, 0, n, reinterpret_cast<jbyte *>(text));
  text[n] = '\0';
  mpiFailed(env, MPI_Comm_set_name(getComm(env, self), text), "MPI_Comm_set_name", "Comm.Set_name");
}

// MPI_Comm_get_name: the name's bytes (UTF-8 as given) in a new byte[];
// null with the exception pending.
JNIEXPORT jbyteArray JNICALL Java_mpi_Comm_getName(JNIEnv *env, jobject self) {
  if (notRunning(env)) {
    return nullptr;  // exception pending
  }
  char text[MPI_MAX_OBJECT_NAME] = "";
  int length = 0;
  if (mpiFailed(env, MPI_Comm_get_name(getComm(env, self), text, &length), "MPI_Comm_get_name",
                "Comm.Get_name")) {
    return nullptr;  // exception pending
  }
  jsize n = static_cast<jsize>(strnlen(text, sizeof text));
  jbyteArray bytes = env->NewByteArray(n);
  if (bytes == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  env->SetByteArrayRegion(bytes, 0, n, reinterpret_cast<const jbyte *>(text));
  return bytes;
}

// MPI_Comm_idup: returns the record of the request; the new communicator's
// handle goes into copy (held by the record) when the request completes.
// 0 with the exception pending when memory runs out or MPI refuses it.
JNIEXPORT jlong JNICALL Java_mpi_Comm_idup(JNIEnv *env, jobject self, jobject copy) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  Pending *p = newRecord(env, kCollectiveRecord);
  if (p == nullptr) {
    return 0;  // exception pending
  }
  p->comm = env->NewGlobalRef(copy);
  if (p->comm == nullptr) {
    throwOutOfMemoryError(env, "no global reference for the communicator of Idup");
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Comm_idup(getComm(env, self), &p->newcomm, &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Comm_idup", "Comm.Idup"));
}

}  // extern "C"
