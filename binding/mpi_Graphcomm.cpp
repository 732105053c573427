// Natives of mpi.Graphcomm: queries of a communicator with a graph topology.
// Every pinned array is released with copy back. A failed MPI call's outputs
// are not used: the natives raise its error before sizing arrays from them.
#include <cstdio>

#include "comm_common.h"
#include "mpi_Graphcomm.h"

extern "C" {

// MPI_Graphdims_get and MPI_Graph_get into a new mpi.GraphParms: index and
// edges.
JNIEXPORT jobject JNICALL Java_mpi_Graphcomm_Get(JNIEnv *env, jobject self) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/GraphParms", "mpi.GraphParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the class is missing or its constructor threw
  if (callRefused(env)) return nullptr;  // exception pending
  if (nullComm(env, getComm(env, self))) return nullptr;  // exception pending
  int nnodes = 0, nedges = 0;
  if (mpiFailed(env, MPI_Graphdims_get(getComm(env, self), &nnodes, &nedges), "MPI_Graphdims_get",
                "Graphcomm.Get")) {
    return nullptr;  // exception pending
  }
  jint *jindex = nullptr, *jedges = nullptr;
  jintArray index = newPinnedInts(env, nnodes, &jindex);
  jintArray edges = index != nullptr ? newPinnedInts(env, nedges, &jedges) : nullptr;
  if (edges == nullptr) {
    if (index != nullptr) env->ReleaseIntArrayElements(index, jindex, JNI_ABORT);
    return nullptr;  // OutOfMemoryError pending
  }
  int rc = MPI_Graph_get(getComm(env, self), nnodes, nedges, jindex, jedges);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  if (mpiFailed(env, rc, "MPI_Graph_get", "Graphcomm.Get")) {
    return nullptr;  // exception pending
  }
  if (!setObjectField(env, parms, cls, "mpi.GraphParms", "index", "[I", index) ||
      !setObjectField(env, parms, cls, "mpi.GraphParms", "edges", "[I", edges)) {
    return nullptr;  // NoSuchFieldError pending
  }
  return parms;
}

// MPI_Graph_neighbors_count and MPI_Graph_neighbors: the neighbours of rank in
// a new int[] (empty for none). A rank outside the graph's nodes
// (MPI_Graphdims_get) raises IllegalArgumentException, and a freed
// communicator IllegalStateException: MPI hands both to its error handler,
// and Neighbours is a public native, so the checks are here.
JNIEXPORT jintArray JNICALL Java_mpi_Graphcomm_Neighbours(JNIEnv *env, jobject self, jint rank) {
  if (callRefused(env)) return nullptr;  // exception pending
  MPI_Comm comm = getComm(env, self);
  if (nullComm(env, comm)) return nullptr;  // exception pending
  int nnodes = 0, nedges = 0;
  if (mpiFailed(env, MPI_Graphdims_get(comm, &nnodes, &nedges), "MPI_Graphdims_get", "Graphcomm.Neighbours")) {
    return nullptr;  // exception pending
  }
  if (rank < 0 || rank >= nnodes) {
    char message[96];
    snprintf(message, sizeof message, "rank %d is not a node of the graph of %d nodes", rank, nnodes);
    throwJava(env, "java/lang/IllegalArgumentException", message);
    return nullptr;  // exception pending
  }
  int n = 0;
  if (mpiFailed(env, MPI_Graph_neighbors_count(comm, rank, &n), "MPI_Graph_neighbors_count",
                "Graphcomm.Neighbours")) {
    return nullptr;  // exception pending
  }
  jint *jneighbours = nullptr;
  jintArray neighbours = newPinnedInts(env, n, &jneighbours);
  if (neighbours == nullptr) return nullptr;  // OutOfMemoryError pending
  int rc = MPI_Graph_neighbors(comm, rank, n, jneighbours);
  env->ReleaseIntArrayElements(neighbours, jneighbours, 0);
  if (mpiFailed(env, rc, "MPI_Graph_neighbors", "Graphcomm.Neighbours")) {
    return nullptr;  // exception pending
  }
  return neighbours;
}

// MPI_Graph_map of index.length nodes: the caller's rank in the mapped graph,
// MPI_UNDEFINED where it has no place there.
JNIEXPORT jint JNICALL Java_mpi_Graphcomm_Map(JNIEnv *env, jobject self, jintArray index, jintArray edges) {
  if (callRefused(env)) return 0;  // exception pending
  jsize nnodes = env->GetArrayLength(index);
  jint *jindex = env->GetIntArrayElements(index, nullptr);
  jint *jedges = jindex != nullptr ? env->GetIntArrayElements(edges, nullptr) : nullptr;
  if (jedges == nullptr) {  // OutOfMemoryError pending
    if (jindex != nullptr) env->ReleaseIntArrayElements(index, jindex, JNI_ABORT);
    return 0;
  }
  int newrank = MPI_UNDEFINED;
  int rc = MPI_Graph_map(getComm(env, self), nnodes, jindex, jedges, &newrank);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  mpiFailed(env, rc, "MPI_Graph_map", "Graphcomm.Graph_map");
  return newrank;
}

}  // extern "C"

// ---- Counts of the graph (the Java methods check the communicator and the
// rank, and drain the free list, before they call these) ----

extern "C" {

// MPI_Graphdims_get: the number of nodes into dims[0], of edges into dims[1].
JNIEXPORT void JNICALL Java_mpi_Graphcomm_graphdimsGet(JNIEnv *env, jobject self, jintArray dims) {
  if (notRunning(env)) return;  // exception pending
  int nnodes = 0, nedges = 0;
  if (mpiFailed(env, MPI_Graphdims_get(getComm(env, self), &nnodes, &nedges), "MPI_Graphdims_get",
                "Graphcomm.Graphdims_get")) {
    return;  // exception pending
  }
  jint counts[2] = {nnodes, nedges};
  env->SetIntArrayRegion(dims, 0, 2, counts);
}

// MPI_Graph_neighbors_count of a node of the graph.
JNIEXPORT jint JNICALL Java_mpi_Graphcomm_neighborsCount(JNIEnv *env, jobject self, jint rank) {
  if (notRunning(env)) return 0;  // exception pending
  int n = 0;
  mpiFailed(env, MPI_Graph_neighbors_count(getComm(env, self), rank, &n), "MPI_Graph_neighbors_count",
            "Graphcomm.Graph_neighbors_count");
  return n;
}

}  // extern "C"
