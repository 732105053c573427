// Natives of mpi.ObjectMessages: the datatype object messages travel as,
// and the one MPI step that they need beyond the point-to-point and
// collective natives they are sent and received with, the communicator's
// error handler for an object message that holds more objects than its
// receive has room for.
//
// The Java method calls MPI.enter() first, as for the point-to-point natives.
#include "mpi_ObjectMessages.h"

#include "mpibind.h"

extern "C" {

// The handle of MPI_BYTE, the datatype object messages travel as (a
// constant of the MPI library: no MPI call).
JNIEXPORT jlong JNICALL Java_mpi_ObjectMessages_mpiByte(JNIEnv *, jclass) {
  return handleToLong(MPI_BYTE);
}

// Truncation of an object message: calls the error handler of comm with
// MPI_ERR_TRUNCATE (MPI_Comm_call_errhandler), as MPI does for a message
// longer than its receive buffer. Under MPI_ERRORS_ARE_FATAL, MPI's default,
// MPI ends the job inside the call; under a handler that returns, the error
// is raised as mpi.MPIException of class MPI_ERR_TRUNCATE, with call and
// javaCall in its message.
JNIEXPORT void JNICALL Java_mpi_ObjectMessages_truncated(JNIEnv *env, jclass, jlong comm, jstring call,
                                                         jstring javaCall) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  const char *callChars = env->GetStringUTFChars(call, nullptr);
  if (callChars == nullptr) {
    return;  // OutOfMemoryError pending
  }
  const char *javaChars = env->GetStringUTFChars(javaCall, nullptr);
  if (javaChars == nullptr) {
    env->ReleaseStringUTFChars(call, callChars);
    return;  // OutOfMemoryError pending
  }
  int rc = MPI_Comm_call_errhandler(longToHandle<MPI_Comm>(comm), MPI_ERR_TRUNCATE);
  if (rc == MPI_SUCCESS) {
    rc = MPI_ERR_TRUNCATE;  // the handler returned: the error is the truncation
  }
  mpiFailed(env, rc, callChars, javaChars);
  env->ReleaseStringUTFChars(javaCall, javaChars);
  env->ReleaseStringUTFChars(call, callChars);
}

}  // extern "C"
