// Natives of mpi.Intracomm: construction of communicators from an
// intracommunicator (split, creat, Cartesian and graph topologies, an
// intercommunicator), the barrier, the collective data movement and the
// reductions. Message buffers are lent to MPI through the datatype and
// buffer services; counts and displacements reach MPI as pinned. The
// non-blocking collectives lend them to the records of their requests
// instead (p2p.h).
#include <cstdlib>

#include "collectives.h"
#include "comm_common.h"
#include "mpi_Intracomm.h"
#include "user_ops.h"
#include "p2p.h"

namespace {

// The rank that the rooted natives start from: no root of an intracommunicator
// is negative (the Java front checks it), so a failed MPI_Comm_rank, which
// leaves it unchanged, never selects the root-only side.
constexpr int kNoRank = MPI_UNDEFINED;

// Whether the calling process is root of comm, into *at; false with
// MPIException pending when MPI_Comm_rank fails (inside Java method javaCall).
bool rootHere(JNIEnv *env, MPI_Comm comm, jint root, const char *javaCall, bool *at) {
  int rank = kNoRank;
  if (mpiFailed(env, MPI_Comm_rank(comm, &rank), "MPI_Comm_rank", javaCall)) {
    return false;  // exception pending
  }
  *at = rank == root;
  return true;
}

// A collective of one send side and one receive side on every rank,
// through call (MPI_Allgather, MPI_Alltoall).
void exchangeAll(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jobject sendtype,
                 jobject recvbuf, jint recvoffset, jint recvcount, jobject recvtype, ExchangeCall call,
                 const char *name, const char *javaCall) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (callRefused(env)) return;  // exception pending
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, rcode, recvoffset, &raddr) || !loans.send(sendbuf, scode, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = call(saddr, sendcount, stype, raddr, recvcount, rtype, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, name, javaCall);
}

// A reduction whose result every rank receives, through call (MPI_Allreduce,
// MPI_Scan); the operation's handle is read once the loans have started, and
// what a user operation threw is raised once they have ended (user_ops.h).
void reduceAll(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf, jint recvoffset,
               jint count, jobject type, jobject op, ReductionCall call, const char *name, const char *javaCall) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (callRefused(env)) return;  // exception pending
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, code, recvoffset, &raddr) || !loans.send(sendbuf, code, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  MPI_Op mop = getOp(env, op);
  int rc = call(saddr, raddr, count, mtype, mop, comm);
  bool failed = userOpFailed(mop);
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, mop);
  mpiFailed(env, rc, name, javaCall);
}

}  // namespace

extern "C" {

// MPI_Comm_split; MPI_COMM_NULL's handle where color is MPI_UNDEFINED.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_split(JNIEnv *env, jobject self, jint color, jint key) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Comm_split(comm, color, key, &newcomm), "MPI_Comm_split", "Intracomm.Split");
  return handleToLong(newcomm);
}

// MPI_Comm_create; MPI_COMM_NULL's handle on a process outside the group.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_creat(JNIEnv *env, jobject self, jobject group) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Group grp = getGroup(env, group);
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Comm_create(comm, grp, &newcomm), "MPI_Comm_create", "Intracomm.Creat");
  return handleToLong(newcomm);
}

// MPI_Barrier. A freed communicator (or MPI.COMM_NULL) is refused with
// IllegalStateException: Barrier is public.
JNIEXPORT void JNICALL Java_mpi_Intracomm_Barrier(JNIEnv *env, jobject self) {
  if (callRefused(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) return;  // exception pending
  mpiFailed(env, MPI_Barrier(comm), "MPI_Barrier", "Intracomm.Barrier");
}

// MPI_Cart_create. The periodicity goes to MPI as a C int copy of the
// boolean[]; both arrays are released with copy back although MPI writes
// neither.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_GetCart(JNIEnv *env, jobject self, jintArray dims,
                                                   jbooleanArray periods, jboolean reorder) {
  GridArgs grid(env, dims, periods);
  if (!grid.reserve()) return 0;  // OutOfMemoryError pending
  if (callRefused(env) || !grid.pin()) {
    grid.release();
    return 0;  // exception pending
  }
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  int rc = MPI_Cart_create(comm, grid.ndims(), grid.dims(), grid.flags(), static_cast<int>(reorder), &newcomm);
  grid.release();
  mpiFailed(env, rc, "MPI_Cart_create", "Intracomm.Create_cart");
  return handleToLong(newcomm);
}

