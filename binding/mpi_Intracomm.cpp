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

}  // namespace

extern "C" {

// MPI_Comm_split; MPI_COMM_NULL's handle where color is MPI_UNDEFINED.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_split(JNIEnv *env, jobject self, jint color, jint key) {
  if (freeListThrew(env)) return 0;  // exception pending
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Comm_split(comm, color, key, &newcomm);
  return handleToLong(newcomm);
}

// MPI_Comm_create; MPI_COMM_NULL's handle on a process outside the group.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_creat(JNIEnv *env, jobject self, jobject group) {
  if (freeListThrew(env)) return 0;  // exception pending
  MPI_Group grp = getGroup(env, group);
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Comm_create(comm, grp, &newcomm);
  return handleToLong(newcomm);
}

// MPI_Barrier.
JNIEXPORT void JNICALL Java_mpi_Intracomm_Barrier(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) return;  // exception pending
  MPI_Barrier(getComm(env, self));
}

// MPI_Cart_create. The periodicity goes to MPI as a C int copy of the
// boolean[]; both arrays are released with copy back although MPI writes
// neither.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_GetCart(JNIEnv *env, jobject self, jintArray dims,
                                                   jbooleanArray periods, jboolean reorder) {
  jsize ndims = env->GetArrayLength(dims);
  jsize nperiods = env->GetArrayLength(periods);
  int *flags = static_cast<int *>(calloc(nperiods, sizeof(int)));
  if (freeListThrew(env)) {  // exception pending
    free(flags);
    return 0;
  }
  jint *jdims = env->GetIntArrayElements(dims, nullptr);
  jboolean *jperiods = env->GetBooleanArrayElements(periods, nullptr);
  flagsFromJava(flags, jperiods, nperiods);
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Cart_create(comm, ndims, jdims, flags, static_cast<int>(reorder), &newcomm);
  env->ReleaseIntArrayElements(dims, jdims, 0);
  env->ReleaseBooleanArrayElements(periods, jperiods, 0);
  free(flags);
  return handleToLong(newcomm);
}

// MPI_Graph_create with index.length nodes; MPI reads as many edges as the
// last entry of index says.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_GetGraph(JNIEnv *env, jobject self, jintArray index,
                                                    jintArray edges, jboolean reorder) {
  jsize nnodes = env->GetArrayLength(index);
  if (freeListThrew(env)) return 0;  // exception pending
  jint *jindex = env->GetIntArrayElements(index, nullptr);
  jint *jedges = env->GetIntArrayElements(edges, nullptr);
  MPI_Comm comm = getComm(env, self);
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Graph_create(comm, nnodes, jindex, jedges, static_cast<int>(reorder), &newcomm);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  return handleToLong(newcomm);
}

// MPI_Intercomm_create from the receiver (the local communicator) and peer,
// which MPI reads only at the local leader; a null peer stands for
// MPI_COMM_NULL there.
JNIEXPORT jlong JNICALL Java_mpi_Intracomm_Create_1intercomm(JNIEnv *env, jobject self, jint localLeader,
                                                             jobject peer, jint remoteLeader, jint tag) {
  if (freeListThrew(env)) return 0;  // exception pending
  MPI_Comm local = getComm(env, self);
  MPI_Comm peerComm = peer != nullptr ? getComm(env, peer) : MPI_COMM_NULL;
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Intercomm_create(local, localLeader, peerComm, remoteLeader, tag, &newcomm);
  return handleToLong(newcomm);
}

// ---- Collective data movement ----

