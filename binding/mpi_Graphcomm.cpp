// Natives of mpi.Graphcomm: queries of a communicator with a graph topology.
// Every pinned array is released with copy back. Where the communicator's
// error handler returns, a failed MPI call's outputs are not used: the
// natives return before sizing arrays from them.
#include "comm_common.h"
#include "mpi_Graphcomm.h"

extern "C" {

// MPI_Graphdims_get and MPI_Graph_get into a new mpi.GraphParms: index and
// edges. null where either MPI call fails.
JNIEXPORT jobject JNICALL Java_mpi_Graphcomm_Get(JNIEnv *env, jobject self) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/GraphParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the constructor threw
  if (freeListThrew(env)) {  // exception pending
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  int nnodes = 0, nedges = 0;
  if (MPI_Graphdims_get(getComm(env, self), &nnodes, &nedges) != MPI_SUCCESS) {
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  jintArray index = env->NewIntArray(nnodes);
  jintArray edges = env->NewIntArray(nedges);
  jint *jindex = env->GetIntArrayElements(index, nullptr);
  jint *jedges = env->GetIntArrayElements(edges, nullptr);
  int rc = MPI_Graph_get(getComm(env, self), nnodes, nedges, jindex, jedges);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  if (rc != MPI_SUCCESS) {
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  env->SetObjectField(parms, env->GetFieldID(cls, "index", "[I"), index);
  env->SetObjectField(parms, env->GetFieldID(cls, "edges", "[I"), edges);
  return parms;
}

// MPI_Graph_neighbors_count and MPI_Graph_neighbors: the neighbours of rank in
// a new int[] (empty for none). null where either MPI call fails.
JNIEXPORT jintArray JNICALL Java_mpi_Graphcomm_Neighbours(JNIEnv *env, jobject self, jint rank) {
  if (freeListThrew(env)) return nullptr;  // exception pending
  int n = 0;
  if (MPI_Graph_neighbors_count(getComm(env, self), rank, &n) != MPI_SUCCESS) return nullptr;
  jintArray neighbours = env->NewIntArray(n);
  jint *jneighbours = env->GetIntArrayElements(neighbours, nullptr);
  int rc = MPI_Graph_neighbors(getComm(env, self), rank, n, jneighbours);
  env->ReleaseIntArrayElements(neighbours, jneighbours, 0);
  if (rc != MPI_SUCCESS) {
    env->DeleteLocalRef(neighbours);
    return nullptr;
  }
  return neighbours;
}

// MPI_Graph_map of index.length nodes: the caller's rank in the mapped graph,
// MPI_UNDEFINED where it has no place there (or the call fails).
JNIEXPORT jint JNICALL Java_mpi_Graphcomm_Map(JNIEnv *env, jobject self, jintArray index, jintArray edges) {
  if (freeListThrew(env)) return 0;  // exception pending
  jsize nnodes = env->GetArrayLength(index);
  jint *jindex = env->GetIntArrayElements(index, nullptr);
  jint *jedges = env->GetIntArrayElements(edges, nullptr);
  int newrank = MPI_UNDEFINED;
  MPI_Graph_map(getComm(env, self), nnodes, jindex, jedges, &newrank);
  env->ReleaseIntArrayElements(index, jindex, 0);
  env->ReleaseIntArrayElements(edges, jedges, 0);
  return newrank;
}

}  // extern "C"
