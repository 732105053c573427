// Natives of mpi.Intracomm: construction of communicators from an
// intracommunicator (split, creat, Cartesian and graph topologies, an
// intercommunicator), the barrier, the collective data movement and the
// reductions. Message buffers are lent to MPI through the datatype and
// buffer services; counts and displacements reach MPI as pinned.
#include <cstdlib>

#include "comm_common.h"
#include "mpi_Intracomm.h"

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

// MPI_Allgather and MPI_Alltoall: the same arguments, count items of the
// send datatype to (or from) every rank, count of the receive datatype from
// every rank.
using ExchangeCall = int (*)(const void *, int, MPI_Datatype, void *, int, MPI_Datatype, MPI_Comm);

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

// MPI_Allreduce and MPI_Scan: the same arguments, one datatype and one
// operation for both sides.
using ReductionCall = int (*)(const void *, void *, int, MPI_Datatype, MPI_Op, MPI_Comm);

// A reduction whose result every rank receives, through call (MPI_Allreduce,
// MPI_Scan); the operation's handle is read once the loans have started.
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
  loans.release(rc == MPI_SUCCESS);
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

// MPI_Barrier.
JNIEXPORT void JNICALL Java_mpi_Intracomm_Barrier(JNIEnv *env, jobject self) {
  if (callRefused(env)) return;  // exception pending
  mpiFailed(env, MPI_Barrier(getComm(env, self)), "MPI_Barrier", "Intracomm.Barrier");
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
// read once the loans have started ----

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
  loans.release(rc == MPI_SUCCESS);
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
  loans.release(rc == MPI_SUCCESS);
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