// MPI_Bcast of the packed area of count items as MPI_BYTE. Every rank, the
// root too, builds the area and stores it back into its array.
JNIEXPORT void JNICALL Java_mpi_Intracomm_bcast(JNIEnv *env, jobject self, jobject buf, jint offset, jint count,
                                                jobject type, jint root) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (freeListThrew(env)) return;  // exception pending
  int size = 0;
  void *area = getMPIBuf(&size, env, buf, offset, count, mtype, comm, code);
  MPI_Bcast(area, size, MPI_BYTE, root, comm);
  releaseMPIBuf(env, buf, offset, count, mtype, comm, area, size, code);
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
  if (freeListThrew(env)) return;  // exception pending
  int rank = kNoRank;
  MPI_Comm_rank(comm, &rank);
  bool atRoot = rank == root;
  jint rcode = 0;
  void *rref = nullptr, *raddr = nullptr;
  if (atRoot) {
    rcode = getBaseType(env, recvtype);
    raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  }
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Gather(saddr, sendcount, stype, raddr, recvcount, rtype, root, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  if (atRoot) releaseBufPtr(env, recvbuf, rref, rcode);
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
  if (freeListThrew(env)) return;  // exception pending
  int rank = kNoRank;
  MPI_Comm_rank(comm, &rank);
  bool atRoot = rank == root;
  jint *rcounts = nullptr, *rdispls = nullptr;
  MPI_Datatype rtype = MPI_DATATYPE_NULL;
  jint rcode = 0;
  void *rref = nullptr, *raddr = nullptr;
  if (atRoot) {
    rcounts = env->GetIntArrayElements(recvcounts, nullptr);
    rdispls = env->GetIntArrayElements(displs, nullptr);
    rtype = getDatatype(env, recvtype);
    rcode = getBaseType(env, recvtype);
    raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  }
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Gatherv(saddr, sendcount, stype, raddr, rcounts, rdispls, rtype, root, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  if (atRoot) {
    releaseBufPtr(env, recvbuf, rref, rcode);
    env->ReleaseIntArrayElements(recvcounts, rcounts, JNI_ABORT);
    env->ReleaseIntArrayElements(displs, rdispls, JNI_ABORT);
  }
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
  if (freeListThrew(env)) return;  // exception pending
  int rank = kNoRank;
  MPI_Comm_rank(comm, &rank);
  bool atRoot = rank == root;
  jint scode = 0;
  if (atRoot) scode = getBaseType(env, sendtype);
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr, *saddr = nullptr;
  if (atRoot) saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Scatter(saddr, sendcount, stype, raddr, recvcount, rtype, root, comm);
  if (atRoot) releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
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
  if (freeListThrew(env)) return;  // exception pending
  int rank = kNoRank;
  MPI_Comm_rank(comm, &rank);
  bool atRoot = rank == root;
  MPI_Datatype stype = MPI_DATATYPE_NULL;
  jint scode = 0;
  jint *scounts = nullptr, *sdispls = nullptr;
  if (atRoot) {
    stype = getDatatype(env, sendtype);
    scode = getBaseType(env, sendtype);
    scounts = env->GetIntArrayElements(sendcounts, nullptr);
    sdispls = env->GetIntArrayElements(displs, nullptr);
  }
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr, *saddr = nullptr;
  if (atRoot) saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Scatterv(saddr, scounts, sdispls, stype, raddr, recvcount, rtype, root, comm);
  if (atRoot) releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
  if (atRoot) {
    env->ReleaseIntArrayElements(sendcounts, scounts, JNI_ABORT);
    env->ReleaseIntArrayElements(displs, sdispls, JNI_ABORT);
  }
}

// MPI_Allgather.
JNIEXPORT void JNICALL Java_mpi_Intracomm_allgather(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jint sendcount, jobject sendtype, jobject recvbuf,
                                                    jint recvoffset, jint recvcount, jobject recvtype) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (freeListThrew(env)) return;  // exception pending
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Allgather(saddr, sendcount, stype, raddr, recvcount, rtype, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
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
  if (freeListThrew(env)) return;  // exception pending
  jint *rcounts = env->GetIntArrayElements(recvcounts, nullptr);
  jint *rdispls = env->GetIntArrayElements(displs, nullptr);
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Allgatherv(saddr, sendcount, stype, raddr, rcounts, rdispls, rtype, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
  env->ReleaseIntArrayElements(recvcounts, rcounts, JNI_ABORT);
  env->ReleaseIntArrayElements(displs, rdispls, JNI_ABORT);
}

// MPI_Alltoall.
JNIEXPORT void JNICALL Java_mpi_Intracomm_alltoall(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                   jint sendcount, jobject sendtype, jobject recvbuf,
                                                   jint recvoffset, jint recvcount, jobject recvtype) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (freeListThrew(env)) return;  // exception pending
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Alltoall(saddr, sendcount, stype, raddr, recvcount, rtype, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
}

// MPI_Alltoallv; the four count and displacement arrays are released without
// copy back, receive counts first.
JNIEXPORT void JNICALL Java_mpi_Intracomm_alltoallv(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jintArray sendcounts, jintArray sdispls, jobject sendtype,
                                                    jobject recvbuf, jint recvoffset, jintArray recvcounts,
                                                    jintArray rdispls, jobject recvtype) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype stype = getDatatype(env, sendtype);
  MPI_Datatype rtype = getDatatype(env, recvtype);
  jint scode = getBaseType(env, sendtype);
  jint rcode = getBaseType(env, recvtype);
  if (freeListThrew(env)) return;  // exception pending
  jint *scounts = env->GetIntArrayElements(sendcounts, nullptr);
  jint *rcounts = env->GetIntArrayElements(recvcounts, nullptr);
  jint *sdisp = env->GetIntArrayElements(sdispls, nullptr);
  jint *rdisp = env->GetIntArrayElements(rdispls, nullptr);
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, rcode, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, scode, sendoffset);
  MPI_Alltoallv(saddr, scounts, sdisp, stype, raddr, rcounts, rdisp, rtype, comm);
  releaseBufPtr(env, sendbuf, sref, scode);
  releaseBufPtr(env, recvbuf, rref, rcode);
  env->ReleaseIntArrayElements(recvcounts, rcounts, JNI_ABORT);
  env->ReleaseIntArrayElements(sendcounts, scounts, JNI_ABORT);
  env->ReleaseIntArrayElements(sdispls, sdisp, JNI_ABORT);
  env->ReleaseIntArrayElements(rdispls, rdisp, JNI_ABORT);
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
  if (freeListThrew(env)) return;  // exception pending
  int rank = kNoRank;
  MPI_Comm_rank(comm, &rank);
  bool atRoot = rank == root;
  void *rref = nullptr, *raddr = nullptr;
  if (atRoot) raddr = getBufPtr(&rref, env, recvbuf, code, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, code, sendoffset);
  MPI_Op mop = getOp(env, op);
  MPI_Reduce(saddr, raddr, count, mtype, mop, root, comm);
  releaseBufPtr(env, sendbuf, sref, code);
  if (atRoot) releaseBufPtr(env, recvbuf, rref, code);
}