// MPI_Graph_create with index.length nodes; MPI reads as many edges as the
// last entry of index says.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_GetGraph(JNIEnv *env, jobject self, jintArray index,
                                                    jintArray edges, jboolean reorder) {
  jsize nnodes = env->GetArrayLength(index);
  if (callRefused(env)) return 0;  // exception pending
  jint *jindex = env->GetIntArrayElements(index, nullptr);
  jint *jedges = jindex != nullptr ? env->GetIntArrayElements(edges, nullptr) : nullptr;
  if (jedges == nullptr) {  // OutOfMemoryError pending
    if (jindex != nullptr) env->ReleaseIntArrayElements(index, jindex, JNI_ABORT);
    return 0;
  }
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  int rc = MPI_Graph_create(comm, nnodes, jindex, jedges, static_cast<int>(reorder), &newcomm);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  mpiFailed(env, rc, "MPI_Graph_create", "Intracomm.Create_graph");
  return handleToLong(newcomm);
}

// MPI_Intercomm_create from the receiver (the local communicator) and peer,
// which MPI reads only at the local leader; a null peer stands for
// MPI_COMM_NULL there.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_Create_1intercomm(JNIEnv *env, jobject self, jint localLeader,
                                                             jobject peer, jint remoteLeader, jint tag) {
  if (callRefused(env)) return 0;  // exception pending
  MPI_Comm local = getComm(env, self);
  MPI_Comm peerComm = peer != nullptr ? getComm(env, peer) : MPI_COMM_NULL;
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Intercomm_create(local, localLeader, peerComm, remoteLeader, tag, &newcomm),
            "MPI_Intercomm_create", "Intracomm.Intercomm_create");
  return handleToLong(newcomm);
}

// ---- Collective data movement ----
//
// Each native reads its handles, opens (callRefused), lends its buffers
// through a CallLoans (the receive side first; root-only sides only at the
// root), makes its MPI call, ends every loan and pin in one place, and then
// reports MPI's result: after a failed call nothing is stored into an array.

