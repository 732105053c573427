/* The C side of the mixed job of mpi.BooleanPeerTest: rank 2 of a world
 * whose ranks 0 and 1 are Java processes. C's true need not be the byte 1:
 * this peer sends booleans as bytes 2, 7, 255 ... beside 0, to each Java
 * rank point-to-point, and into every collective, in the same order as the
 * Java side; it checks that what Java sends is 0 or 1. */
#include <mpi.h>
#include <stdio.h>
#include <string.h>

static int rank;

#define PEER_FAILURE "FAIL [C rank %d]: %s (item %d)\n"
#include "testpeer.h"

/* The true bytes this peer sends: never 1. */
static const unsigned char odd[5] = {2, 0, 255, 7, 0};

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Status st;
  unsigned char in[8];

  for (int java = 0; java < 2; java++) {
    /* Recv, Irecv and Wait, two Irecvs and Waitall. */
    MPI_Send(odd, 5, MPI_C_BOOL, java, 1, MPI_COMM_WORLD);
    MPI_Send(odd, 5, MPI_C_BOOL, java, 2, MPI_COMM_WORLD);
    MPI_Send(odd, 5, MPI_C_BOOL, java, 3, MPI_COMM_WORLD);
    MPI_Send(odd + 2, 3, MPI_C_BOOL, java, 4, MPI_COMM_WORLD);
    /* Sendrecv: Java's booleans arrive as 0 and 1. */
    MPI_Sendrecv(odd, 5, MPI_C_BOOL, java, 5, in, 5, MPI_C_BOOL, java, 5, MPI_COMM_WORLD, &st);
    for (int i = 0; i < 5; i++) expect(in[i] == (i % 2 == 0), "booleans from Java's Sendrecv", i);
    /* Sendrecv_replace on the Java side. */
    MPI_Sendrecv(odd, 5, MPI_C_BOOL, java, 6, in, 5, MPI_C_BOOL, java, 6, MPI_COMM_WORLD, &st);
    for (int i = 0; i < 5; i++) expect(in[i] == (i < 2), "booleans from Java's Sendrecv_replace", i);
    /* Into a vector of every other element, blocking and not. */
    MPI_Send(odd, 3, MPI_C_BOOL, java, 7, MPI_COMM_WORLD);
    MPI_Send(odd + 2, 3, MPI_C_BOOL, java, 8, MPI_COMM_WORLD);
  }

  /* Collectives; C is rank 2, the root where it sends. */
  unsigned char four[4] = {2, 9, 0, 1};
  MPI_Bcast(four, 4, MPI_BYTE, 2, MPI_COMM_WORLD);        /* Bcast of 4 BOOLEANs: 4 packed bytes */
  unsigned char two[2] = {0, 3};
  MPI_Bcast(two, 2, MPI_BYTE, 2, MPI_COMM_WORLD);         /* Bcast of a vector of 2 BOOLEANs */
  unsigned char three[3] = {2, 0, 5};
  MPI_Gather(three, 3, MPI_C_BOOL, NULL, 3, MPI_C_BOOL, 0, MPI_COMM_WORLD);
  unsigned char parts[6] = {2, 4, 0, 6, 8, 0}, mine[2];
  MPI_Scatter(parts, 2, MPI_C_BOOL, mine, 2, MPI_C_BOOL, 2, MPI_COMM_WORLD);
  unsigned char one = 6, all[3];
  MPI_Allgather(&one, 1, MPI_C_BOOL, all, 1, MPI_C_BOOL, MPI_COMM_WORLD);
  expect(all[0] == 1 && all[1] == 0, "booleans from Java's Allgather", 0);
  unsigned char each[3] = {3, 3, 3}, back[3];
  MPI_Alltoall(each, 1, MPI_C_BOOL, back, 1, MPI_C_BOOL, MPI_COMM_WORLD);
  unsigned char lor[2] = {2, 0}, r[2];
  MPI_Allreduce(lor, r, 2, MPI_C_BOOL, MPI_LOR, MPI_COMM_WORLD);
  unsigned char lxor[2] = {2, 4};
  MPI_Allreduce(lxor, r, 2, MPI_C_BOOL, MPI_LXOR, MPI_COMM_WORLD);
  unsigned char land[2] = {2, 8};
  MPI_Reduce(land, NULL, 2, MPI_C_BOOL, MPI_LAND, 0, MPI_COMM_WORLD);

  MPI_Finalize();
  printf("OK [C rank %d] boolpeer\n", rank);
  return 0;
}
