// Natives of mpi.Distgraphcomm: the queries of a process's neighbours in a
// distributed graph. The Java methods run MPI.enter first. A failed MPI
// call's outputs are not used: the natives raise its error before sizing
// arrays from them.
#include "mpi_Distgraphcomm.h"

#include "comm_common.h"

extern "C" {

// MPI_Dist_graph_neighbors_count: whether the graph is weighted.
JNIEXPORT jboolean JNICALL Java_mpi_Distgraphcomm_weighted(JNIEnv *env, jobject self) {
  if (notRunning(env)) return JNI_FALSE;  // exception pending
  int in = 0, out = 0, weighted = 0;
  mpiFailed(env, MPI_Dist_graph_neighbors_count(getComm(env, self), &in, &out, &weighted),
            "MPI_Dist_graph_neighbors_count", "Distgraphcomm.Is_weighted");
  return weighted != 0 ? JNI_TRUE : JNI_FALSE;
}

// MPI_Dist_graph_neighbors_count and MPI_Dist_graph_neighbors into a new
// mpi.DistGraphParms; the weight fields stay null for an unweighted graph.
JNIEXPORT jobject JNICALL Java_mpi_Distgraphcomm_neighbours(JNIEnv *env, jobject self) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/DistGraphParms", "mpi.DistGraphParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the class is missing or its constructor threw
  if (notRunning(env)) return nullptr;  // exception pending
  MPI_Comm comm = getComm(env, self);
  int in = 0, out = 0, weighted = 0;
  if (mpiFailed(env, MPI_Dist_graph_neighbors_count(comm, &in, &out, &weighted), "MPI_Dist_graph_neighbors_count",
                "Distgraphcomm.Get")) {
    return nullptr;  // exception pending
  }
  jint *src = nullptr, *sw = nullptr, *dst = nullptr, *dw = nullptr;
  jintArray sources = newPinnedInts(env, in, &src);
  jintArray destinations = sources != nullptr ? newPinnedInts(env, out, &dst) : nullptr;
  jintArray sourceweights = destinations != nullptr && weighted ? newPinnedInts(env, in, &sw) : nullptr;
  jintArray destweights = sourceweights != nullptr ? newPinnedInts(env, out, &dw) : nullptr;
  if (destinations == nullptr || (weighted && destweights == nullptr)) {
    if (sourceweights != nullptr) env->ReleaseIntArrayElements(sourceweights, sw, JNI_ABORT);
    if (destinations != nullptr) env->ReleaseIntArrayElements(destinations, dst, JNI_ABORT);
    if (sources != nullptr) env->ReleaseIntArrayElements(sources, src, JNI_ABORT);
    return nullptr;  // OutOfMemoryError pending
  }
  int rc = MPI_Dist_graph_neighbors(comm, in, src, weighted ? sw : MPI_UNWEIGHTED, out, dst,
                                    weighted ? dw : MPI_UNWEIGHTED);
  env->ReleaseIntArrayElements(sources, src, 0);
  env->ReleaseIntArrayElements(destinations, dst, 0);
  if (weighted) {
    env->ReleaseIntArrayElements(sourceweights, sw, 0);
    env->ReleaseIntArrayElements(destweights, dw, 0);
  }
  if (mpiFailed(env, rc, "MPI_Dist_graph_neighbors", "Distgraphcomm.Get")) {
    return nullptr;  // exception pending
  }
  if (!setObjectField(env, parms, cls, "mpi.DistGraphParms", "sources", "[I", sources) ||
      !setObjectField(env, parms, cls, "mpi.DistGraphParms", "destinations", "[I", destinations) ||
      !setObjectField(env, parms, cls, "mpi.DistGraphParms", "sourceweights", "[I", sourceweights) ||
      !setObjectField(env, parms, cls, "mpi.DistGraphParms", "destweights", "[I", destweights)) {
    return nullptr;  // NoSuchFieldError pending
  }
  return parms;
}

}  // extern "C"