// MPI_Bcast of the packed area of count items as MPI_BYTE. Every rank builds
// the area; the others store it into their buffers, the root does not: MPI
// only reads its area, and its buffer may be read-only (a file mapped so).
JNIEXPORT void JNICALL Java_mpi_Intracomm_bcast(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                                jobject type, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Bcast", &atRoot)) return;  // exception pending
  CallLoans loans(env);
  int size = 0;
  void *area = nullptr;
  if (!loans.packed(buf, offset, count, mtype, comm, code, &area, &size)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Bcast(area, size, MPI_BYTE, root, comm);
  loans.release(rc == MPI_SUCCESS && !atRoot);
  mpiFailed(env, rc, "MPI_Bcast", "Intracomm.Bcast");
}

// MPI_Gather. Only the root lends the receive buffer and reads its base-type
// code; the receive datatype's MPI handle is read on every rank.
JNIEXPORT void JNICALL Java_mpi_Intracomm_gather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jint sendcount, jobject sendtype, jobject recvbuf,
                                                 jint recvoffset, jint recvcount, jobject recvtype, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Gather", &atRoot)) return;  // exception pending
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  if ((atRoot && !loans.receive(recvbuf, getBaseType(env, recvtype), recvoffset, &raddr)) ||
      !loans.send(sendbuf, scode, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Gather(saddr, sendcount, stype, raddr, recvcount, rtype, root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Gather", "Intracomm.Gather");
}

// MPI_Gatherv. Off the root the receive buffer, counts, displacements and
// datatype are not touched at all (they may be null there). The counts and
// displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_gatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jobject sendtype, jobject recvbuf,
                                                  jint recvoffset, jintArray recvcounts, jintArray displs,
                                                  jobject recvtype, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  jint scode = getBaseType(env, sendtype);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Gatherv", &atRoot)) return;  // exception pending
  jint *rcounts = nullptr, *rdispls = nullptr;
  MPI_Datatype rtype = MPI_DATATYPE_NULL;
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  bool lent = true;
  if (atRoot) {
    lent = loans.pinInts(recvcounts, &rcounts) && loans.pinInts(displs, &rdispls);
    rtype = getDatatype(env, recvtype);
    lent = lent && loans.receive(recvbuf, getBaseType(env, recvtype), recvoffset, &raddr);
  }
  if (!lent || !loans.send(sendbuf, scode, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Gatherv(saddr, sendcount, stype, raddr, rcounts, rdispls, rtype, root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Gatherv", "Intracomm.Gatherv");
}

// MPI_Scatter. Only the root lends the send buffer and reads its base-type
// code; the send datatype's MPI handle is read on every rank.
JNIEXPORT void JNICALL Java_mpi_Intracomm_scatter(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jint sendcount, jobject sendtype, jobject recvbuf,
                                                  jint recvoffset, jint recvcount, jobject recvtype, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint rcode = getBaseType(env, recvtype);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Scatter", &atRoot)) return;  // exception pending
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, rcode, recvoffset, &raddr) ||
      (atRoot && !loans.send(sendbuf, getBaseType(env, sendtype), sendoffset, &saddr))) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Scatter(saddr, sendcount, stype, raddr, recvcount, rtype, root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Scatter", "Intracomm.Scatter");
}

// MPI_Scatterv. Off the root nothing of the send side is touched (it may be
// null there). The counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_scatterv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jintArray sendcounts, jintArray displs, jobject sendtype,
                                                   jobject recvbuf, jint recvoffset, jint recvcount,
                                                   jobject recvtype, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint rcode = getBaseType(env, recvtype);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Scatterv", &atRoot)) return;  // exception pending
  MPI_Datatype stype = MPI_DATATYPE_NULL;
  jint scode = 0;
  jint *scounts = nullptr, *sdispls = nullptr;
  CallLoans loans(env);
  bool lent = true;
  if (atRoot) {
    stype = getDatatype(env, sendtype);
    scode = getBaseType(env, sendtype);
    lent = loans.pinInts(sendcounts, &scounts) && loans.pinInts(displs, &sdispls);
  }
  void *raddr = nullptr, *saddr = nullptr;
  if (!lent || !loans.receive(recvbuf, rcode, recvoffset, &raddr) ||
      (atRoot && !loans.send(sendbuf, scode, sendoffset, &saddr))) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Scatterv(saddr, scounts, sdispls, stype, raddr, recvcount, rtype, root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Scatterv", "Intracomm.Scatterv");
}

// MPI_Allgather.
JNIEXPORT void JNICALL Java_mpi_Intracomm_allgather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendcount, jobject sendtype, jobject recvbuf,
                                                    jint recvoffset, jint recvcount, jobject recvtype) {
  exchangeAll(env, self, sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype,
              MPI_Allgather, "MPI_Allgather", "Intracomm.Allgather");
}

// MPI_Allgatherv; the counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_allgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                     jint sendoffset, jint sendcount, jobject sendtype,
                                                     jobject recvbuf, jint recvoffset, jintArray recvcounts,
                                                     jintArray displs, jobject recvtype) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (callRefused(env)) return;  // exception pending
  CallLoans loans(env);
  jint *rcounts = nullptr, *rdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(recvcounts, &rcounts) || !loans.pinInts(displs, &rdispls) ||
      !loans.receive(recvbuf, rcode, recvoffset, &raddr) || !loans.send(sendbuf, scode, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Allgatherv(saddr, sendcount, stype, raddr, rcounts, rdispls, rtype, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Allgatherv", "Intracomm.Allgatherv");
}

// MPI_Alltoall.
JNIEXPORT void JNICALL Java_mpi_Intracomm_alltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendcount, jobject sendtype, jobject recvbuf,
                                                   jint recvoffset, jint recvcount, jobject recvtype) {
  exchangeAll(env, self, sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype,
              MPI_Alltoall, "MPI_Alltoall", "Intracomm.Alltoall");
}

// MPI_Alltoallv; the four count and displacement arrays are released without
// copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_alltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jintArray sendcounts, jintArray sdispls, jobject sendtype,
                                                    jobject recvbuf, jint recvoffset, jintArray recvcounts,
                                                    jintArray rdispls, jobject recvtype) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (callRefused(env)) return;  // exception pending
  CallLoans loans(env);
  jint *scounts = nullptr, *rcounts = nullptr, *sdisp = nullptr, *rdisp = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(sendcounts, &scounts) || !loans.pinInts(recvcounts, &rcounts) ||
      !loans.pinInts(sdispls, &sdisp) || !loans.pinInts(rdispls, &rdisp) ||
      !loans.receive(recvbuf, rcode, recvoffset, &raddr) || !loans.send(sendbuf, scode, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Alltoallv(saddr, scounts, sdisp, stype, raddr, rcounts, rdisp, rtype, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Alltoallv", "Intracomm.Alltoallv");
}

// ---- Reductions: one datatype for both sides; the operation's handle is
// read once the loans have started. A user operation's function runs
// inside MPI on this thread; what it threw is raised once the loans have
// ended, and nothing is stored into an array then (user_ops.h) ----

// MPI_Reduce. Only the root lends the receive buffer (it may be null
// elsewhere); the datatype and the operation are read on every rank.
JNIEXPORT void JNICALL Java_mpi_Intracomm_reduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jobject recvbuf, jint recvoffset, jint count, jobject type,
                                                 jobject op, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (callRefused(env)) return;  // exception pending
  bool atRoot = false;
  if (!rootHere(env, comm, root, "Intracomm.Reduce", &atRoot)) return;  // exception pending
  CallLoans loans(env);
  void *raddr = nullptr, *saddr = nullptr;
  if ((atRoot && !loans.receive(recvbuf, code, recvoffset, &raddr)) ||
      !loans.send(sendbuf, code, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  MPI_Op mop = getOp(env, op);
  int rc = MPI_Reduce(saddr, raddr, count, mtype, mop, root, comm);
  bool failed = userOpFailed(mop);
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, mop);
  mpiFailed(env, rc, "MPI_Reduce", "Intracomm.Reduce");
}

// MPI_Allreduce.
JNIEXPORT void JNICALL Java_mpi_Intracomm_allreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jobject recvbuf, jint recvoffset, jint count, jobject type,
                                                    jobject op) {
  reduceAll(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, MPI_Allreduce, "MPI_Allreduce",
            "Intracomm.Allreduce");
}

// MPI_Reduce_scatter; the receive counts are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_reduce_1scatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                          jint sendoffset, jobject recvbuf, jint recvoffset,
                                                          jintArray recvcounts, jobject type, jobject op) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (callRefused(env)) return;  // exception pending
  CallLoans loans(env);
  jint *rcounts = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.pinInts(recvcounts, &rcounts) || !loans.receive(recvbuf, code, recvoffset, &raddr) ||
      !loans.send(sendbuf, code, sendoffset, &saddr)) {
    loans.release(false);
    return;  // exception pending
  }
  MPI_Op mop = getOp(env, op);
  int rc = MPI_Reduce_scatter(saddr, raddr, rcounts, mtype, mop, comm);
  bool failed = userOpFailed(mop);
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, mop);
  mpiFailed(env, rc, "MPI_Reduce_scatter", "Intracomm.Reduce_scatter");
}

