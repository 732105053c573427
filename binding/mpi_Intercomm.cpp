// Natives of mpi.Intercomm: the remote group's size and group, the merge of
// an intercommunicator into an intracommunicator, and the collectives
// between the two groups.
#include "comm_common.h"
#include "user_ops.h"
#include "mpi_Intercomm.h"

extern "C" {

// MPI_Comm_remote_size: the size of the remote group, not of the caller's.
// A freed communicator (or MPI.COMM_NULL) is refused with
// IllegalStateException: Remote_size is public.
JNIEXPORT jint JNICALL Java_mpi_Intercomm_Remote_1size(JNIEnv *env, jobject self) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) return 0;  // exception pending
  int size = MPI_UNDEFINED;
  mpiFailed(env, MPI_Comm_remote_size(comm, &size), "MPI_Comm_remote_size", "Intercomm.Remote_size");
  return size;
}

// MPI_Comm_remote_group: a new group, owned by the Java side from now on.
JNIEXPORT jlong JNICALL Java_mpi_Intercomm_remote_1group(JNIEnv *env, jobject self) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Group group = MPI_GROUP_NULL;
  mpiFailed(env, MPI_Comm_remote_group(comm, &group), "MPI_Comm_remote_group", "Intercomm.Remote_group");
  return handleToLong(group);
}

// MPI_Intercomm_merge: the side that passes high false comes first.
JNIEXPORT jlong JNICALL Java_mpi_Intercomm_merge(JNIEnv *env, jobject self, jboolean high) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Intercomm_merge(comm, static_cast<int>(high), &newcomm), "MPI_Intercomm_merge",
            "Intercomm.Merge");
  return handleToLong(newcomm);
}

}  // extern "C"

// ---- Collectives between the two groups ----
//
// Called after MPI.enter; each opens with notRunning, lends through a
// CallLoans the buffers this process uses (the receive side first; arrays
// held in place where the front planned them, unless a user operation's
// Java function may run inside MPI: userOp), makes its MPI call and reports
// MPI's result once every loan has ended. In a
// rooted collective the root argument says which side is used: MPI_ROOT the
// root's, a rank of the remote group the other group's, MPI_PROC_NULL
// neither (the other processes of the root's group).

namespace {

inline MPI_Datatype typeOf(jlong handle) {
  return longToHandle<MPI_Datatype>(handle);
}

inline MPI_Op opOf(jlong handle) {
  return longToHandle<MPI_Op>(handle);
}

// Whether a rooted collective's root argument names this process as the
// root, or the root of the other group.
inline bool isRoot(jint root) {
  return root == MPI_ROOT;
}

inline bool inOtherGroup(jint root) {
  return root >= 0;
}

}  // namespace

