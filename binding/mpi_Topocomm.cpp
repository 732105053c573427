// Natives of mpi.Topocomm: the degrees of a process in its communicator's
// topology and the neighbourhood collectives, blocking (buffers lent through
// a CallLoans, as the collectives of Intracomm) and non-blocking (into the
// record of a request, p2p.h). The Java methods check the arguments and run
// MPI.enter first; the natives open with notRunning.
#include "mpi_Topocomm.h"

#include "comm_common.h"
#include "p2p.h"

namespace {

inline MPI_Datatype typeOf(jlong handle) {
  return longToHandle<MPI_Datatype>(handle);
}

}  // namespace

extern "C" {

// The in-degree and out-degree of the calling process, in a new int[2]:
// twice the dimensions of a Cartesian grid (a neighbour below and one above
// in each), the neighbours of a graph node both ways, the sources and the
// destinations of a distributed graph. Null with the exception pending.
JNIEXPORT jintArray JNICALL Java_mpi_Topocomm_neighbourCounts(JNIEnv *env, jobject self) {
  if (notRunning(env)) return nullptr;  // exception pending
  MPI_Comm comm = getComm(env, self);
  int kind = MPI_UNDEFINED;
  if (mpiFailed(env, MPI_Topo_test(comm, &kind), "MPI_Topo_test", "Topocomm.Neighbor_allgather")) return nullptr;
  int in = 0, out = 0, rc = MPI_SUCCESS;
  const char *call = "MPI_Topo_test";
  if (kind == MPI_CART) {
    int ndims = 0;
    call = "MPI_Cartdim_get";
    rc = MPI_Cartdim_get(comm, &ndims);
    in = out = 2 * ndims;
  } else if (kind == MPI_GRAPH) {
    int rank = 0;
    call = "MPI_Graph_neighbors_count";
    rc = MPI_Comm_rank(comm, &rank);
    if (rc == MPI_SUCCESS) rc = MPI_Graph_neighbors_count(comm, rank, &in);
    out = in;
  } else if (kind == MPI_DIST_GRAPH) {
    int weighted = 0;
    call = "MPI_Dist_graph_neighbors_count";
    rc = MPI_Dist_graph_neighbors_count(comm, &in, &out, &weighted);
  }
  if (mpiFailed(env, rc, call, "Topocomm.Neighbor_allgather")) return nullptr;  // exception pending
  jint counts[2] = {in, out};
  jintArray result = env->NewIntArray(2);
  if (result == nullptr) return nullptr;  // OutOfMemoryError pending
  env->SetIntArrayRegion(result, 0, 2, counts);
  return result;
}

// ---- Blocking ----

// MPI_Neighbor_allgather.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAllgather(JNIEnv *env, jobject self, jobject sendbuf,
                                                           jint sendoffset, jint sendcount, jlong sendtype,
                                                           jint sendcode, jobject recvbuf, jint recvoffset,
                                                           jint recvcount, jlong recvtype, jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Neighbor_allgather(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Neighbor_allgather", "Topocomm.Neighbor_allgather");
}

// MPI_Neighbor_allgatherv; the counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAllgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                            jint sendoffset, jint sendcount, jlong sendtype,
                                                            jint sendcode, jobject recvbuf, jint recvoffset,
                                                            jintArray recvcounts, jintArray displs, jlong recvtype,
                                                            jint recvcode) {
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
  int rc = MPI_Neighbor_allgatherv(saddr, sendcount, typeOf(sendtype), raddr, rcounts, rdispls, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Neighbor_allgatherv", "Topocomm.Neighbor_allgatherv");
}

// MPI_Neighbor_alltoall.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAlltoall(JNIEnv *env, jobject self, jobject sendbuf,
                                                          jint sendoffset, jint sendcount, jlong sendtype,
                                                          jint sendcode, jobject recvbuf, jint recvoffset,
                                                          jint recvcount, jlong recvtype, jint recvcode) {
  if (notRunning(env)) return;  // exception pending
  MPI_Comm comm = getComm(env, self);  // read before hold(): no JNI call while arrays are held
  CallLoans loans(env, kMayHold);
  void *raddr = nullptr, *saddr = nullptr;
  if (!loans.receive(recvbuf, recvcode, recvoffset, &raddr) || !loans.send(sendbuf, sendcode, sendoffset, &saddr) ||
      !loans.hold()) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Neighbor_alltoall(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Neighbor_alltoall", "Topocomm.Neighbor_alltoall");
}

// MPI_Neighbor_alltoallv; the four count and displacement arrays are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAlltoallv(JNIEnv *env, jobject self, jobject sendbuf,
                                                           jint sendoffset, jintArray sendcounts, jintArray sdispls,
                                                           jlong sendtype, jint sendcode, jobject recvbuf,
                                                           jint recvoffset, jintArray recvcounts, jintArray rdispls,
                                                           jlong recvtype, jint recvcode) {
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
  int rc =
      MPI_Neighbor_alltoallv(saddr, scounts, sdisp, typeOf(sendtype), raddr, rcounts, rdisp, typeOf(recvtype), comm);
  loans.release(rc == MPI_SUCCESS);
  mpiFailed(env, rc, "MPI_Neighbor_alltoallv", "Topocomm.Neighbor_alltoallv");
}