// MPI_Scan.
JNIEXPORT void JNICALL Java_mpi_Intracomm_scan(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                               jobject recvbuf, jint recvoffset, jint count, jobject type,
                                               jobject op) {
  reduceAll(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, MPI_Scan, "MPI_Scan",
            "Intracomm.Scan");
}

}  // extern "C"

// ---- Construction beyond MPI-1 (the Java methods run MPI.enter first) ----

extern "C" {

// MPI_Comm_split_type; MPI_COMM_NULL's handle where splitType is
// MPI_UNDEFINED.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_splitType(JNIEnv *env, jobject self, jint splitType, jint key) {
  if (notRunning(env)) return 0;  // exception pending
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Comm_split_type(getComm(env, self), splitType, key, MPI_INFO_NULL, &newcomm),
            "MPI_Comm_split_type", "Intracomm.Split_type");
  return handleToLong(newcomm);
}

// MPI_Comm_create_group, called by the members of the group alone.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_createGroup(JNIEnv *env, jobject self, jlong group, jint tag) {
  if (notRunning(env)) return 0;  // exception pending
  MPI_Comm newcomm = MPI_COMM_NULL;
  mpiFailed(env, MPI_Comm_create_group(getComm(env, self), longToHandle<MPI_Group>(group), tag, &newcomm),
            "MPI_Comm_create_group", "Intracomm.Create_group");
  return handleToLong(newcomm);
}

}  // extern "C"

// ---- Exscan and Reduce_scatter_block: blocking, as the front's reductions
// at the end of this file ----
//
// Called after MPI.enter; each opens with notRunning, lends through a
// CallLoans (the receive side first; arrays held in place unless userOp)
// and reports MPI's result once the loans have ended (reductionPlanned,
// collectives.h). A null sendbuf is MPI_IN_PLACE.

extern "C" {

// MPI_Exscan. The front plans the receive side in and out: MPI writes
// nothing into rank 0's, which keeps its values.
JNIEXPORT void JNICALL Java_mpi_Intracomm_exscan(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jobject recvbuf, jint recvoffset, jint count, jlong type, jint code,
                                                 jlong op, jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp, MPI_Exscan,
                   "MPI_Exscan", "Intracomm.Exscan");
}

// MPI_Reduce_scatter_block.
JNIEXPORT void JNICALL Java_mpi_Intracomm_reduceScatterBlock(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jobject recvbuf, jint recvoffset,
                                                             jint recvcount, jlong type, jint code, jlong op,
                                                             jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, recvcount, type, code, op, userOp,
                   MPI_Reduce_scatter_block, "MPI_Reduce_scatter_block", "Intracomm.Reduce_scatter_block");
}

}  // extern "C"

// ---- Non-blocking collectives ----
//
// Called after MPI.enter. Each native makes a record (p2p.h), lends it the
// sides this process uses (a null sendbuf is MPI_IN_PLACE, and the receive
// side is then lent in and out), describes what completion stores into each
// receive side, copies the count and displacement arrays MPI reads until
// completion, and posts; a post that fails frees its record and returns 0
// with the exception pending. The front tells whether this process is the
// root, the communicator's size (the per-process arrays' length) and the
// elements each side's items reach.

