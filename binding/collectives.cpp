// The shared bodies of the collective natives (collectives.h).
#include "collectives.h"

#include "comm_common.h"
#include "p2p.h"
#include "user_ops.h"

namespace {

// A count or displacement array, pinned whole (kPinned) or its first n
// entries copied; false with the exception pending.
bool lendInts(CallLoans &loans, jintArray array, int n, jint **at) {
  // The callers below hand their own n straight through, so one value picks the way for each count
  // and displacement array of a call. With n = 3 and an array of 5 entries, the first 3 are copied
  // and the last 2 play no part.
  return n == kPinned ? loans.pinInts(array, at) : loans.copyInts(array, n, at);
}

}  // namespace

// ---- Blocking ----

void exchangePlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                     jint sendcode, jobject recvbuf, jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                     ExchangeCall call, const char *name, const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  // The loans are made for this one call: each path below ends in exactly one release(), because
  // MPI is finished with the buffers when a blocking call returns.
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  // The order matters: lending still works through JNI, so hold() has to come after the last
  // buffer is lent. The chain stops at the first failure, so a refused receive buffer means that
  // the send buffer is never touched.
  if (!loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    // Reached with none, some or all of the buffers lent, since each link of the chain can fail.
    // The argument is false because MPI has not run and there is no result to deliver.
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), comm);
  // Must stay ahead of mpiFailed, which gets env to report the error: until the release the arrays
  // may still be held, and no JNI call is allowed then. The argument tells the loans whether the
  // receive buffer has a valid result.
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, name, javaCall);
}

// Works as exchangePlanned does, with a count and a displacement for each receiving block in place
// of the single recvcount. Both int arrays are loans too, so they stay valid until release() and
// must not be read after it.
void exchangeVPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                      jint sendcode, jobject recvbuf, jint recvoffset, jintArray recvcounts, jintArray displs,
                      jlong recvtype, jint recvcode, int n, ExchangeVCall call, const char *name,
                      const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *rcounts = nullptr, *rdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  // The int arrays are lent first and under the same release as the buffers, so a failure at
  // displs also gives back recvcounts. All four loans have to be in place before hold().
  if (!lendInts(loans, recvcounts, n, &rcounts) || !lendInts(loans, displs, n, &rdispls) ||
      !loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, sendcount, typeOf(sendtype), raddr, rcounts, rdispls, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, name, javaCall);
}

// The variant with a layout on both sides. One n serves all four int arrays, so the send and
// receive sides have the same number of blocks here, unlike in exchangeVVPosted.
void exchangeVVPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jintArray sendcounts,
                       jintArray sdispls, jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset,
                       jintArray recvcounts, jintArray rdispls, jlong recvtype, jint recvcode, int n,
                       ExchangeVVCall call, const char *name, const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *scounts = nullptr, *sdisp = nullptr, *rcounts = nullptr, *rdisp = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  // Without a send buffer the send layout is not looked at, so sendcounts and sdispls may then be
  // null; scounts and sdisp stay null and go to the call like that. loans.send still runs in that
  // case, as it decides which address stands for the missing buffer.
  if ((sendbuf != nullptr && (!lendInts(loans, sendcounts, n, &scounts) || !lendInts(loans, sdispls, n, &sdisp))) ||
      !lendInts(loans, recvcounts, n, &rcounts) || !lendInts(loans, rdispls, n, &rdisp) ||
      !loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, scounts, sdisp, typeOf(sendtype), raddr, rcounts, rdisp, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, name, javaCall);
}

// For calls with a root, where a rank may take part on one side only. The caller works out
// receiveHere and sendHere; root itself is only passed on to MPI.
void rootedPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                   jint sendcode, jobject recvbuf, jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                   jint root, bool receiveHere, bool sendHere, RootedCall call, const char *name,
                   const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  // A side that is switched off lends nothing and its address stays null, which MPI accepts
  // because it ignores the buffer arguments that do not matter on a rank. For a gather that is the
  // receive side on the ranks other than the root. hold() is outside both conditions and runs for
  // either role.
  if ((receiveHere && !loans.receive(recvbuf, recvcode, recvoffset, &raddr)) ||
      (sendHere && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, name, javaCall);
}

void gathervPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                    jint sendcode, jobject recvbuf, jint recvoffset, jintArray recvcounts, jintArray displs,
                    jlong recvtype, jint recvcode, jint root, bool receiveHere, bool sendHere, int n,
                    const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *rcounts = nullptr, *rdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  // The counts and displacements hang on receiveHere together with the buffer, since MPI_Gatherv
  // reads them at the root alone. On other ranks the arrays may therefore be null, and n is not
  // used.
  if ((receiveHere && (!lendInts(loans, recvcounts, n, &rcounts) || !lendInts(loans, displs, n, &rdispls) ||
                       !loans.receive(recvbuf, recvcode, recvoffset, &raddr))) ||
      (sendHere && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Gatherv(saddr, sendcount, typeOf(sendtype), raddr, rcounts, rdispls, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Gatherv", javaCall);
}

void reductionPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf,
                      jint recvoffset, jint count, jlong type, jint code, jlong op, jboolean userOp,
                      ReductionCall call, const char *name, const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  // A user operation runs inside the MPI call, thus between hold() and release(). Arrays held
  // there would forbid it any JNI call, so userOp takes away the permission to hold that the other
  // exchanges always give.
  CallLoans loans(env, !userOp);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, code, recvoffset, &raddr) || !loans.send(sendbuf, code, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, raddr, count, typeOf(type), opOf(op), comm);
  // An MPI reduction function returns void, so its failure cannot show in rc, which may well be
  // MPI_SUCCESS. It has to be asked for separately, and before the release, whose argument depends
  // on it.
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  // Comes after the release because raising an exception needs JNI, and before mpiFailed, so that
  // the operation's own failure is dealt with ahead of the error code of MPI.
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, name, javaCall);
}

// Joins the two patterns above: the sides depend on the rank as in rootedPlanned, and the
// operation's failure is handled as in reductionPlanned. Ranks other than the root can also see
// such a failure, as MPI may combine partial results on any of them.
void reducePlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf, jint recvoffset,
                   jint count, jlong type, jint code, jlong op, jboolean userOp, jint root, bool receiveHere,
                   bool sendHere, const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  void *raddr = nullptr, *saddr = nullptr;
  if ((receiveHere && !loans.receive(recvbuf, code, recvoffset, &raddr)) ||
      (sendHere && !loans.send(sendbuf, code, sendoffset, &saddr)) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce(saddr, raddr, count, typeOf(type), opOf(op), root, comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Reduce", javaCall);
}

// There is no single count: recvcounts gives the length of each rank's share, and the shares lie
// one after another, so no displacements are needed. With recvcounts {1, 2, 1} each rank sends 4
// items and rank 1 receives items 1 and 2 of the result.
void reduceScatterPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf,
                          jint recvoffset, jintArray recvcounts, jlong type, jint code, jlong op, jboolean userOp,
                          int n, const char *javaCall) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  jint *rcounts = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!lendInts(loans, recvcounts, n, &rcounts) || !loans.receive(recvbuf, code, recvoffset, &raddr) ||
      !loans.send(sendbuf, code, sendoffset, &saddr) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce_scatter(saddr, raddr, rcounts, typeOf(type), opOf(op), comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Reduce_scatter", javaCall);
}

// ---- Non-blocking ----

jlong exchangePosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jint sendcount,
                     jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                     jlong recvtype, jint recvcode, bool copyIn, jint blocks, PostedExchangeCall call,
                     const char *name, const char *javaCall) {
  if (notRunning(env)) return 0;  // exception pending
  // The operation goes on after this native returns, so loans tied to the call would end too
  // early. The record takes their place and carries the buffers and the request until completion.
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  // The null test has to stay first, as the later links use p. The item count is that of all
  // blocks: recvcount 4 with 3 blocks makes 12 items of recvtype.
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, copyIn, typeOf(recvtype), recvcount * blocks,
                    &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    // Also reached with p null, when newRecord itself failed. After this nothing has been posted,
    // so no request is left behind.
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  // The communicator can be read this late, unlike in the blocking bodies, because no array is
  // held here. The request is written straight into the record.
  int rc = call(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), getComm(env, self),
                &p->request);
  // A failed post goes through posted as well, not through dropRecord, because rc is judged there.
  return handleToLong(posted(env, p, rc, name, javaCall));
}

