/* What every plain C peer of the tests' MPI jobs starts with: the options of
 * the AddressSanitizer build and expect(), which ends the whole job on a
 * failed check. Before including it a peer declares rank, its rank in the
 * world (set after MPI_Init), and may define PEER_FAILURE, the line printed
 * on a failure from rank, the check's text and a number (by default
 * "FAIL [C rank %d]: %s (%d)\n"). */
#ifndef TAVREL_TESTS_TESTPEER_H
#define TAVREL_TESTS_TESTPEER_H

#include <mpi.h>
#include <stdio.h>

#ifndef PEER_FAILURE
#define PEER_FAILURE "FAIL [C rank %d]: %s (%d)\n"
#endif

/* In the AddressSanitizer build: Open MPI keeps memory to the end of the
 * process, so leak reports say nothing about this program. (mpirun hands its
 * -x environment to the first app context of a mixed job only.) */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_leaks=0"; }

static void expect(int ok, const char *what, int at) {
  if (!ok) {
    fprintf(stderr, PEER_FAILURE, rank, what, at);
    fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

#endif