extern "C" {

// MPI_Ibarrier: a record without sides.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ibarrier(JNIEnv *env, jobject self) {
  if (notRunning(env)) return 0;  // exception pending
  Pending *p = newRecord(env, kCollectiveRecord);
  if (p == nullptr) return 0;  // exception pending
  int rc = MPI_Ibarrier(getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ibarrier", "Intracomm.Ibarrier"));
}

// MPI_Ibcast of count items of the datatype itself: the root's span is its
// send side, every other process's a receive side (lo and n give the span,
// which may start below the items).
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ibcast(JNIEnv *env, jobject self, jobject buf, jint offset, jint lo,
                                                  jint n, jint count, jlong type, jint code, jint root) {
  if (notRunning(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  int rank = MPI_UNDEFINED;
  if (mpiFailed(env, MPI_Comm_rank(comm, &rank), "MPI_Comm_rank", "Intracomm.Ibcast")) return 0;
  Pending *p = newRecord(env, kCollectiveRecord);
  void *items = nullptr;
  Side *side = nullptr;
  if (p == nullptr || !lendSide(env, p, buf, code, offset, lo, n, rank == root ? kSendSide : kReceiveSide, &items,
                                &side) ||
      (rank != root && !storeItems(env, p, side, typeOf(type), count, "Intracomm.Ibcast"))) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Ibcast(items, count, typeOf(type), root, comm, &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ibcast", "Intracomm.Ibcast"));
}

// MPI_Igather; the root's receive side holds size blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_igather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                   jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                                                   jlong recvtype, jint recvcode, jint root, jboolean atRoot,
                                                   jint size) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Igather";
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      (atRoot && !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, sendbuf == nullptr, typeOf(recvtype),
                               recvcount * size, &raddr, javaCall)) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Igather(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root,
                       getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Igather", javaCall));
}

// MPI_Igatherv; the root's counts and displacements are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_igatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                    jobject recvbuf, jint recvoffset, jint recvn,
                                                    jintArray recvcounts, jintArray displs, jlong recvtype,
                                                    jint recvcode, jint root, jboolean atRoot, jint size) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Igatherv";
  Pending *p = newRecord(env, kCollectiveRecord);
  int *counts = nullptr, *where = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      (atRoot && ((counts = copyInts(env, p, recvcounts, size)) == nullptr ||
                  (where = copyInts(env, p, displs, size)) == nullptr ||
                  !receiveBlocks(env, p, recvbuf, recvcode, recvoffset, recvn, sendbuf == nullptr, typeOf(recvtype),
                                 counts, where, size, &raddr, javaCall))) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Igatherv(saddr, sendcount, typeOf(sendtype), raddr, counts, where, typeOf(recvtype), root,
                        getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Igatherv", javaCall));
}

// MPI_Iscatter; a null recvbuf at the root is MPI_IN_PLACE.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iscatter(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                    jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                                                    jlong recvtype, jint recvcode, jint root, jboolean atRoot) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Iscatter";
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, false, typeOf(recvtype), recvcount, &raddr,
                    javaCall) ||
      (atRoot && !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr))) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Iscatter(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root,
                        getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Iscatter", javaCall));
}

// MPI_Iscatterv; the root's counts and displacements are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iscatterv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendn, jintArray sendcounts, jintArray displs,
                                                     jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset,
                                                     jint recvn, jint recvcount, jlong recvtype, jint recvcode,
                                                     jint root, jboolean atRoot, jint size) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Iscatterv";
  Pending *p = newRecord(env, kCollectiveRecord);
  int *counts = nullptr, *where = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, false, typeOf(recvtype), recvcount, &raddr,
                    javaCall) ||
      (atRoot && ((counts = copyInts(env, p, sendcounts, size)) == nullptr ||
                  (where = copyInts(env, p, displs, size)) == nullptr ||
                  !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)))) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Iscatterv(saddr, counts, where, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root,
                         getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Iscatterv", javaCall));
}

// MPI_Iallgather; the receive side holds size blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iallgather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                      jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                      jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                                                      jlong recvtype, jint recvcode, jint size) {
  return exchangePosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                        recvn, recvcount, recvtype, recvcode, sendbuf == nullptr, size, MPI_Iallgather,
                        "MPI_Iallgather", "Intracomm.Iallgather");
}

// MPI_Iallgatherv; the counts and displacements are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iallgatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                       jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                       jobject recvbuf, jint recvoffset, jint recvn,
                                                       jintArray recvcounts, jintArray displs, jlong recvtype,
                                                       jint recvcode, jint size) {
  return exchangeVPosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                         recvn, recvcounts, displs, recvtype, recvcode, sendbuf == nullptr, size, MPI_Iallgatherv,
                         "MPI_Iallgatherv", "Intracomm.Iallgatherv");
}

// MPI_Ialltoall; the receive side holds size blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ialltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendn, jint sendcount, jlong sendtype, jint sendcode,
                                                     jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                                                     jlong recvtype, jint recvcode, jint size) {
  return exchangePosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                        recvn, recvcount, recvtype, recvcode, sendbuf == nullptr, size, MPI_Ialltoall,
                        "MPI_Ialltoall", "Intracomm.Ialltoall");
}

