// Natives of mpi.Cartcomm: queries of a communicator with a Cartesian
// topology, the sub-grid communicator, and the factoring of a process count
// into grid dimensions. Periodicity and remain flags cross between Java
// boolean[] and C int arrays; every pinned array is released with copy back.
// A failed MPI call's outputs are not used: the natives raise its error
// before sizing arrays from them.
#include <cstdio>
#include <cstdlib>

#include "comm_common.h"
#include "mpi_Cartcomm.h"

extern "C" {

// MPI_Cartdim_get and MPI_Cart_get into a new mpi.CartParms: dims, periods
// and the caller's coords. Get, Shift and Coords are public: each refuses a
// freed communicator (or MPI.COMM_NULL) with IllegalStateException itself.
JNIEXPORT jobject JNICALL Java_mpi_Cartcomm_Get(JNIEnv *env, jobject self) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/CartParms", "mpi.CartParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the class is missing or its constructor threw
  if (callRefused(env)) return nullptr;  // exception pending
  if (nullComm(env, getComm(env, self))) return nullptr;  // exception pending
  int ndims = 0;
  if (mpiFailed(env, MPI_Cartdim_get(getComm(env, self), &ndims), "MPI_Cartdim_get", "Cartcomm.Get")) {
    return nullptr;  // exception pending
  }
  jint *jdims = nullptr, *jcoords = nullptr;
  jbooleanArray periods = env->NewBooleanArray(ndims);
  jintArray dims = periods != nullptr ? newPinnedInts(env, ndims, &jdims) : nullptr;
  jintArray coords = dims != nullptr ? newPinnedInts(env, ndims, &jcoords) : nullptr;
  int *flags = coords != nullptr ? static_cast<int *>(nativeMalloc((ndims > 0 ? ndims : 1) * sizeof(int))) : nullptr;
  if (flags == nullptr) {
    if (coords != nullptr) env->ReleaseIntArrayElements(coords, jcoords, JNI_ABORT);
    if (dims != nullptr) env->ReleaseIntArrayElements(dims, jdims, JNI_ABORT);
    throwOutOfMemoryError(env, "no memory for the parameters of a Cartesian grid");
    return nullptr;  // exception pending
  }
  int rc = MPI_Cart_get(getComm(env, self), ndims, jdims, flags, jcoords);
  env->ReleaseIntArrayElements(dims, jdims, 0);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  if (rc == MPI_SUCCESS) {
    jboolean *jperiods = env->GetBooleanArrayElements(periods, nullptr);
    if (jperiods != nullptr) {
      for (int i = 0; i < ndims; i++) jperiods[i] = flags[i] != 0 ? JNI_TRUE : JNI_FALSE;
      env->ReleaseBooleanArrayElements(periods, jperiods, 0);
    }
  }
  free(flags);
  if (mpiFailed(env, rc, "MPI_Cart_get", "Cartcomm.Get") || env->ExceptionCheck()) {
    return nullptr;  // exception pending
  }
  if (!setObjectField(env, parms, cls, "mpi.CartParms", "dims", "[I", dims) ||
      !setObjectField(env, parms, cls, "mpi.CartParms", "periods", "[Z", periods) ||
      !setObjectField(env, parms, cls, "mpi.CartParms", "coords", "[I", coords)) {
    return nullptr;  // NoSuchFieldError pending
  }
  return parms;
}

// MPI_Cart_shift into a new mpi.ShiftParms; the ranks are stored as MPI gives
// them, MPI_PROC_NULL included. A direction outside the grid's dimensions
// (MPI_Cartdim_get) raises IllegalArgumentException: MPI would shift along
// another dimension, or abort. Shift is a public native, so the check is here.
JNIEXPORT jobject JNICALL Java_mpi_Cartcomm_Shift(JNIEnv *env, jobject self, jint direction, jint disp) {
  jclass cls;
  jobject parms = newResultObject(env, "mpi/ShiftParms", "mpi.ShiftParms", &cls);
  if (parms == nullptr) return nullptr;  // exception pending: the class is missing or its constructor threw
  if (callRefused(env)) return nullptr;  // exception pending
  if (nullComm(env, getComm(env, self))) return nullptr;  // exception pending
  int ndims = 0;
  if (mpiFailed(env, MPI_Cartdim_get(getComm(env, self), &ndims), "MPI_Cartdim_get", "Cartcomm.Shift")) {
    return nullptr;  // exception pending
  }
  if (direction < 0 || direction >= ndims) {
    char message[96];
    snprintf(message, sizeof message, "direction %d is outside the grid's %d %s", direction, ndims,
             ndims == 1 ? "dimension" : "dimensions");
    throwJava(env, "java/lang/IllegalArgumentException", message);
    return nullptr;  // exception pending
  }
  int source = MPI_UNDEFINED, dest = MPI_UNDEFINED;
  if (mpiFailed(env, MPI_Cart_shift(getComm(env, self), direction, disp, &source, &dest), "MPI_Cart_shift",
                "Cartcomm.Shift")) {
    return nullptr;  // exception pending
  }
  if (!setIntField(env, parms, cls, "mpi.ShiftParms", "rank_source", source) ||
      !setIntField(env, parms, cls, "mpi.ShiftParms", "rank_dest", dest)) {
    return nullptr;  // NoSuchFieldError pending
  }
  return parms;
}

