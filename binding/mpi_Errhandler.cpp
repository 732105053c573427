// Natives of mpi.Errhandler: binds an error-handler object to one of the two
// predefined error handlers by code.
#include "mpi_Errhandler.h"

#include "mpibind.h"

extern "C" {

jfieldID ErrhandleID = nullptr;

// Caches the field ID of handle; a missing field is a NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Errhandler_init(JNIEnv *env, jclass cls) {
  ErrhandleID = fieldOf(env, cls, "mpi.Errhandler", "handle", "J");
}

// Code 0 stores MPI_ERRORS_RETURN, code 1 MPI_ERRORS_ARE_FATAL; any other
// code leaves handle unchanged.
JNIEXPORT void JNICALL Java_mpi_Errhandler_GetErrhandler(JNIEnv *env, jobject self, jint code) {
  if (code == 0) {
    setHandle(env, self, ErrhandleID, MPI_ERRORS_RETURN);
  } else if (code == 1) {
    setHandle(env, self, ErrhandleID, MPI_ERRORS_ARE_FATAL);
  }
}

}  // extern "C"