// MPI_Ialltoallv; the four count and displacement arrays are copied into the
// record (those of the send side only when it is not MPI_IN_PLACE).
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ialltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                      jint sendn, jintArray sendcounts, jintArray sdispls,
                                                      jlong sendtype, jint sendcode, jobject recvbuf,
                                                      jint recvoffset, jint recvn, jintArray recvcounts,
                                                      jintArray rdispls, jlong recvtype, jint recvcode, jint size) {
  return exchangeVVPosted(env, self, sendbuf, sendoffset, sendn, sendcounts, sdispls, sendtype, sendcode, recvbuf,
                          recvoffset, recvn, recvcounts, rdispls, recvtype, recvcode, sendbuf == nullptr, size, size,
                          MPI_Ialltoallv, "MPI_Ialltoallv", "Intracomm.Ialltoallv");
}

// MPI_Ireduce; only the root lends a receive side.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ireduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendn, jobject recvbuf, jint recvoffset, jint recvn,
                                                   jint count, jlong type, jint code, jlong op, jint root,
                                                   jboolean atRoot) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Ireduce";
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      (atRoot && !receiveItems(env, p, recvbuf, code, recvoffset, recvn, sendbuf == nullptr, typeOf(type), count,
                               &raddr, javaCall)) ||
      !sendItems(env, p, sendbuf, code, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  reducesWith(p, opOf(op));
  int rc = MPI_Ireduce(saddr, raddr, count, typeOf(type), opOf(op), root, getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ireduce", javaCall));
}

// MPI_Iallreduce.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iallreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                      jint sendn, jobject recvbuf, jint recvoffset, jint recvn,
                                                      jint count, jlong type, jint code, jlong op) {
  return reductionPosted(env, self, sendbuf, sendoffset, sendn, recvbuf, recvoffset, recvn, count, type, code, op,
                         MPI_Iallreduce, "MPI_Iallreduce", "Intracomm.Iallreduce");
}

// MPI_Ireduce_scatter; recvcount is this process's share, the items stored.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ireduceScatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                          jint sendoffset, jint sendn, jobject recvbuf,
                                                          jint recvoffset, jint recvn, jintArray recvcounts,
                                                          jint recvcount, jlong type, jint code, jlong op,
                                                          jint size) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Intracomm.Ireduce_scatter";
  Pending *p = newRecord(env, kCollectiveRecord);
  int *counts = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr || (counts = copyInts(env, p, recvcounts, size)) == nullptr ||
      !receiveItems(env, p, recvbuf, code, recvoffset, recvn, sendbuf == nullptr, typeOf(type), recvcount, &raddr,
                    javaCall) ||
      !sendItems(env, p, sendbuf, code, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  reducesWith(p, opOf(op));
  int rc = MPI_Ireduce_scatter(saddr, raddr, counts, typeOf(type), opOf(op), getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ireduce_scatter", javaCall));
}

// MPI_Ireduce_scatter_block.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_ireduceScatterBlock(JNIEnv *env, jobject self, jobject sendbuf,
                                                               jint sendoffset, jint sendn, jobject recvbuf,
                                                               jint recvoffset, jint recvn, jint recvcount,
                                                               jlong type, jint code, jlong op) {
  return reductionPosted(env, self, sendbuf, sendoffset, sendn, recvbuf, recvoffset, recvn, recvcount, type, code,
                         op, MPI_Ireduce_scatter_block, "MPI_Ireduce_scatter_block",
                         "Intracomm.Ireduce_scatter_block");
}

// MPI_Iscan, or MPI_Iexscan when exclusive: then rank 0's receive side gets
// nothing stored (MPI writes nothing there).
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_iscan(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                 jint sendn, jobject recvbuf, jint recvoffset, jint recvn,
                                                 jint count, jlong type, jint code, jlong op, jboolean exclusive) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = exclusive ? "Intracomm.Iexscan" : "Intracomm.Iscan";
  MPI_Comm comm = getComm(env, self);
  int rank = MPI_UNDEFINED;
  if (exclusive && mpiFailed(env, MPI_Comm_rank(comm, &rank), "MPI_Comm_rank", javaCall)) return 0;
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, code, recvoffset, recvn, sendbuf == nullptr, typeOf(type),
                    exclusive && rank == 0 ? 0 : count, &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, code, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  reducesWith(p, opOf(op));
  int rc = exclusive ? MPI_Iexscan(saddr, raddr, count, typeOf(type), opOf(op), comm, &p->request)
                     : MPI_Iscan(saddr, raddr, count, typeOf(type), opOf(op), comm, &p->request);
  return handleToLong(posted(env, p, rc, exclusive ? "MPI_Iexscan" : "MPI_Iscan", javaCall));
}

}  // extern "C"

// ---- Distributed graphs (the Java methods run MPI.enter first) ----
//
// The arrays reach MPI as pinned through a CallLoans, released without copy
// back. A null weight array stands for MPI_UNWEIGHTED, an empty one for
// MPI_WEIGHTS_EMPTY (a weighted graph with no edge here).

