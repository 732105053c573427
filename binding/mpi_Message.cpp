// Natives of mpi.Message: the receive of a matched message, blocking
// (MPI_Mrecv, through a span loan as Comm.Recv) or not (MPI_Imrecv, into a
// request's record as Comm.Irecv). The natives pass MPI a copy of the
// message's handle: MPI sets its argument to MPI_MESSAGE_NULL, which the
// Java side has done already (and MPI_MESSAGE_NO_PROC stays as it is).
//
// The Java methods drain the free list before they call these natives.
#include "mpi_Message.h"

#include "p2p.h"

namespace {

// mpi.Message's field boolean reached, set once a receive has reached MPI
// (so that the front gives back a message whose receive failed before).
// Written once, at class load, before any receive: safe at every thread level.
jfieldID reachedID = nullptr;

// Notes on the message that its receive reached MPI; no exception is pending
// at that point (the span was lent), so the JNI call is allowed.
void noteReached(JNIEnv *env, jobject self) {
  env->SetBooleanField(self, reachedID, JNI_TRUE);
}

}  // namespace

extern "C" {

// Caches the field ID of reached; NoSuchFieldError pending when it is missing.
JNIEXPORT void JNICALL Java_mpi_Message_init(JNIEnv *env, jclass cls) {
  reachedID = fieldOf(env, cls, "mpi.Message", "reached", "Z");
}

// The handle of MPI_MESSAGE_NO_PROC; no MPI call.
JNIEXPORT jlong JNICALL Java_mpi_Message_noProc(JNIEnv *, jclass) {
  return handleToLong(MPI_MESSAGE_NO_PROC);
}

// The status of a receive of MPI_MESSAGE_NO_PROC, as MPI gives it.
JNIEXPORT void JNICALL Java_mpi_Message_procNullStatus(JNIEnv *env, jclass, jobject status) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Status st = emptyStatus();
  MPI_Message message = MPI_MESSAGE_NO_PROC;
  int rc = MPI_Mrecv(nullptr, 0, MPI_BYTE, &message, &st);
  endStatus(env, status, st, true, rc, "MPI_Mrecv", "Message.Get_status");
}

// MPI_Mrecv into the span; stored back as Comm.Recv stores its span.
JNIEXPORT void JNICALL Java_mpi_Message_mrecv(JNIEnv *env, jobject self, jlong handle, jobject buf, jint offset,
                                              jint count, jlong type, jint code, jint lo, jint n, jboolean derived,
                                              jobject status) {
  if (notRunning(env) || !lendableCode(env, code)) {
    return;  // exception pending
  }
  int esize = elementBytes(code);
  jlong from = static_cast<jlong>(lo) * esize, bytes = static_cast<jlong>(n) * esize;
  jlong at = static_cast<jlong>(offset - lo) * esize;
  SpanLoan loan;
  if (!lendSpan(loan, env, buf, esize, from, bytes, derived)) {
    return;  // exception pending, nothing lent: the message stays to receive
  }
  MPI_Status st = emptyStatus();
  MPI_Message message = longToHandle<MPI_Message>(handle);
  int rc = MPI_Mrecv(itemsAt(loan.base, offset, lo, esize), count, longToHandle<MPI_Datatype>(type), &message,
                     &st);
  noteReached(env, self);
  bool stored = endReceive(loan, env, buf, esize, from, at, bytes, derived, st);
  endStatus(env, status, st, stored, rc, "MPI_Mrecv", "Message.Mrecv");
}

// MPI_Imrecv; returns the record of the receive (0 with the exception
// pending when native memory runs out or MPI refuses it).
JNIEXPORT jlong JNICALL Java_mpi_Message_imrecv(JNIEnv *env, jobject self, jlong handle, jobject buf, jint offset,
                                                jint count, jlong type, jint code, jint lo, jint n,
                                                jboolean derived) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype mtype = longToHandle<MPI_Datatype>(type);
  void *items = nullptr;
  Pending *p = receiveRecord(env, buf, offset, count, mtype, code, lo, n, derived != 0, &items, "Message.Imrecv");
  if (p == nullptr) {
    return 0;  // exception pending, MPI not reached: the message stays to receive
  }
  MPI_Message message = longToHandle<MPI_Message>(handle);
  noteReached(env, self);
  int rc = MPI_Imrecv(items, count, mtype, &message, &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Imrecv", "Message.Imrecv"));
}

}  // extern "C"
