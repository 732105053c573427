// Natives of mpi.Intercomm: the remote group's size and group, the merge of
// an intercommunicator into an intracommunicator, and the collectives
// between the two groups.
#include "collectives.h"
#include "comm_common.h"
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
// MPI's result once every loan has ended: most through the bodies they share
// with Intracomm's and Topocomm's (collectives.h), their count and
// displacement arrays pinned whole. In a rooted collective the root argument says which side is used: MPI_ROOT the
// root's, a rank of the remote group the other group's, MPI_PROC_NULL
// neither (the other processes of the root's group).

namespace {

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
  rootedPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                recvtype, recvcode, root, isRoot(root), inOtherGroup(root), MPI_Gather, "MPI_Gather",
                "Intercomm.Gather");
}

// MPI_Gatherv: the root pins its counts and displacements (no copy back).
JNIEXPORT void JNICALL Java_mpi_Intercomm_gatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                  jint recvoffset, jintArray recvcounts, jintArray displs,
                                                  jlong recvtype, jint recvcode, jint root) {
  gathervPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcounts,
                 displs, recvtype, recvcode, root, isRoot(root), inOtherGroup(root), kPinned, "Intercomm.Gatherv");
}

// MPI_Scatter: the root sends, the other group receives.
JNIEXPORT void JNICALL Java_mpi_Intercomm_scatter(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                  jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                                  jint root) {
  rootedPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                recvtype, recvcode, root, inOtherGroup(root), isRoot(root), MPI_Scatter, "MPI_Scatter",
                "Intercomm.Scatter");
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
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Allgather, "MPI_Allgather", "Intercomm.Allgather");
}

// MPI_Allgatherv; the counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_allgatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                     jint recvoffset, jintArray recvcounts, jintArray displs,
                                                     jlong recvtype, jint recvcode) {
  exchangeVPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcounts,
                   displs, recvtype, recvcode, kPinned, MPI_Allgatherv, "MPI_Allgatherv", "Intercomm.Allgatherv");
}

// MPI_Alltoall between the groups.
JNIEXPORT void JNICALL Java_mpi_Intercomm_alltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                   jint recvoffset, jint recvcount, jlong recvtype, jint recvcode) {
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Alltoall, "MPI_Alltoall", "Intercomm.Alltoall");
}

// MPI_Alltoallv; the four count and displacement arrays are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_alltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jintArray sendcounts, jintArray sdispls, jlong sendtype,
                                                    jint sendcode, jobject recvbuf, jint recvoffset,
                                                    jintArray recvcounts, jintArray rdispls, jlong recvtype,
                                                    jint recvcode) {
  exchangeVVPlanned(env, self, sendbuf, sendoffset, sendcounts, sdispls, sendtype, sendcode, recvbuf, recvoffset,
                    recvcounts, rdispls, recvtype, recvcode, kPinned, MPI_Alltoallv, "MPI_Alltoallv",
                    "Intercomm.Alltoallv");
}

// MPI_Reduce: the root receives the other group's reduction.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jobject recvbuf, jint recvoffset, jint count, jlong type, jint code,
                                                 jlong op, jboolean userOp, jint root) {
  reducePlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp, root,
                isRoot(root), inOtherGroup(root), "Intercomm.Reduce");
}

// MPI_Allreduce: each group receives the other's reduction.
JNIEXPORT void JNICALL Java_mpi_Intercomm_allreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jobject recvbuf, jint recvoffset, jint count, jlong type,
                                                    jint code, jlong op, jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp,
                   MPI_Allreduce, "MPI_Allreduce", "Intercomm.Allreduce");
}

// MPI_Reduce_scatter; the counts are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduceScatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                        jint sendoffset, jobject recvbuf, jint recvoffset,
                                                        jintArray recvcounts, jlong type, jint code, jlong op,
                                                        jboolean userOp) {
  reduceScatterPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, recvcounts, type, code, op, userOp,
                       kPinned, "Intercomm.Reduce_scatter");
}

// MPI_Reduce_scatter_block.
JNIEXPORT void JNICALL Java_mpi_Intercomm_reduceScatterBlock(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jobject recvbuf, jint recvoffset,
                                                             jint recvcount, jlong type, jint code, jlong op,
                                                             jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, recvcount, type, code, op, userOp,
                   MPI_Reduce_scatter_block, "MPI_Reduce_scatter_block", "Intercomm.Reduce_scatter_block");
}

}  // extern "C"