// ---- Non-blocking: the records of their requests keep the sides and the
// copies of the count and displacement arrays until completion. A receive
// side is copied in: MPI writes nothing into the blocks of a missing
// neighbour (MPI_PROC_NULL beyond the open edge of a grid), which keep
// their values. ----

namespace {

constexpr bool kKeepUnwritten = true;

}  // namespace

// MPI_Ineighbor_allgather; the receive side holds indegree blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAllgather(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jint sendn, jint sendcount,
                                                             jlong sendtype, jint sendcode, jobject recvbuf,
                                                             jint recvoffset, jint recvn, jint recvcount,
                                                             jlong recvtype, jint recvcode, jint indegree) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Topocomm.Ineighbor_allgather";
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, kKeepUnwritten, typeOf(recvtype), recvcount * indegree,
                    &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Ineighbor_allgather(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype),
                                   getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ineighbor_allgather", javaCall));
}

// MPI_Ineighbor_allgatherv; the counts and displacements are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAllgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                              jint sendoffset, jint sendn, jint sendcount,
                                                              jlong sendtype, jint sendcode, jobject recvbuf,
                                                              jint recvoffset, jint recvn, jintArray recvcounts,
                                                              jintArray displs, jlong recvtype, jint recvcode,
                                                              jint indegree) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Topocomm.Ineighbor_allgatherv";
  Pending *p = newRecord(env, kCollectiveRecord);
  int *counts = nullptr, *where = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr || (counts = copyInts(env, p, recvcounts, indegree)) == nullptr ||
      (where = copyInts(env, p, displs, indegree)) == nullptr ||
      !receiveBlocks(env, p, recvbuf, recvcode, recvoffset, recvn, kKeepUnwritten, typeOf(recvtype), counts, where, indegree,
                     &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Ineighbor_allgatherv(saddr, sendcount, typeOf(sendtype), raddr, counts, where, typeOf(recvtype),
                                    getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ineighbor_allgatherv", javaCall));
}

// MPI_Ineighbor_alltoall; the receive side holds indegree blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAlltoall(JNIEnv *env, jobject self, jobject sendbuf,
                                                            jint sendoffset, jint sendn, jint sendcount,
                                                            jlong sendtype, jint sendcode, jobject recvbuf,
                                                            jint recvoffset, jint recvn, jint recvcount,
                                                            jlong recvtype, jint recvcode, jint indegree) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Topocomm.Ineighbor_alltoall";
  Pending *p = newRecord(env, kCollectiveRecord);
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr ||
      !receiveItems(env, p, recvbuf, recvcode, recvoffset, recvn, kKeepUnwritten, typeOf(recvtype), recvcount * indegree,
                    &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Ineighbor_alltoall(saddr, sendcount, typeOf(sendtype), raddr, recvcount, typeOf(recvtype),
                                  getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ineighbor_alltoall", javaCall));
}

// MPI_Ineighbor_alltoallv; the four count and displacement arrays are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAlltoallv(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jint sendn, jintArray sendcounts,
                                                             jintArray sdispls, jlong sendtype, jint sendcode,
                                                             jobject recvbuf, jint recvoffset, jint recvn,
                                                             jintArray recvcounts, jintArray rdispls,
                                                             jlong recvtype, jint recvcode, jint outdegree,
                                                             jint indegree) {
  if (notRunning(env)) return 0;  // exception pending
  const char *javaCall = "Topocomm.Ineighbor_alltoallv";
  Pending *p = newRecord(env, kCollectiveRecord);
  int *scounts = nullptr, *swhere = nullptr, *rcounts = nullptr, *rwhere = nullptr;
  void *raddr = nullptr, *saddr = nullptr;
  if (p == nullptr || (rcounts = copyInts(env, p, recvcounts, indegree)) == nullptr ||
      (rwhere = copyInts(env, p, rdispls, indegree)) == nullptr ||
      (scounts = copyInts(env, p, sendcounts, outdegree)) == nullptr ||
      (swhere = copyInts(env, p, sdispls, outdegree)) == nullptr ||
      !receiveBlocks(env, p, recvbuf, recvcode, recvoffset, recvn, kKeepUnwritten, typeOf(recvtype), rcounts, rwhere,
                     indegree, &raddr, javaCall) ||
      !sendItems(env, p, sendbuf, sendcode, sendoffset, sendn, &saddr)) {
    return handleToLong(dropRecord(env, p));  // exception pending
  }
  int rc = MPI_Ineighbor_alltoallv(saddr, scounts, swhere, typeOf(sendtype), raddr, rcounts, rwhere,
                                   typeOf(recvtype), getComm(env, self), &p->request);
  return handleToLong(posted(env, p, rc, "MPI_Ineighbor_alltoallv", javaCall));
}

}  // extern "C"