jlong exchangeVPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jint sendcount,
                      jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset, jint recvn,
                      jintArray recvcounts, jintArray displs, jlong recvtype, jint recvcode, bool copyIn,
                      jint blocks, PostedExchangeVCall call, const char *name, const char *javaCall) {
  if (notRunning(env)) return 0;  // exception pending
  Pending *p = newRecord(env, kCollectiveRecord);
  int *counts = nullptr, *where = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  // The int arrays are always copied into the record and never pinned: MPI may read counts and
  // displacements until the operation completes. The copies come before receiveBlocks, which needs
  // them to find the blocks.
  if (p == nullptr || (counts = copyInts(env, p, recvcounts, blocks)) == nullptr ||
      (where = copyInts(env, p, displs, blocks)) == nullptr ||
      !receiveBlocks(env, p, recvbuf, recvcode, recvoffset, recvn, copyIn, typeOf(recvtype), counts, where, blocks,
                     &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = call(saddr, sendcount, typeOf(sendtype), raddr, counts, where, typeOf(recvtype), getComm(env, self),
                &p->request);
  return handleToLong(posted(env, p, rc, name, javaCall));
}

jlong exchangeVVPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn,
                       jintArray sendcounts, jintArray sdispls, jlong sendtype, jint sendcode, jobject recvbuf,
                       jint recvoffset, jint recvn, jintArray recvcounts, jintArray rdispls, jlong recvtype,
                       jint recvcode, bool copyIn, jint sendblocks, jint recvblocks, PostedExchangeVVCall call,
                       const char *name, const char *javaCall) {
  if (notRunning(env)) return 0;  // exception pending
  Pending *p = newRecord(env, kCollectiveRecord);
  int *scounts = nullptr, *swhere = nullptr, *rcounts = nullptr, *rwhere = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  // The two sides have their own block counts: with sendblocks 2 and recvblocks 3, two entries of
  // each send array and three of each receive array are copied. The send layout is skipped without
  // a send buffer, as in exchangeVVPlanned.
  if (p == nullptr || (rcounts = copyInts(env, p, recvcounts, recvblocks)) == nullptr ||
      (rwhere = copyInts(env, p, rdispls, recvblocks)) == nullptr ||
      (sendbuf != nullptr && ((scounts = copyInts(env, p, sendcounts, sendblocks)) == nullptr ||
                              (swhere = copyInts(env, p, sdispls, sendblocks)) == nullptr)) ||
      !receiveBlocks(env, p, recvbuf, recvcode, recvoffset, recvn, copyIn, typeOf(recvtype), rcounts, rwhere,
                     recvblocks, &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = call(saddr, scounts, swhere, typeOf(sendtype), raddr, rcounts, rwhere, typeOf(recvtype),
                getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, name, javaCall));
}

jlong reductionPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jobject recvbuf,
                      jint recvoffset, jint recvn, jint count, jlong type, jint code, jlong op,
                      PostedReductionCall call, const char *name, const char *javaCall) {
  if (notRunning(env)) return 0;  // exception pending
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  // The caller gives no copyIn here; it follows from the send buffer. When that is null, the
  // receive items are also the input of the reduction, so their present values have to reach MPI.
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, code, recvoffset, recvn, sendbuf == nullptr, typeOf(type), count, &raddr,
                    javaCall) ||
      !sendItems(env, p, sendbuf, code, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  // Has to precede the call, since the operation may run as soon as the reduction is posted or
  // only much later. For the same reason its failure is not asked for here, as the blocking bodies
  // do: the record keeps the link to the operation instead.
  reducesWith(p, opOf(op));
  int rc = call(saddr, raddr, count, typeOf(type), opOf(op), getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, name, javaCall));
}