extern "C" {

// MPI_Barrier over both groups.
JNIEXPORT void JNICALL Java_mpi_Intercomm_barrier(JNIEnv *env, jobject self) {
  if (notRunning(env)) return;  // exception pending
  mpiFailed(env, MPI_Barrier(getComm(env, self)), "MPI_Barrier", "Intercomm.Barrier");
}

// MPI_Bcast of count items of the datatype: the root sends, the other group receives.
JNIEXPORT void JNICALL Java_mpi_Intercomm_bcast(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                                jlong type, jint code, jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *addr = nullptr;
  if ((isRoot(root) && !loans.send(buf, code, offset, &addr)) ||
      (inOtherGroup(root) && !loans.receive(buf, code, offset, &addr)) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Bcast(addr, count, typeOf(type), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Bcast", "Intercomm.Bcast");
}

// MPI_Gather: the root receives, the other group sends.
JNIEXPORT void JNICALL Java_mpi_Intercomm_gather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                 jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                                 jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if ((isRoot(root) && !loans.receive(recvbuf, recvcode, recvoffset, &raddr)) ||
      (inOtherGroup(root) && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Gather(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Gather", "Intercomm.Gather");
}

// MPI_Gatherv: the root pins its counts and displacements (no copy back).
JNIEXPORT void JNICALL Java_mpi_Intercomm_gatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                  jint recvoffset, jintArray recvcounts, jintArray displs,
                                                  jlong recvtype, jint recvcode, jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *rcounts = nullptr, *rdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if ((isRoot(root) && (!loans.pinInts(recvcounts, &rcounts) || !loans.pinInts(displs, &rdispls) ||
                        !loans.receive(recvbuf, recvcode, recvoffset, &raddr))) ||
      (inOtherGroup(root) && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Gatherv(saddr, sendcount, typeOf(sendtype), raddr, rcounts, rdispls, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Gatherv", "Intercomm.Gatherv");
}

// MPI_Scatter: the root sends, the other group receives.
JNIEXPORT void JNICALL Java_mpi_Intercomm_scatter(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                  jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                                  jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if ((inOtherGroup(root) && !loans.receive(recvbuf, recvcode, recvoffset, &raddr)) ||
      (isRoot(root) && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Scatter(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Scatter", "Intercomm.Scatter");
}

// MPI_Scatterv: the root pins its counts and displacements (no copy back).
JNIEXPORT void JNICALL Java_mpi_Intercomm_scatterv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jintArray sendcounts, jintArray displs, jlong sendtype,
                                                   jint sendcode, jobject recvbuf, jint recvoffset, jint recvcount,
                                                   jlong recvtype, jint recvcode, jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *scounts = nullptr, *sdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if ((inOtherGroup(root) && !loans.receive(recvbuf, recvcode, recvoffset, &raddr)) ||
      (isRoot(root) && (!loans.pinInts(sendcounts, &scounts) || !loans.pinInts(displs, &sdispls) ||
                        !loans.send(sendbuf, sendcode, sendoffset, &saddr))) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Scatterv(saddr, scounts, sdispls, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Scatterv", "Intercomm.Scatterv");
}

// MPI_Allgather: each group receives the other's items.
JNIEXPORT void JNICALL Java_mpi_Intercomm_allgather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                    jint recvoffset, jint recvcount, jlong recvtype,
                                                    jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Allgather(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Allgather", "Intercomm.Allgather");
}

// MPI_Allgatherv; the counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_allgatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                     jint recvoffset, jintArray recvcounts, jintArray displs,
                                                     jlong recvtype, jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *rcounts = nullptr, *rdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(recvcounts, &rcounts) || !loans.pinInts(displs, &rdispls) ||
      !loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Allgatherv(saddr, sendcount, typeOf(sendtype), raddr, rcounts, rdispls, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Allgatherv", "Intercomm.Allgatherv");
}

// MPI_Alltoall between the groups.
JNIEXPORT void JNICALL Java_mpi_Intercomm_alltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                   jint recvoffset, jint recvcount, jlong recvtype, jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Alltoall(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Alltoall", "Intercomm.Alltoall");
}

// MPI_Alltoallv; the four count and displacement arrays are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_alltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jintArray sendcounts, jintArray sdispls, jlong sendtype,
                                                    jint sendcode, jobject recvbuf, jint recvoffset,
                                                    jintArray recvcounts, jintArray rdispls, jlong recvtype,
                                                    jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *scounts = nullptr, *sdisp = nullptr, *rcounts = nullptr, *rdisp = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(sendcounts, &scounts) || !loans.pinInts(sdispls, &sdisp) ||
      !loans.pinInts(recvcounts, &rcounts) || !loans.pinInts(rdispls, &rdisp) ||
      !loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Alltoallv(saddr, scounts, sdisp, typeOf(sendtype), raddr, rcounts, rdisp, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Alltoallv", "Intercomm.Alltoallv");
}

// MPI_Reduce: the root receives the other group's reduction.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jobject recvbuf, jint recvoffset, jint count, jlong type, jint code,
                                                 jlong op, jboolean userOp, jint root) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  void *raddr = nullptr, *saddr = nullptr;
  if ((isRoot(root) && !loans.receive(recvbuf, code, recvoffset, &raddr)) ||
      (inOtherGroup(root) && !loans.send(sendbuf, code, sendoffset, &saddr)) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce(saddr, raddr, count, typeOf(type), opOf(op), root, comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Reduce", "Intercomm.Reduce");
}

// MPI_Allreduce: each group receives the other's reduction.
JNIEXPORT void JNICALL Java_mpi_Intercomm_allreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jobject recvbuf, jint recvoffset, jint count, jlong type,
                                                    jint code, jlong op, jboolean userOp) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, code, recvoffset, &raddr) || !loans.send(sendbuf, code, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Allreduce(saddr, raddr, count, typeOf(type), opOf(op), comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Allreduce", "Intercomm.Allreduce");
}

// MPI_Reduce_scatter; the counts are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduceScatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                        jint sendoffset, jobject recvbuf, jint recvoffset,
                                                        jintArray recvcounts, jlong type, jint code, jlong op,
                                                        jboolean userOp) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  jint *rcounts = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(recvcounts, &rcounts) || !loans.receive(recvbuf, code, recvoffset, &raddr) ||
      !loans.send(sendbuf, code, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce_scatter(saddr, raddr, rcounts, typeOf(type), opOf(op), comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Reduce_scatter", "Intercomm.Reduce_scatter");
}

// MPI_Reduce_scatter_block.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduceScatterBlock(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jobject recvbuf, jint recvoffset,
                                                             jint recvcount, jlong type, jint code, jlong op,
                                                             jboolean userOp) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, !userOp);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, code, recvoffset, &raddr) || !loans.send(sendbuf, code, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce_scatter_block(saddr, raddr, recvcount, typeOf(type), opOf(op), comm);
  bool failed = userOpFailed(opOf(op));
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, opOf(op));
  mpiFailed(env, rc, "MPI_Reduce_scatter_block", "Intercomm.Reduce_scatter_block");
}

}  // extern "C"
