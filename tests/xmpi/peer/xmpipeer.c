/* The C side of the mixed job of tests/xmpi: ranks 2 and 3 of a world whose
 * ranks 0 and 1 are Java processes running mpi.XmpiPeerTest. Both sides
 * make the same calls in the same order (see XmpiPeerTest.java); each checks
 * what it receives against the values the other side sends. */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define SIZE 4

static int rank;

#define PEER_FAILURE "FAIL [C rank %d]: %s (item %d)\n"
#include "testpeer.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm w = MPI_COMM_WORLD;
  MPI_Comm_rank(w, &rank);
  MPI_Request r;
  MPI_Status st;

  /* 1. Iallreduce SUM. */
  int mine2[2] = {rank + 1, 10 * rank}, sum[2];
  MPI_Iallreduce(mine2, sum, 2, MPI_INT, MPI_SUM, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  expect(sum[0] == 10 && sum[1] == 60, "Iallreduce with Java", 0);

  /* 2. Iexscan of int64 and Exscan of doubles. */
  int64_t one = rank + 1, ex = -9;
  MPI_Iexscan(&one, &ex, 1, MPI_INT64_T, MPI_SUM, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  expect(ex == rank * (rank + 1) / 2, "Iexscan with Java", 0);
  double half = rank + 0.5, dex = -9;
  MPI_Exscan(&half, &dex, 1, MPI_DOUBLE, MPI_SUM, w);
  expect(dex == rank * rank / 2.0, "Exscan with Java", 0);

  /* 3. Ireduce_scatter_block SUM. */
  int blocks[2 * SIZE], mine[2];
  for (int j = 0; j < SIZE; j++)
    for (int i = 0; i < 2; i++) blocks[2 * j + i] = 100 * rank + 2 * j + i;
  MPI_Ireduce_scatter_block(blocks, mine, 2, MPI_INT, MPI_SUM, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  expect(mine[0] == 600 + 8 * rank && mine[1] == 600 + 4 * (2 * rank + 1), "Ireduce_scatter_block with Java", 0);

  /* 4. Igatherv to this rank 2: rank q sends q + 1 ints 10 q + j, at gaps of one. */
  int send[SIZE], counts[SIZE], displs[SIZE], gathered[20];
  for (int j = 0; j <= rank; j++) send[j] = 10 * rank + j;
  for (int q = 0, at = 0; q < SIZE; q++) {
    counts[q] = q + 1;
    displs[q] = at;
    at += q + 2;
  }
  for (int i = 0; i < 20; i++) gathered[i] = -1;
  MPI_Igatherv(send, rank + 1, MPI_INT, gathered, counts, displs, MPI_INT, 2, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  if (rank == 2) {
    for (int q = 0; q < SIZE; q++) {
      for (int j = 0; j <= q; j++) expect(gathered[displs[q] + j] == 10 * q + j, "Igatherv from Java", q);
      expect(gathered[displs[q] + q + 1] == -1, "Igatherv: the gaps", q);
    }
  }

  /* 5. Iscatterv from Java rank 0. */
  int got[SIZE];
  MPI_Iscatterv(NULL, counts, displs, MPI_INT, got, rank + 1, MPI_INT, 0, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  for (int j = 0; j <= rank; j++) expect(got[j] == 50 + 10 * rank + j, "Iscatterv from Java", j);

  /* 6. Ibcast of 3 ints from this rank 3. */
  int b3[3] = {700, 701, 702};
  if (rank != 3) memset(b3, 0, sizeof b3);
  MPI_Ibcast(b3, 3, MPI_INT, 3, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  expect(b3[0] == 700 && b3[2] == 702, "Ibcast", 0);

  /* 7. Iallgather in place. */
  int all[2 * SIZE];
  all[2 * rank] = 3 * rank;
  all[2 * rank + 1] = 3 * rank + 1;
  MPI_Iallgather(MPI_IN_PLACE, 0, MPI_INT, all, 2, MPI_INT, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  for (int q = 0; q < SIZE; q++) expect(all[2 * q] == 3 * q && all[2 * q + 1] == 3 * q + 1, "Iallgather in place", q);

  /* 8. Ialltoallv. */
  int sc[SIZE], sd[SIZE], rc[SIZE], rd[SIZE], out[12], in[12];
  for (int p = 0, at = 0, bt = 0; p < SIZE; p++) {
    sc[p] = (rank + p) % 3 + 1;
    sd[p] = at;
    for (int i = 0; i < sc[p]; i++) out[at + i] = 100 * rank + 10 * p + i;
    at += sc[p];
    rc[p] = (p + rank) % 3 + 1;
    rd[p] = bt;
    bt += rc[p];
  }
  MPI_Ialltoallv(out, sc, sd, MPI_INT, in, rc, rd, MPI_INT, w, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  for (int p = 0; p < SIZE; p++)
    for (int i = 0; i < rc[p]; i++) expect(in[rd[p] + i] == 100 * p + 10 * rank + i, "Ialltoallv from Java", p);

  /* 9. Neighbour all-to-all on the distributed graph r -> r + 1, r + 2. */
  MPI_Comm g;
  /* MPI_UNWEIGHTED is a marker, not an array; kept in a variable the compiler does not read through. */
  int *volatile unweighted = MPI_UNWEIGHTED;
  int sources[2] = {(rank + 3) % 4, (rank + 2) % 4}, dests[2] = {(rank + 1) % 4, (rank + 2) % 4};
  MPI_Dist_graph_create_adjacent(w, 2, sources, unweighted, 2, dests, unweighted, MPI_INFO_NULL, 0, &g);
  int nbs[2] = {1000 * rank, 1000 * rank + 1}, nbr[2];
  MPI_Ineighbor_alltoall(nbs, 1, MPI_INT, nbr, 1, MPI_INT, g, &r);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  expect(nbr[0] == 1000 * ((rank + 3) % 4) && nbr[1] == 1000 * ((rank + 2) % 4) + 1, "Ineighbor_alltoall", 0);
  MPI_Comm_free(&g);

  /* 10. The other end of Java's persistent requests: five receives, five sends. */
  int java = rank - 2;
  for (int k = 0; k < 5; k++) {
    int two[2], back[2] = {40 + k, rank};
    MPI_Sendrecv(back, 2, MPI_INT, java, 12, two, 2, MPI_INT, java, 11, w, &st);
    expect(two[0] == k && two[1] == 7 * java + k, "a persistent send from Java", k);
  }

  /* 11. Three messages of 2 r + k + 1 ints to Java rank 0, for its matched probes. */
  for (int k = 0; k < 3; k++) {
    int msg[16];
    int n = 2 * rank + k + 1;
    for (int i = 0; i < n; i++) msg[i] = 100 * rank + 10 * k + i;
    MPI_Send(msg, n, MPI_INT, 0, 13, w);
  }

  /* 12. The intercommunicator of the Java ranks and the C ranks. */
  MPI_Comm local, inter;
  MPI_Comm_split(w, 1, rank, &local);
  MPI_Intercomm_create(local, 0, w, 0, 14, &inter);
  int two[2] = {10 * rank, 10 * rank + 1}, javas[2];
  MPI_Allgather(two, 2, MPI_INT, javas, 1, MPI_INT, inter);
  expect(javas[0] == 0 && javas[1] == 1, "Allgather over the intercommunicator", 0);
  int b[2] = {88, 89};
  MPI_Bcast(rank == 2 ? b : NULL, 2, MPI_INT, rank == 2 ? MPI_ROOT : MPI_PROC_NULL, inter);
  int contribution = rank;
  MPI_Reduce(&contribution, NULL, 1, MPI_INT, MPI_SUM, 0, inter);
  MPI_Comm_free(&inter);
  MPI_Comm_free(&local);

  MPI_Finalize();
  printf("OK [C rank %d] xmpipeer\n", rank);
  return 0;
}
