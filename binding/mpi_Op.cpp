// Natives of mpi.Op: binds an operation object to a predefined reduction
// operation by code, and frees operations.
#include "mpi_Op.h"

#include "mpibind.h"

extern "C" {

jfieldID OphandleID = nullptr;

}  // extern "C"

namespace {

// The predefined operations by code (MINLOC before MAXLOC).
const MPI_Op Ops[13] = {
    MPI_OP_NULL, MPI_MAX,  MPI_MIN, MPI_SUM,  MPI_PROD,   MPI_LAND,   MPI_BAND,
    MPI_LOR,     MPI_BOR,  MPI_LXOR, MPI_BXOR, MPI_MINLOC, MPI_MAXLOC,
};

}  // namespace

extern "C" {

// Caches the field ID of handle; a missing field is a NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Op_init(JNIEnv *env, jclass cls) {
  OphandleID = fieldOf(env, cls, "mpi.Op", "handle", "J");
}

// Stores the predefined operation of code into handle; a code outside 0..12
// leaves handle unchanged.
JNIEXPORT void JNICALL Java_mpi_Op_GetOp(JNIEnv *env, jobject self, jint code) {
  if (code < 0 || code >= 13) {
    return;
  }
  setHandle(env, self, OphandleID, Ops[code]);
}

// Frees the operation unless it is MPI_OP_NULL; handle is not written.
JNIEXPORT void JNICALL Java_mpi_Op_free(JNIEnv *env, jobject self) {
  MPI_Op op = getOp(env, self);
  if (op != MPI_OP_NULL) {
    mpiFailed(env, MPI_Op_free(&op), "MPI_Op_free", "Op.Free");
  }
}

}  // extern "C"
