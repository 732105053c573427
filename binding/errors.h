// The one path of an MPI result in the natives of libmpibind, and the check
// that opens every native that calls MPI.
//
// Every MPI call's result goes through mpiFailed, as the Python binding
// wraps each call in CHKERR: MPI_SUCCESS passes; any other code raises
// mpi.MPIException. MPI returns a code other than MPI_SUCCESS only where the
// error handler of the communicator concerned returns (MPI.ERRORS_RETURN):
// under MPI's default handler, MPI_ERRORS_ARE_FATAL, MPI aborts the job inside
// the call, with its own message, exactly as if no code were examined.
#ifndef MPIBIND_ERRORS_H
#define MPIBIND_ERRORS_H

#include <jni.h>
#include <mpi.h>

// Raises mpi.MPIException for the MPI error code rc, which the MPI function
// call returned inside the Java method javaCall: the message is
// "<call> in <javaCall>: <MPI_Error_string of rc>" ("MPI_Recv in Comm.Recv:
// MPI_ERR_TRUNCATE: message truncated"), and the exception carries rc and its
// class. An exception pending already is kept instead. The native makes no
// further JNI call but releases, and returns.
void raiseMpiError(JNIEnv *env, int rc, const char *call, const char *javaCall);

// Whether code is an error code or class that MPI knows (MPI_Error_string
// and MPI_Error_class take it without calling an error handler).
bool knownErrorCode(int code);

// The check of an MPI result: false for MPI_SUCCESS; true, with
// mpi.MPIException pending (raiseMpiError), for any other code. Natives write
// `if (mpiFailed(env, MPI_X(...), "MPI_X", "Class.Method")) return ...;`, or,
// where loans must end first, keep the code and pass it once they have.
inline bool mpiFailed(JNIEnv *env, int rc, const char *call, const char *javaCall) {
  if (rc == MPI_SUCCESS) {
    return false;
  }
  raiseMpiError(env, rc, call, javaCall);
  return true;
}

// Refuses a call when MPI is not running: true, with IllegalStateException
// pending ("MPI has not been started: call MPI.Init first", or "MPI has
// ended..."), before MPI runs and once it has ended, through either front
// end; false while MPI runs. Natives whose Java method drained the free list
// already (the point-to-point calls and their requests) open with it.
bool notRunning(JNIEnv *env);

// Whether MPI runs now, as notRunning tells it, with nothing raised.
bool mpiRunning();

// The opening of the other natives that call MPI (Initialized and Finalize,
// which may be called at any time, open with clearFreeList alone): runs
// clearFreeList (the Java side refuses a thread that the thread level in
// force does not allow, and drains the free list), then notRunning. True when
// the call is refused, with the exception pending: the native undoes what it
// took and returns at once, with no MPI call.
bool callRefused(JNIEnv *env);

// Notes that MPI runs (MPI.Init started it, or found it started) and hooks
// the end of MPI, so that notRunning knows when MPI ends through either front
// end without asking MPI at every call.
void noteMpiRunning();

// Notes that MPI has ended (the binding's Finalize ran).
void noteMpiEnded();

#endif