namespace {

// Pins weights for MPI: MPI_UNWEIGHTED for null, MPI_WEIGHTS_EMPTY for none.
bool pinWeights(JNIEnv *env, CallLoans &loans, jintArray weights, int **at) {
  if (weights == nullptr) {
    *at = MPI_UNWEIGHTED;
    return true;
  }
  if (env->GetArrayLength(weights) == 0) {
    *at = MPI_WEIGHTS_EMPTY;
    return true;
  }
  return loans.pinInts(weights, at);
}

}  // namespace

extern "C" {

// MPI_Dist_graph_create_adjacent; the handle of the new communicator.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_distGraphAdjacent(JNIEnv *env, jobject self, jintArray sources,
                                                             jintArray sourceweights, jintArray destinations,
                                                             jintArray destweights, jboolean reorder) {
  if (notRunning(env)) return 0;  // exception pending
  jsize in = env->GetArrayLength(sources), out = env->GetArrayLength(destinations);
  CallLoans loans(env);
  jint *src = nullptr, *dst = nullptr;
  int *sw = nullptr, *dw = nullptr;
  if (!loans.pinInts(sources, &src) || !pinWeights(env, loans, sourceweights, &sw) ||
      !loans.pinInts(destinations, &dst) || !pinWeights(env, loans, destweights, &dw)) {
    loans.release(false);
    return 0;  // exception pending
  }
  MPI_Comm newcomm = MPI_COMM_NULL;
  int rc = MPI_Dist_graph_create_adjacent(getComm(env, self), in, src, sw, out, dst, dw, MPI_INFO_NULL,
                                          static_cast<int>(reorder), &newcomm);
  loans.release(false);
  mpiFailed(env, rc, "MPI_Dist_graph_create_adjacent", "Intracomm.Create_dist_graph_adjacent");
  return handleToLong(newcomm);
}

// MPI_Dist_graph_create of sources.length sources; the handle of the new communicator.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_distGraph(JNIEnv *env, jobject self, jintArray sources,
                                                     jintArray degrees, jintArray destinations, jintArray weights,
                                                     jboolean reorder) {
  if (notRunning(env)) return 0;  // exception pending
  jsize n = env->GetArrayLength(sources);
  CallLoans loans(env);
  jint *src = nullptr, *deg = nullptr, *dst = nullptr;
  int *w = nullptr;
  if (!loans.pinInts(sources, &src) || !loans.pinInts(degrees, &deg) || !loans.pinInts(destinations, &dst) ||
      !pinWeights(env, loans, weights, &w)) {
    loans.release(false);
    return 0;  // exception pending
  }
  MPI_Comm newcomm = MPI_COMM_NULL;
  int rc = MPI_Dist_graph_create(getComm(env, self), n, src, deg, dst, w, MPI_INFO_NULL, static_cast<int>(reorder),
                                 &newcomm);
  loans.release(false);
  mpiFailed(env, rc, "MPI_Dist_graph_create", "Intracomm.Create_dist_graph");
  return handleToLong(newcomm);
}

}  // extern "C"

// ---- The blocking collectives of the Java front ----
//
// Called after MPI.enter (no clearFreeList up-call), with the handles and
// base-type codes of the datatypes and the operation; the front has planned
// every loan (LoanPlan), so an array's loan is of the exact span the items
// reach. Each native lends through a CallLoans that may hold arrays in place
// (kMayHold; not when a user operation's Java function may run inside MPI):
// the receive side first, the send side second, the counts and
// displacements copied (the front passes the communicator's size, the
// entries MPI reads), then hold() right before the MPI call, whose result
// is reported once every loan has ended. A null sendbuf is MPI_IN_PLACE;
// atRoot says whether this process is the root of a rooted call. Most run
// through the bodies they share with Intercomm's and Topocomm's
// (collectives.h). The older natives above (bcast, gather, ..., scan) stay
// for programs that call them.

extern "C" {

// MPI_Bcast of count items of the datatype itself, from the span of n
// elements from element lo (at or below offset, where the items start): the
// root's span is a send side, every other process's a receive side.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiBcast(JNIEnv *env, jobject self, jobject buf, jint offset, jint lo,
                                                   jint count, jlong type, jint code, jint root, jboolean atRoot) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *span = nullptr;
  if (!(atRoot ? loans.send(buf, code, lo, &span) : loans.receive(buf, code, lo, &span)) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Bcast(itemsAt(static_cast<char *>(span), offset, lo, elementBytes(code)), count, typeOf(type), root,
                     comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Bcast", "Intracomm.Bcast");
}

// MPI_Gather; only the root lends a receive side.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiGather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                    jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                                    jint root, jboolean atRoot) {
  rootedPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                recvtype, recvcode, root, atRoot, true, MPI_Gather, "MPI_Gather", "Intracomm.Gather");
}

