// What the natives that run a reduction share about user operations: MPI
// calls a user operation's C function (a trampoline of mpi_Op.cpp) on the
// thread that runs the reduction, inside MPI, and the trampoline calls the
// Java function. An exception the Java function throws may not stay pending
// inside MPI: the trampoline keeps it for the calling thread and clears it,
// and the native raises it once MPI has returned (raiseUserOpFailure).
//
// MPI may also run the user operation of a pending non-blocking reduction
// inside any other of its calls (its progress): a failure kept then is that
// reduction's, raised by a call that completes requests (or by a reduction
// with a user operation of its own: the two cannot be told apart).
//
// A blocking reduction writes, after its MPI call with operation op:
//
//   bool failed = userOpFailed(op);                // op's own failure only
//   loans.release(rc == MPI_SUCCESS && !failed);   // nothing stored after a failure
//   raiseUserOpFailure(env, op);
//   mpiFailed(env, rc, "MPI_X", "Class.Method");   // keeps the exception raised first
//
// A call that completes requests raises whatever was kept
// (raiseUserOpFailure(env)) once it has stored their results.
#ifndef MPIBIND_USER_OPS_H
#define MPIBIND_USER_OPS_H

#include <jni.h>
#include <mpi.h>

// Whether a user function threw on the calling thread since the last
// raiseUserOpFailure. Makes no JNI call.
bool userOpFailed();

// The slot of the user operation op (whose trampoline serves it), -1 for
// none. Makes no JNI or MPI call.
int userOpSlot(MPI_Op op);

// Notes that a non-blocking reduction with the operation of slot has been
// posted (started true) or that its record has ended (false); see
// Op.inFlight.
void noteSlotInFlight(int slot, bool started);

// As userOpFailed, for a reduction that ran with op: false unless op is a
// user operation (a predefined one leaves a kept failure, another
// operation's, kept). Makes no JNI call.
bool userOpFailed(MPI_Op op);

// Whether op may run a Java function: neither one of MPI's predefined
// operations nor one of the binding's own (MINLOC and MAXLOC on the pairs
// MPI does not predefine, C functions). Makes no JNI or MPI call.
bool isUserOperation(MPI_Op op);

// Raises the exception a user function threw on the calling thread (and
// forgets it): true when there was one. Keeps an exception pending already
// instead, forgetting the user function's.
bool raiseUserOpFailure(JNIEnv *env);

// As raiseUserOpFailure, for a reduction that ran with op: nothing unless
// op is a user operation.
bool raiseUserOpFailure(JNIEnv *env, MPI_Op op);

#endif
