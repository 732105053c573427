/* The C side of the mixed job of the point-to-point tests: ranks 2 and 3 of
 * a world whose ranks 0 and 1 are Java processes running mpi.P2PPeerTest.
 * C rank c talks to Java rank c - 2, in the same order of messages as the
 * Java side, and checks what arrives. */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>

static int rank;

#define PEER_FAILURE "FAIL [C rank %d]: %s (item %d)\n"
#include "testpeer.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int java = rank - 2;
  MPI_Status st;
  int count = 0;

  /* 1. 5 doubles from Java's array. */
  double d[5];
  MPI_Recv(d, 5, MPI_DOUBLE, java, 1, MPI_COMM_WORLD, &st);
  MPI_Get_count(&st, MPI_DOUBLE, &count);
  expect(count == 5, "doubles from Java: count", count);
  for (int i = 0; i < 5; i++) expect(d[i] == 100 * java + i + 0.5, "doubles from Java", i);

  /* 2. 6 ints to Java. */
  int ints[6];
  for (int i = 0; i < 6; i++) ints[i] = 1000 * rank + i;
  MPI_Send(ints, 6, MPI_INT, java, 2, MPI_COMM_WORLD);

  /* 3. 4 longs to Java's direct buffer. */
  int64_t longs[4];
  for (int i = 0; i < 4; i++) longs[i] = ((int64_t)rank << 40) + i;
  MPI_Send(longs, 4, MPI_INT64_T, java, 3, MPI_COMM_WORLD);

  /* 4. 3 ints from Java's direct buffer. */
  int three[3];
  MPI_Recv(three, 3, MPI_INT, java, 4, MPI_COMM_WORLD, &st);
  for (int i = 0; i < 3; i++) expect(three[i] == -7 * java - i, "ints from a Java direct buffer", i);

  /* 5. Java's vector arrives as 3 contiguous ints: elements 1, 4, 7. */
  int v[3];
  MPI_Recv(v, 3, MPI_INT, java, 5, MPI_COMM_WORLD, &st);
  for (int i = 0; i < 3; i++) expect(v[i] == 10 * java + 1 + 3 * i, "a Java vector", i);
  int block[4];
  for (int i = 0; i < 4; i++) block[i] = 500 + rank + i;
  MPI_Send(block, 4, MPI_INT, java, 6, MPI_COMM_WORLD);

  /* 6. Sendrecv. */
  int mine = 84 + rank, theirs = 0;
  MPI_Sendrecv(&mine, 1, MPI_INT, java, 7, &theirs, 1, MPI_INT, java, 7, MPI_COMM_WORLD, &st);
  expect(theirs == 42 + java, "Sendrecv with Java", 0);

  MPI_Finalize();
  printf("OK [C rank %d] p2ppeer\n", rank);
  return 0;
}
