// Natives of mpi.Topocomm: the degrees of a process in its communicator's
// topology and the neighbourhood collectives, blocking (buffers lent through
// a CallLoans, as the collectives of Intracomm) and non-blocking (into the
// record of a request, p2p.h), each through the body it shares with the
// collectives of Intracomm (collectives.h). The Java methods check the
// arguments and run MPI.enter first; the natives open with notRunning.
#include "mpi_Topocomm.h"

#include "collectives.h"
#include "comm_common.h"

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
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Neighbor_allgather, "MPI_Neighbor_allgather",
                  "Topocomm.Neighbor_allgather");
}

// MPI_Neighbor_allgatherv; the counts and displacements are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAllgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                            jint sendoffset, jint sendcount, jlong sendtype,
                                                            jint sendcode, jobject recvbuf, jint recvoffset,
                                                            jintArray recvcounts, jintArray displs, jlong recvtype,
                                                            jint recvcode) {
  exchangeVPlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcounts,
                   displs, recvtype, recvcode, kPinned, MPI_Neighbor_allgatherv, "MPI_Neighbor_allgatherv",
                   "Topocomm.Neighbor_allgatherv");
}

// MPI_Neighbor_alltoall.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAlltoall(JNIEnv *env, jobject self, jobject sendbuf,
                                                          jint sendoffset, jint sendcount, jlong sendtype,
                                                          jint sendcode, jobject recvbuf, jint recvoffset,
                                                          jint recvcount, jlong recvtype, jint recvcode) {
  exchangePlanned(env, self, sendbuf, sendoffset, sendcount, sendtype, sendcode, recvbuf, recvoffset, recvcount,
                  recvtype, recvcode, MPI_Neighbor_alltoall, "MPI_Neighbor_alltoall", "Topocomm.Neighbor_alltoall");
}

// MPI_Neighbor_alltoallv; the four count and displacement arrays are released without copy back.
JNIEXPORT void JNICALL Java_mpi_Topocomm_neighborAlltoallv(JNIEnv *env, jobject self, jobject sendbuf,
                                                           jint sendoffset, jintArray sendcounts, jintArray sdispls,
                                                           jlong sendtype, jint sendcode, jobject recvbuf,
                                                           jint recvoffset, jintArray recvcounts, jintArray rdispls,
                                                           jlong recvtype, jint recvcode) {
  exchangeVVPlanned(env, self, sendbuf, sendoffset, sendcounts, sdispls, sendtype, sendcode, recvbuf, recvoffset,
                    recvcounts, rdispls, recvtype, recvcode, kPinned, MPI_Neighbor_alltoallv,
                    "MPI_Neighbor_alltoallv", "Topocomm.Neighbor_alltoallv");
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
  return exchangePosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                        recvn, recvcount, recvtype, recvcode, kKeepUnwritten, indegree, MPI_Ineighbor_allgather,
                        "MPI_Ineighbor_allgather", "Topocomm.Ineighbor_allgather");
}

// MPI_Ineighbor_allgatherv; the counts and displacements are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAllgatherv(JNIEnv *env, jobject self, jobject sendbuf,
                                                              jint sendoffset, jint sendn, jint sendcount,
                                                              jlong sendtype, jint sendcode, jobject recvbuf,
                                                              jint recvoffset, jint recvn, jintArray recvcounts,
                                                              jintArray displs, jlong recvtype, jint recvcode,
                                                              jint indegree) {
  return exchangeVPosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                         recvn, recvcounts, displs, recvtype, recvcode, kKeepUnwritten, indegree,
                         MPI_Ineighbor_allgatherv, "MPI_Ineighbor_allgatherv", "Topocomm.Ineighbor_allgatherv");
}

// MPI_Ineighbor_alltoall; the receive side holds indegree blocks of recvcount items.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAlltoall(JNIEnv *env, jobject self, jobject sendbuf,
                                                            jint sendoffset, jint sendn, jint sendcount,
                                                            jlong sendtype, jint sendcode, jobject recvbuf,
                                                            jint recvoffset, jint recvn, jint recvcount,
                                                            jlong recvtype, jint recvcode, jint indegree) {
  return exchangePosted(env, self, sendbuf, sendoffset, sendn, sendcount, sendtype, sendcode, recvbuf, recvoffset,
                        recvn, recvcount, recvtype, recvcode, kKeepUnwritten, indegree, MPI_Ineighbor_alltoall,
                        "MPI_Ineighbor_alltoall", "Topocomm.Ineighbor_alltoall");
}

// MPI_Ineighbor_alltoallv; the four count and displacement arrays are copied into the record.
JNIEXPORT jlong JNICALL Java_mpi_Topocomm_ineighborAlltoallv(JNIEnv *env, jobject self, jobject sendbuf,
                                                             jint sendoffset, jint sendn, jintArray sendcounts,
                                                             jintArray sdispls, jlong sendtype, jint sendcode,
                                                             jobject recvbuf, jint recvoffset, jint recvn,
                                                             jintArray recvcounts, jintArray rdispls,
                                                             jlong recvtype, jint recvcode, jint outdegree,
                                                             jint indegree) {
  return exchangeVVPosted(env, self, sendbuf, sendoffset, sendn, sendcounts, sdispls, sendtype, sendcode, recvbuf,
                          recvoffset, recvn, recvcounts, rdispls, recvtype, recvcode, kKeepUnwritten, outdegree,
                          indegree, MPI_Ineighbor_alltoallv, "MPI_Ineighbor_alltoallv",
                          "Topocomm.Ineighbor_alltoallv");
}

}  // extern "C"
