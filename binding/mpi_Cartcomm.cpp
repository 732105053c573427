// Natives of mpi.Cartcomm: queries of a communicator with a Cartesian
// topology, the sub-grid communicator, and the factoring of a process count
// into grid dimensions. Periodicity and remain flags cross between Java
// boolean[] and C int arrays; every pinned array is released with copy back.
// Where the communicator's error handler returns, a failed MPI call's
// outputs are not used: the natives return before sizing arrays from them.
#include <cstdio>
#include <cstdlib>

#include "comm_common.h"
#include "mpi_Cartcomm.h"

extern "C" {

// MPI_Cartdim_get and MPI_Cart_get into a new mpi.CartParms: dims, periods
// and the caller's coords. null where either MPI call fails.
JNIEXPORT jobject JNICALL Java_mpi_Cartcomm_Get(JNIEnv *env, jobject self) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/CartParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the constructor threw
  if (freeListThrew(env)) {  // exception pending
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  int ndims = 0;
  if (MPI_Cartdim_get(getComm(env, self), &ndims) != MPI_SUCCESS) {
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  jintArray dims = env->NewIntArray(ndims);
  jbooleanArray periods = env->NewBooleanArray(ndims);
  jintArray coords = env->NewIntArray(ndims);
  int *flags = static_cast<int *>(malloc(ndims * sizeof(int)));
  jint *jdims = env->GetIntArrayElements(dims, nullptr);
  jint *jcoords = env->GetIntArrayElements(coords, nullptr);
  int rc = MPI_Cart_get(getComm(env, self), ndims, jdims, flags, jcoords);
  if (rc != MPI_SUCCESS) {
    env->ReleaseIntArrayElements(dims, jdims, 0);
    env->ReleaseIntArrayElements(coords, jcoords, 0);
    free(flags);
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  jboolean *jperiods = env->GetBooleanArrayElements(periods, nullptr);
  for (int i = 0; i < ndims; i++) jperiods[i] = flags[i] != 0 ? JNI_TRUE : JNI_FALSE;
  env->SetObjectField(parms, env->GetFieldID(cls, "dims", "[I"), dims);
  env->SetObjectField(parms, env->GetFieldID(cls, "periods", "[Z"), periods);
  env->SetObjectField(parms, env->GetFieldID(cls, "coords", "[I"), coords);
  env->ReleaseIntArrayElements(dims, jdims, 0);
  env->ReleaseBooleanArrayElements(periods, jperiods, 0);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  free(flags);
  return parms;
}

// MPI_Cart_shift into a new mpi.ShiftParms; the ranks are stored as MPI gives
// them, MPI_PROC_NULL included. A direction outside the grid's dimensions
// (MPI_Cartdim_get) raises IllegalArgumentException: MPI would shift along
// another dimension, or abort. Shift is a public native, so the check is here.
JNIEXPORT jobject JNICALL Java_mpi_Cartcomm_Shift(JNIEnv *env, jobject self, jint direction, jint disp) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/ShiftParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the constructor threw
  if (freeListThrew(env)) {  // exception pending
    env->DeleteLocalRef(parms);
    return nullptr;
  }
  int ndims = 0;
  // Where MPI_Cartdim_get fails (no grid), MPI_Cart_shift fails too.
  if (MPI_Cartdim_get(getComm(env, self), &ndims) == MPI_SUCCESS && (direction < 0 || direction >= ndims)) {
    char message[96];
    snprintf(message, sizeof message, "direction %d is outside the grid's %d %s", direction, ndims,
             ndims == 1 ? "dimension" : "dimensions");
    env->DeleteLocalRef(parms);
    throwJava(env, "java/lang/IllegalArgumentException", message);
    return nullptr;  // exception pending
  }
  int source = MPI_UNDEFINED, dest = MPI_UNDEFINED;
  MPI_Cart_shift(getComm(env, self), direction, disp, &source, &dest);
  env->SetIntField(parms, env->GetFieldID(cls, "rank_source", "I"), source);
  env->SetIntField(parms, env->GetFieldID(cls, "rank_dest", "I"), dest);
  return parms;
}

// MPI_Cartdim_get and MPI_Cart_coords: the coordinates of rank, in a new
// int[]. null where an MPI call fails. A rank outside the grid (of
// MPI_Comm_size processes) raises IllegalArgumentException: MPI gives
// coordinates for the rank just past the grid, and aborts on others. Coords
// is a public native, so the check is here.
JNIEXPORT jintArray JNICALL Java_mpi_Cartcomm_Coords(JNIEnv *env, jobject self, jint rank) {
  if (freeListThrew(env)) return nullptr;  // exception pending
  int ndims = 0;
  if (MPI_Cartdim_get(getComm(env, self), &ndims) != MPI_SUCCESS) return nullptr;
  int size = 0;
  if (MPI_Comm_size(getComm(env, self), &size) != MPI_SUCCESS) return nullptr;
  if (rank < 0 || rank >= size) {
    char message[96];
    snprintf(message, sizeof message, "rank %d is outside the grid of %d %s", rank, size,
             size == 1 ? "process" : "processes");
    throwJava(env, "java/lang/IllegalArgumentException", message);
    return nullptr;  // exception pending
  }
  jintArray coords = env->NewIntArray(ndims);
  jint *jcoords = env->GetIntArrayElements(coords, nullptr);
  int rc = MPI_Cart_coords(getComm(env, self), rank, ndims, jcoords);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  if (rc != MPI_SUCCESS) {
    env->DeleteLocalRef(coords);
    return nullptr;
  }
  return coords;
}

// MPI_Cart_map of dims.length dimensions: the caller's rank in the mapped
// grid, MPI_UNDEFINED where it has no place there (or the call fails).
JNIEXPORT jint JNICALL Java_mpi_Cartcomm_Map(JNIEnv *env, jobject self, jintArray dims, jbooleanArray periods) {
  jsize nperiods = env->GetArrayLength(periods);
  int *flags = static_cast<int *>(calloc(nperiods, sizeof(int)));
  if (freeListThrew(env)) {  // exception pending
    free(flags);
    return 0;
  }
  jsize ndims = env->GetArrayLength(dims);
  jint *jdims = env->GetIntArrayElements(dims, nullptr);
  jboolean *jperiods = env->GetBooleanArrayElements(periods, nullptr);
  flagsFromJava(flags, jperiods, nperiods);
  int newrank = MPI_UNDEFINED;
  MPI_Cart_map(getComm(env, self), ndims, jdims, flags, &newrank);
  env->ReleaseIntArrayElements(dims, jdims, 0);
  env->ReleaseBooleanArrayElements(periods, jperiods, 0);
  free(flags);
  return newrank;
}

// MPI_Cart_rank: the rank of the process at coords (MPI_UNDEFINED where the
// call fails).
JNIEXPORT jint JNICALL Java_mpi_Cartcomm_Rank(JNIEnv *env, jobject self, jintArray coords) {
  if (freeListThrew(env)) return 0;  // exception pending
  jint *jcoords = env->GetIntArrayElements(coords, nullptr);
  int rank = MPI_UNDEFINED;
  MPI_Cart_rank(getComm(env, self), jcoords, &rank);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  return rank;
}

// MPI_Cart_sub keeping the dimensions whose flag is true: the new
// communicator's handle (MPI_COMM_NULL's where the call fails).
JNIEXPORT jlong JNICALL Java_mpi_Cartcomm_sub(JNIEnv *env, jobject self, jbooleanArray remain) {
  jsize n = env->GetArrayLength(remain);
  int *flags = static_cast<int *>(calloc(n, sizeof(int)));
  if (freeListThrew(env)) {  // exception pending
    free(flags);
    return 0;
  }
  jboolean *jremain = env->GetBooleanArrayElements(remain, nullptr);
  flagsFromJava(flags, jremain, n);
  MPI_Comm newcomm = MPI_COMM_NULL;
  MPI_Cart_sub(getComm(env, self), flags, &newcomm);
  env->ReleaseBooleanArrayElements(remain, jremain, 0);
  free(flags);
  return handleToLong(newcomm);
}

// MPI_Dims_create over dims.length dimensions: non-zero entries are
// constraints, zero entries are filled in and copied back into dims.
JNIEXPORT void JNICALL Java_mpi_Cartcomm_Dims_1create(JNIEnv *env, jclass, jint nnodes, jintArray dims) {
  jsize n = env->GetArrayLength(dims);
  if (freeListThrew(env)) return;  // exception pending
  jint *jdims = env->GetIntArrayElements(dims, nullptr);
  MPI_Dims_create(nnodes, n, jdims);
  env->ReleaseIntArrayElements(dims, jdims, 0);
}

}  // extern "C"