// MPI_Cartdim_get and MPI_Cart_coords: the coordinates of rank, in a new
// int[]. A rank outside the grid (of MPI_Comm_size processes) raises
// IllegalArgumentException: MPI gives coordinates for the rank just past the
// grid, and aborts on others. Coords is a public native, so the check is here.
JNIEXPORT jintArray JNICALL Java_mpi_Cartcomm_Coords(JNIEnv *env, jobject self, jint rank) {
  if (callRefused(env)) return nullptr;  // exception pending
  if (nullComm(env, getComm(env, self))) return nullptr;  // exception pending
  int ndims = 0;
  if (mpiFailed(env, MPI_Cartdim_get(getComm(env, self), &ndims), "MPI_Cartdim_get", "Cartcomm.Coords")) {
    return nullptr;  // exception pending
  }
  int size = 0;
  if (mpiFailed(env, MPI_Comm_size(getComm(env, self), &size), "MPI_Comm_size", "Cartcomm.Coords")) {
    return nullptr;  // exception pending
  }
  if (rank < 0 || rank >= size) {
    char message[96];
    snprintf(message, sizeof message, "rank %d is outside the grid of %d %s", rank, size,
             size == 1 ? "process" : "processes");
    throwJava(env, "java/lang/IllegalArgumentException", message);
    return nullptr;  // exception pending
  }
  jint *jcoords = nullptr;
  jintArray coords = newPinnedInts(env, ndims, &jcoords);
  if (coords == nullptr) return nullptr;  // OutOfMemoryError pending
  int rc = MPI_Cart_coords(getComm(env, self), rank, ndims, jcoords);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  if (mpiFailed(env, rc, "MPI_Cart_coords", "Cartcomm.Coords")) {
    return nullptr;  // exception pending
  }
  return coords;
}

// MPI_Cart_map of dims.length dimensions: the caller's rank in the mapped
// grid, MPI_UNDEFINED where it has no place there.
JNIEXPORT jint JNICALL Java_mpi_Cartcomm_Map(JNIEnv *env, jobject self, jintArray dims, jbooleanArray periods) {
  GridArgs grid(env, dims, periods);
  if (!grid.reserve()) return 0;  // OutOfMemoryError pending
  if (callRefused(env) || !grid.pin()) {
    grid.release();
    return 0;  // exception pending
  }
  int newrank = MPI_UNDEFINED;
  int rc = MPI_Cart_map(getComm(env, self), grid.ndims(), grid.dims(), grid.flags(), &newrank);
  grid.release();
  mpiFailed(env, rc, "MPI_Cart_map", "Cartcomm.Cart_map");
  return newrank;
}

// MPI_Cart_rank: the rank of the process at coords.
JNIEXPORT jint JNICALL Java_mpi_Cartcomm_Rank(JNIEnv *env, jobject self, jintArray coords) {
  if (callRefused(env)) return 0;  // exception pending
  jint *jcoords = env->GetIntArrayElements(coords, nullptr);
  if (jcoords == nullptr) return 0;  // OutOfMemoryError pending
  int rank = MPI_UNDEFINED;
  int rc = MPI_Cart_rank(getComm(env, self), jcoords, &rank);
  env->ReleaseIntArrayElements(coords, jcoords, 0);
  mpiFailed(env, rc, "MPI_Cart_rank", "Cartcomm.Cart_rank");
  return rank;
}

// MPI_Cart_sub keeping the dimensions whose flag is true: the new
// communicator's handle.
JNIEXPORT jlong JNICALL Java_mpi_Cartcomm_sub(JNIEnv *env, jobject self, jbooleanArray remain) {
  jsize n = env->GetArrayLength(remain);
  int *flags = static_cast<int *>(nativeCalloc(n > 0 ? n : 1, sizeof(int)));
  if (flags == nullptr) {
    throwOutOfMemoryError(env, "no native memory for the flags of a sub-grid");
    return 0;  // exception pending
  }
  if (callRefused(env)) {  // exception pending
    free(flags);
    return 0;
  }
  jboolean *jremain = env->GetBooleanArrayElements(remain, nullptr);
  if (jremain == nullptr) {  // OutOfMemoryError pending
    free(flags);
    return 0;
  }
  flagsFromJava(flags, jremain, n);
  MPI_Comm newcomm = MPI_COMM_NULL;
  int rc = MPI_Cart_sub(getComm(env, self), flags, &newcomm);
  env->ReleaseBooleanArrayElements(remain, jremain, 0);
  free(flags);
  mpiFailed(env, rc, "MPI_Cart_sub", "Cartcomm.Sub");
  return handleToLong(newcomm);
}

// MPI_Dims_create over dims.length dimensions: non-zero entries are
// constraints, zero entries are filled in and copied back into dims.
JNIEXPORT void JNICALL Java_mpi_Cartcomm_Dims_1create(JNIEnv *env, jclass, jint nnodes, jintArray dims) {
  jsize n = env->GetArrayLength(dims);
  if (callRefused(env)) return;  // exception pending
  jint *jdims = env->GetIntArrayElements(dims, nullptr);
  if (jdims == nullptr) return;  // OutOfMemoryError pending
  int rc = MPI_Dims_create(nnodes, n, jdims);
  env->ReleaseIntArrayElements(dims, jdims, rc == MPI_SUCCESS ? 0 : JNI_ABORT);
  mpiFailed(env, rc, "MPI_Dims_create", "Cartcomm.Create_dims");
}

}  // extern "C"

// ---- The number of dimensions (the Java method checks the communicator and
// drains the free list before it calls this) ----

extern "C" {

// MPI_Cartdim_get: the number of dimensions of the grid.
JNIEXPORT jint JNICALL Java_mpi_Cartcomm_cartdimGet(JNIEnv *env, jobject self) {
  if (notRunning(env)) return 0;  // exception pending
  int ndims = 0;
  mpiFailed(env, MPI_Cartdim_get(getComm(env, self), &ndims), "MPI_Cartdim_get", "Cartcomm.Cartdim_get");
  return ndims;
}

}  // extern "C"