// MPI_Allreduce.
JNIEXPORT void JNICALL Java_mpi_Intracomm_allreduce(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                                    jobject recvbuf, jint recvoffset, jint count, jobject type,
                                                    jobject op) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (freeListThrew(env)) return;  // exception pending
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, code, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, code, sendoffset);
  MPI_Op mop = getOp(env, op);
  MPI_Allreduce(saddr, raddr, count, mtype, mop, comm);
  releaseBufPtr(env, sendbuf, sref, code);
  releaseBufPtr(env, recvbuf, rref, code);
}

// MPI_Reduce_scatter; the receive counts are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Intracomm_reduce_1scatter(JNIEnv *env, jobject self, jobject sendbuf,
                                                          jint sendoffset, jobject recvbuf, jint recvoffset,
                                                          jintArray recvcounts, jobject type, jobject op) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (freeListThrew(env)) return;  // exception pending
  jint *rcounts = env->GetIntArrayElements(recvcounts, nullptr);
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, code, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, code, sendoffset);
  MPI_Op mop = getOp(env, op);
  MPI_Reduce_scatter(saddr, raddr, rcounts, mtype, mop, comm);
  releaseBufPtr(env, sendbuf, sref, code);
  releaseBufPtr(env, recvbuf, rref, code);
  env->ReleaseIntArrayElements(recvcounts, rcounts, JNI_ABORT);
}

// MPI_Scan.
JNIEXPORT void JNICALL Java_mpi_Intracomm_scan(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset,
                                               jobject recvbuf, jint recvoffset, jint count, jobject type,
                                               jobject op) {
  MPI_Comm comm = getComm(env, self);
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  if (freeListThrew(env)) return;  // exception pending
  void *rref = nullptr;
  void *raddr = getBufPtr(&rref, env, recvbuf, code, recvoffset);
  void *sref = nullptr;
  void *saddr = getBufPtr(&sref, env, sendbuf, code, sendoffset);
  MPI_Op mop = getOp(env, op);
  MPI_Scan(saddr, raddr, count, mtype, mop, comm);
  releaseBufPtr(env, sendbuf, sref, code);
  releaseBufPtr(env, recvbuf, rref, code);
}

}  // extern "C"
