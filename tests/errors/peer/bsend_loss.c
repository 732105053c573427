/* Open MPI's buffered sends without an attached buffer, which the docs of
 * mpi.Comm.Bsend describe: a small one goes out at once, a large one fails
 * with MPI_ERR_BUFFER, and after that failure MPI never delivers a later
 * message from the same sender to the same receiver on that communicator,
 * while other pairs, the other way, and other communicators go on. Three
 * ranks; rank 0 sends to rank 1. The program fails (status 1) when Open MPI
 * behaves otherwise, so that the docs are kept true. */
#include <mpi.h>
#include <stdio.h>

static int rank;

#define PEER_FAILURE "FAIL [rank %d]: %s (%d)\n"
#include "testpeer.h"

static char bytes[1 << 20];

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm comm, other;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);
  MPI_Comm_dup(MPI_COMM_WORLD, &other);
  MPI_Comm_set_errhandler(comm, MPI_ERRORS_RETURN);

  /* A small Bsend goes out although no buffer is attached. */
  int rc = MPI_SUCCESS, cls = MPI_SUCCESS;
  if (rank == 0) rc = MPI_Bsend(bytes, 1000, MPI_BYTE, 1, 1, comm);
  if (rank == 1) MPI_Recv(bytes, 1000, MPI_BYTE, 0, 1, comm, MPI_STATUS_IGNORE);
  expect(rc == MPI_SUCCESS, "a Bsend of 1000 bytes without a buffer", rc);

  /* A large one fails. */
  if (rank == 0) {
    rc = MPI_Bsend(bytes, sizeof bytes, MPI_BYTE, 1, 2, comm);
    MPI_Error_class(rc, &cls);
    expect(cls == MPI_ERR_BUFFER, "a Bsend of 1 MiB without a buffer: MPI_ERR_BUFFER", cls);
  }

  /* Then a small standard send 0 -> 1 on comm never arrives... */
  int x = 42, y = 0, flag = 0;
  MPI_Request request;
  if (rank == 0) {
    MPI_Isend(&x, 1, MPI_INT, 1, 3, comm, &request);
    MPI_Request_free(&request);
  }
  if (rank == 1) {
    MPI_Irecv(&y, 1, MPI_INT, 0, 3, comm, &request);
    double start = MPI_Wtime();
    while (!flag && MPI_Wtime() - start < 2.0) MPI_Test(&request, &flag, MPI_STATUS_IGNORE);
    expect(!flag, "a later message 0 -> 1 on the same communicator is lost", y);
    MPI_Cancel(&request);
    MPI_Wait(&request, MPI_STATUS_IGNORE);
    printf("bsend_loss: the message 0 -> 1 sent after the failure did not arrive in 2 s\n");
  }

  /* ... while 1 -> 0 on comm, 0 -> 2 on comm and 0 -> 1 on another
   * communicator do. */
  if (rank == 1) MPI_Send(&x, 1, MPI_INT, 0, 4, comm);
  if (rank == 0) {
    MPI_Recv(&y, 1, MPI_INT, 1, 4, comm, MPI_STATUS_IGNORE);
    expect(y == 42, "1 -> 0 on the same communicator", y);
    MPI_Send(&x, 1, MPI_INT, 2, 5, comm);
    MPI_Send(&x, 1, MPI_INT, 1, 6, other);
  }
  if (rank == 2) {
    MPI_Recv(&y, 1, MPI_INT, 0, 5, comm, MPI_STATUS_IGNORE);
    expect(y == 42, "0 -> 2 on the same communicator", y);
  }
  if (rank == 1) {
    MPI_Recv(&y, 1, MPI_INT, 0, 6, other, MPI_STATUS_IGNORE);
    expect(y == 42, "0 -> 1 on another communicator", y);
  }
  MPI_Barrier(other);
  if (rank == 0) printf("bsend_loss: as the docs of Comm.Bsend say\n");
  MPI_Finalize();
  return 0;
}