// MPI_Gatherv; only the root pins its counts and displacements and lends a
// receive side.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiGatherv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                     jint recvoffset, jintArray recvcounts, jintArray displs,
                                                     jlong recvtype, jint recvcode, jint root, jboolean atRoot,
                                                     jint size) {
  gathervPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcounts,
                 displs, recvtype, recvcode, root, atRoot, true, size, "Intracomm.Gatherv");
}

// MPI_Scatter; only the root lends a send side. A null recvbuf (at the
// root) is MPI_IN_PLACE.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiScatter(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                     jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                     jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                                                     jint root, jboolean atRoot) {
  rootedPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                recvtype, recvcode, root, true, atRoot, MPI_Scatter, "MPI_Scatter", "Intracomm.Scatter");
}

// MPI_Scatterv; only the root pins its counts and displacements and lends a
// send side. A null recvbuf (at the root) is MPI_IN_PLACE.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiScatterv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                      jintArray sendcounts, jintArray displs, jlong sendtype,
                                                      jint sendcode, jobject recvbuf, jint recvoffset,
                                                      jint recvcount, jlong recvtype, jint recvcode, jint root,
                                                      jboolean atRoot, jint size) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  jint *scounts = nullptr, *sdispls = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if ((atRoot && (!loans.copyInts(sendcounts, size, &scounts) || !loans.copyInts(displs, size, &sdispls))) ||
      !loans.receive(recvbuf, recvcode, recvoffset, &raddr) ||
      (atRoot && !loans.send(sendbuf, sendcode, sendoffset, &saddr)) || !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc =
      MPI_Scatterv(saddr, scounts, sdispls, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), root, comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Scatterv", "Intracomm.Scatterv");
}

// MPI_Allgather.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiAllgather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                       jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                       jint recvoffset, jint recvcount, jlong recvtype,
                                                       jint recvcode) {
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Allgather, "MPI_Allgather", "Intracomm.Allgather");
}

// MPI_Allgatherv.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiAllgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                        jint sendoffset, jint sendcount, jlong sendtype,
                                                        jint sendcode, jobject recvbuf, jint recvoffset,
                                                        jintArray recvcounts, jintArray displs, jlong recvtype,
                                                        jint recvcode, jint size) {
  exchangeVPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcounts,
                   displs, recvtype, recvcode, size, MPI_Allgatherv, "MPI_Allgatherv", "Intracomm.Allgatherv");
}

// MPI_Alltoall.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiAlltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                      jint sendcount, jlong sendtype, jint sendcode, jobject recvbuf,
                                                      jint recvoffset, jint recvcount, jlong recvtype,
                                                      jint recvcode) {
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Alltoall, "MPI_Alltoall", "Intracomm.Alltoall");
}

// MPI_Alltoallv; the send side's counts and displacements are pinned only
// when it is not MPI_IN_PLACE.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiAlltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                       jintArray sendcounts, jintArray sdispls, jlong sendtype,
                                                       jint sendcode, jobject recvbuf, jint recvoffset,
                                                       jintArray recvcounts, jintArray rdispls, jlong recvtype,
                                                       jint recvcode, jint size) {
  exchangeVVPlanned(env, self, sendbuf, sendoffset, sendcounts, sdispls, sendtype, sendcode, recvbuf, recvoffset,
                    recvcounts, rdispls, recvtype, recvcode, size, MPI_Alltoallv, "MPI_Alltoallv",
                    "Intracomm.Alltoallv");
}

// ---- The front's reductions: with a user operation (userOp) nothing is
// held in place, as its Java function runs inside MPI; what it threw is
// raised once the loans have ended, and nothing is stored then ----

// MPI_Reduce; only the root lends a receive side.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiReduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jobject recvbuf, jint recvoffset, jint count, jlong type,
                                                    jint code, jlong op, jboolean userOp, jint root,
                                                    jboolean atRoot) {
  reducePlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp, root, atRoot,
                true, "Intracomm.Reduce");
}

// MPI_Allreduce.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiAllreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                       jobject recvbuf, jint recvoffset, jint count, jlong type,
                                                       jint code, jlong op, jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp,
                   MPI_Allreduce, "MPI_Allreduce", "Intracomm.Allreduce");
}

// MPI_Reduce_scatter; the receive counts are pinned.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiReduceScatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                           jint sendoffset, jobject recvbuf, jint recvoffset,
                                                           jintArray recvcounts, jlong type, jint code, jlong op,
                                                           jboolean userOp, jint size) {
  reduceScatterPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, recvcounts, type, code, op, userOp,
                       size, "Intracomm.Reduce_scatter");
}

// MPI_Scan.
JNIEXPORT void JNICALL Java_mpi_Intracomm_mpiScan(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                  jobject recvbuf, jint recvoffset, jint count, jlong type, jint code,
                                                  jlong op, jboolean userOp) {
  reductionPlanned(env, self, sendbuf, sendoffset, recvbuf, recvoffset, count, type, code, op, userOp, MPI_Scan,
                   "MPI_Scan", "Intracomm.Scan");
}

}  // extern "C"
