/* The C side of the mixed jobs of the communicator tests: ranks 2 and 3 of a
 * world whose ranks 0 and 1 are Java processes running mpi.PeerTest. Both
 * sides make the same collectives in the same order, so what the Java
 * binding hands MPI must match what a C caller passes: bcast of MPI_Pack'ed
 * bytes as MPI_BYTE, gatherv, alltoallv, allreduce and scan. */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int rank, size;

#define PEER_FAILURE "FAIL [C rank %d]: %s (item %d)\n"
#include "testpeer.h"

/* Bcast of 5 ints as packed bytes: from this C root (2), then from Java root 0. */
static void bcasts(void) {
  int vals[5], packedSize = 0, pos = 0;
  char bytes[64];
  MPI_Pack_size(5, MPI_INT, MPI_COMM_WORLD, &packedSize);
  for (int j = 0; j < 5; j++) vals[j] = 700 + j;
  if (rank == 2) MPI_Pack(vals, 5, MPI_INT, bytes, sizeof bytes, &pos, MPI_COMM_WORLD);
  MPI_Bcast(bytes, packedSize, MPI_BYTE, 2, MPI_COMM_WORLD);
  memset(vals, 0, sizeof vals);
  pos = 0;
  MPI_Unpack(bytes, packedSize, &pos, vals, 5, MPI_INT, MPI_COMM_WORLD);
  for (int j = 0; j < 5; j++) expect(vals[j] == 700 + j, "bcast from C root", j);

  MPI_Bcast(bytes, packedSize, MPI_BYTE, 0, MPI_COMM_WORLD);
  pos = 0;
  MPI_Unpack(bytes, packedSize, &pos, vals, 5, MPI_INT, MPI_COMM_WORLD);
  for (int j = 0; j < 5; j++) expect(vals[j] == 900 + j, "bcast from Java root", j);
}

/* Rank k sends k + 1 ints 100 k + j; displacements leave a gap of one. */
static void gathervs(void) {
  int send[4], counts[4], displs[4], recv[32];
  for (int j = 0; j <= rank; j++) send[j] = 100 * rank + j;
  for (int k = 0, at = 0; k < size; k++) {
    counts[k] = k + 1;
    displs[k] = at;
    at += k + 2;
  }
  for (int root = 2; root >= 1; root--) {
    for (int i = 0; i < 32; i++) recv[i] = -1;
    MPI_Gatherv(send, rank + 1, MPI_INT, recv, counts, displs, MPI_INT, root, MPI_COMM_WORLD);
    if (rank == root) {
      for (int k = 0; k < size; k++)
        for (int j = 0; j < counts[k]; j++) expect(recv[displs[k] + j] == 100 * k + j, "gatherv", displs[k] + j);
    }
  }
}

/* Rank a sends (a + b) % 3 + 1 ints 1000 a + 100 b + j to rank b. */
static void alltoallvs(void) {
  int sc[4], sd[4], rc[4], rd[4], send[64], recv[64];
  for (int b = 0, s = 0, r = 0; b < size; b++) {
    sc[b] = (rank + b) % 3 + 1;
    rc[b] = (b + rank) % 3 + 1;
    sd[b] = s;
    rd[b] = r;
    s += sc[b];
    r += rc[b];
    for (int j = 0; j < sc[b]; j++) send[sd[b] + j] = 1000 * rank + 100 * b + j;
  }
  MPI_Alltoallv(send, sc, sd, MPI_INT, recv, rc, rd, MPI_INT, MPI_COMM_WORLD);
  for (int b = 0; b < size; b++)
    for (int j = 0; j < rc[b]; j++) expect(recv[rd[b] + j] == 1000 * b + 100 * rank + j, "alltoallv", rd[b] + j);
}

/* SUM of 3 ints 10 k + j; MAX of 2 doubles k + 0.5 j. */
static void allreduces(void) {
  int send[3], recv[3];
  for (int j = 0; j < 3; j++) send[j] = 10 * rank + j;
  MPI_Allreduce(send, recv, 3, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  for (int j = 0; j < 3; j++) expect(recv[j] == 10 * (0 + 1 + 2 + 3) + 4 * j, "allreduce sum", j);
  double ds[2] = {rank + 0.0, rank + 0.5}, dr[2];
  MPI_Allreduce(ds, dr, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  expect(dr[0] == size - 1 && dr[1] == size - 0.5, "allreduce max", 0);
}

/* Prefix SUM of 2 int64 (1 << 40) + 7 k + j. */
static void scans(void) {
  int64_t send[2], recv[2];
  for (int j = 0; j < 2; j++) send[j] = ((int64_t)1 << 40) + 7 * rank + j;
  MPI_Scan(send, recv, 2, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  for (int j = 0; j < 2; j++) {
    int64_t want = 0;
    for (int k = 0; k <= rank; k++) want += ((int64_t)1 << 40) + 7 * k + j;
    expect(recv[j] == want, "scan", j);
  }
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  expect(size == 4 && rank >= 2, "a world of two Java and two C ranks", rank);
  bcasts();
  gathervs();
  alltoallvs();
  allreduces();
  scans();
  MPI_Barrier(MPI_COMM_WORLD);
  printf("OK [C rank %d] the same collectives from C\n", rank);
  MPI_Finalize();
  return 0;
}
