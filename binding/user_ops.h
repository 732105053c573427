// What the natives that run a reduction share about user operations: MPI
// calls a user operation's C function (a trampoline of mpi_Op.cpp) on the
// thread that runs the reduction, inside MPI, and the trampoline calls the
// Java function. An exception the Java function throws may not stay pending
// inside MPI: the trampoline keeps it for the calling thread and clears it,
// and the native raises it once MPI has returned (raiseUserOpFailure).
//
// A native that makes an MPI call which may run a user operation (a
// reduction, blocking or not, or the completion of a non-blocking one)
// writes, after the call:
//
//   bool failed = userOpFailed();
//   loans.release(rc == MPI_SUCCESS && !failed);   // nothing stored after a failure
//   raiseUserOpFailure(env);
//   mpiFailed(env, rc, "MPI_X", "Class.Method");   // keeps the exception raised first
#ifndef MPIBIND_USER_OPS_H
#define MPIBIND_USER_OPS_H

#include <jni.h>
#include <mpi.h>

// Whether a user function threw on the calling thread since the last
// raiseUserOpFailure. Makes no JNI call.
bool userOpFailed();

// Whether op may run a Java function: neither one of MPI's predefined
// operations nor one of the binding's own (MINLOC and MAXLOC on the pairs
// MPI does not predefine, C functions). Makes no JNI or MPI call.
bool isUserOperation(MPI_Op op);

// Raises the exception a user function threw on the calling thread (and
// forgets it): true when there was one. Keeps an exception pending already
// instead, forgetting the user function's.
bool raiseUserOpFailure(JNIEnv *env);

#endif
