/* The C side of the mixed jobs of the error tests: ranks 2 and 3 of a world
 * whose ranks 0 and 1 are Java processes. Both sides make the same calls in
 * the same order; the C side hands what MPI told it to the Java side, which
 * compares. Modes:
 *
 *   errors   the errors that MPI returns under MPI_ERRORS_RETURN (see
 *            mpi.ReturningHandlerTest): one error class per case, in a table
 *            that both sides gather at the end;
 *   queries  the environment queries and MPI's empty status (see
 *            mpi.QueriesTest): one table of values. */
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int rank, size;

#include "testpeer.h"

static int errorClass(int rc) {
  int cls = MPI_SUCCESS;
  if (rc != MPI_SUCCESS) MPI_Error_class(rc, &cls);
  return cls;
}

/* ---- errors ---- */

enum { kCases = 7, kSlots = 25 };
static int classes[kSlots];

/* A correct exchange with partner on comm: the call after an error works. */
static void exchange(MPI_Comm comm, int partner, int tag) {
  int mine = 0, got = -1;
  MPI_Comm_rank(comm, &mine);
  mine += 1000;
  expect(MPI_Sendrecv(&mine, 1, MPI_INT, partner, tag, &got, 1, MPI_INT, partner, tag, comm, MPI_STATUS_IGNORE)
             == MPI_SUCCESS, "exchange after an error", tag);
  expect(got == 1000 + partner, "exchange after an error: value", got);
}

/* The cases on a communicator of every process (the world or a duplicate),
 * with the partner rank ^ 1, from slot base on. */
static void pairCases(MPI_Comm comm, int base) {
  int me;
  MPI_Comm_rank(comm, &me);
  int partner = me ^ 1;
  int six[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, two[2], five[5];
  MPI_Status st, sts[2];
  MPI_Request r[2];

  /* Recv of 2 ints, 6 sent. */
  MPI_Send(six, 6, MPI_INT, partner, 1, comm);
  classes[base] = errorClass(MPI_Recv(two, 2, MPI_INT, partner, 1, comm, &st));
  exchange(comm, partner, 11);

  /* Irecv and Wait. */
  MPI_Irecv(two, 2, MPI_INT, partner, 2, comm, &r[0]);
  MPI_Send(six, 6, MPI_INT, partner, 2, comm);
  classes[base + 1] = errorClass(MPI_Wait(&r[0], &st));
  exchange(comm, partner, 12);

  /* Waitall of a receive that fits and one that does not. */
  MPI_Irecv(five, 5, MPI_INT, partner, 3, comm, &r[0]);
  MPI_Irecv(two, 2, MPI_INT, partner, 4, comm, &r[1]);
  MPI_Send(six, 5, MPI_INT, partner, 3, comm);
  MPI_Send(six, 10, MPI_INT, partner, 4, comm);
  classes[base + 2] = errorClass(MPI_Waitall(2, r, sts));
  classes[base + 3] = errorClass(sts[0].MPI_ERROR);
  classes[base + 4] = errorClass(sts[1].MPI_ERROR);
  exchange(comm, partner, 13);

  /* Sendrecv of 10 ints into 2. */
  classes[base + 5] = errorClass(MPI_Sendrecv(six, 10, MPI_INT, partner, 5, two, 2, MPI_INT, partner, 5, comm, &st));
  exchange(comm, partner, 14);

  /* Gatherv whose root expects 1 int of each other process, which sends 3:
   * root 0 (a Java rank), then root 2 (a C rank); the root of this side's
   * round keeps its class. */
  int counts[8], displs[8], recv[32], cls[2];
  for (int round = 0; round < 2; round++) {
    int root = round == 0 ? 0 : 2;
    for (int i = 0; i < size; i++) {
      counts[i] = i == root ? 3 : 1;
      displs[i] = 3 * i;
    }
    cls[round] = errorClass(MPI_Gatherv(six, 3, MPI_INT, recv, counts, displs, MPI_INT, root, comm));
  }
  classes[base + 6] = cls[1];
  int one = 1, sum = 0;
  expect(MPI_Allreduce(&one, &sum, 1, MPI_INT, MPI_SUM, comm) == MPI_SUCCESS && sum == size,
         "a collective after a failed one", sum);
}

/* The same cases on MPI_COMM_SELF, from slot base on. */
static void selfCases(int base) {
  MPI_Comm self = MPI_COMM_SELF;
  int six[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, two[2], five[5], counts[1] = {1}, displs[1] = {0};
  MPI_Status st, sts[2];
  MPI_Request s[2], r[2];

  MPI_Isend(six, 6, MPI_INT, 0, 1, self, &s[0]);
  classes[base] = errorClass(MPI_Recv(two, 2, MPI_INT, 0, 1, self, &st));
  MPI_Wait(&s[0], MPI_STATUS_IGNORE);

  /* The send first: a receive posted before it on MPI_COMM_SELF takes a
   * longer message truncated, and Open MPI 4.1 reports no error. */
  MPI_Isend(six, 6, MPI_INT, 0, 2, self, &s[0]);
  MPI_Irecv(two, 2, MPI_INT, 0, 2, self, &r[0]);
  classes[base + 1] = errorClass(MPI_Wait(&r[0], &st));
  MPI_Wait(&s[0], MPI_STATUS_IGNORE);

  MPI_Isend(six, 5, MPI_INT, 0, 3, self, &s[0]);
  MPI_Isend(six, 10, MPI_INT, 0, 4, self, &s[1]);
  MPI_Irecv(five, 5, MPI_INT, 0, 3, self, &r[0]);
  MPI_Irecv(two, 2, MPI_INT, 0, 4, self, &r[1]);
  classes[base + 2] = errorClass(MPI_Waitall(2, r, sts));
  MPI_Waitall(2, s, MPI_STATUSES_IGNORE);
  classes[base + 3] = errorClass(sts[0].MPI_ERROR);
  classes[base + 4] = errorClass(sts[1].MPI_ERROR);

  classes[base + 5] = errorClass(MPI_Sendrecv(six, 10, MPI_INT, 0, 5, two, 2, MPI_INT, 0, 5, self, &st));
  classes[base + 6] = errorClass(MPI_Gatherv(six, 3, MPI_INT, five, counts, displs, MPI_INT, 0, self));

  int one = 7, got = 0;
  MPI_Sendrecv(&one, 1, MPI_INT, 0, 6, &got, 1, MPI_INT, 0, 6, self, MPI_STATUS_IGNORE);
  expect(got == 7, "self after its errors", got);
}

/* 1 MiB: more than Open MPI sends at once without an attached buffer, over
 * shared memory (4 KiB) or TCP (64 KiB). */
static char large[1 << 20];

static void errors(void) {
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_set_errhandler(MPI_COMM_SELF, MPI_ERRORS_RETURN);
  MPI_Comm report, dup, bdup, bself;
  MPI_Comm_dup(MPI_COMM_WORLD, &report);
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  MPI_Comm_dup(MPI_COMM_WORLD, &bdup);
  MPI_Comm_dup(MPI_COMM_SELF, &bself);

  pairCases(MPI_COMM_WORLD, 0);
  pairCases(dup, kCases);
  selfCases(2 * kCases);

  /* Bsend of 1 MiB with no buffer attached: fails at the sender; the other
   * way between the same pair still works. */
  int partner = rank ^ 1, x = 5;
  if (rank % 2 == 0) {
    classes[21] = errorClass(MPI_Bsend(large, sizeof large, MPI_BYTE, partner, 1, bdup));
    MPI_Recv(&x, 1, MPI_INT, partner, 2, bdup, MPI_STATUS_IGNORE);
    expect(x == 100 + partner, "the other way after a failed Bsend", x);
  } else {
    x = 100 + rank;
    MPI_Send(&x, 1, MPI_INT, partner, 2, bdup);
  }
  classes[22] = errorClass(MPI_Bsend(large, sizeof large, MPI_BYTE, 0, 1, bself));

  /* A rank outside the group, passed to MPI. */
  MPI_Group world, part;
  MPI_Comm_group(MPI_COMM_WORLD, &world);
  int outside[1] = {99};
  classes[23] = errorClass(MPI_Group_incl(world, 1, outside, &part));
  int first[1] = {0};
  expect(MPI_Group_incl(world, 1, first, &part) == MPI_SUCCESS, "Group_incl after a refused one", 0);
  MPI_Group_free(&part);
  MPI_Group_free(&world);

  /* Bsend on the world itself, last: that pair's later messages on the
   * world are lost. */
  if (rank % 2 == 0) {
    classes[24] = errorClass(MPI_Bsend(large, sizeof large, MPI_BYTE, partner, 3, MPI_COMM_WORLD));
    MPI_Recv(&x, 1, MPI_INT, partner, 4, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    expect(x == 200 + partner, "the other way after a failed Bsend on the world", x);
  } else {
    x = 200 + rank;
    MPI_Send(&x, 1, MPI_INT, partner, 4, MPI_COMM_WORLD);
  }

  int all[4 * kSlots];
  MPI_Allgather(classes, kSlots, MPI_INT, all, kSlots, MPI_INT, report);
  MPI_Barrier(report);
  MPI_Comm_free(&report);
  MPI_Comm_free(&dup);
}

/* ---- queries ---- */

enum { kValues = 40 };

static int attr(MPI_Comm comm, int keyval) {
  int *value = NULL, flag = 0;
  MPI_Comm_get_attr(comm, keyval, &value, &flag);
  return flag ? *value : MPI_UNDEFINED;
}

static void queries(void) {
  int v[kValues];
  memset(v, 0, sizeof v);
  MPI_Get_version(&v[0], &v[1]);
  char library[MPI_MAX_LIBRARY_VERSION_STRING];
  int length = 0;
  MPI_Get_library_version(library, &length);
  v[2] = (int)strlen(library);
  MPI_Comm dup;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  int keys[4] = {MPI_TAG_UB, MPI_HOST, MPI_IO, MPI_WTIME_IS_GLOBAL};
  for (int k = 0; k < 4; k++) {
    v[3 + k] = attr(MPI_COMM_WORLD, keys[k]);
    v[7 + k] = attr(dup, keys[k]);
    v[11 + k] = attr(MPI_COMM_SELF, keys[k]);
  }
  /* A grid of 2 x 2, periodic in dimension 1, and a graph: node i is joined
   * to i + 1 and, for node 0, to 2 as well. */
  int dims[2] = {2, 2}, periods[2] = {0, 1};
  MPI_Comm grid, graph, gridDup;
  MPI_Cart_create(MPI_COMM_WORLD, 2, dims, periods, 0, &grid);
  int index[4] = {2, 3, 4, 5}, edges[5] = {1, 2, 2, 3, 0};
  MPI_Graph_create(MPI_COMM_WORLD, 4, index, edges, 0, &graph);
  MPI_Comm_dup(grid, &gridDup);
  MPI_Topo_test(MPI_COMM_WORLD, &v[15]);
  MPI_Topo_test(grid, &v[16]);
  MPI_Topo_test(graph, &v[17]);
  MPI_Topo_test(gridDup, &v[18]);
  MPI_Cartdim_get(grid, &v[19]);
  MPI_Graphdims_get(graph, &v[20], &v[21]);
  for (int node = 0; node < 4; node++) MPI_Graph_neighbors_count(graph, node, &v[22 + node]);
  /* MPI's empty status: that of a null request. */
  MPI_Status st;
  MPI_Request none = MPI_REQUEST_NULL;
  MPI_Wait(&none, &st);
  v[26] = st.MPI_SOURCE;
  v[27] = st.MPI_TAG;
  MPI_Get_count(&st, MPI_INT, &v[28]);
  MPI_Get_elements(&st, MPI_BYTE, &v[29]);
  MPI_Test_cancelled(&st, &v[30]);
  int finalized = 1;
  MPI_Finalized(&finalized);
  v[31] = finalized;
  v[32] = MPI_CART;
  v[33] = MPI_GRAPH;
  v[34] = MPI_UNDEFINED;

  int all[4 * kValues];
  MPI_Allgather(v, kValues, MPI_INT, all, kValues, MPI_INT, MPI_COMM_WORLD);
  MPI_Comm_free(&gridDup);
  MPI_Comm_free(&graph);
  MPI_Comm_free(&grid);
  MPI_Comm_free(&dup);

  /* The null handles where MPI accepts them. An intercommunicator between
   * the Java side and this one: the peer is MPI_COMM_NULL off the leaders. */
  MPI_Comm side, inter;
  MPI_Comm_split(MPI_COMM_WORLD, 1, rank, &side);
  MPI_Intercomm_create(side, 0, rank == 2 ? MPI_COMM_WORLD : MPI_COMM_NULL, 0, 77, &inter);
  int remote = 0;
  MPI_Comm_remote_size(inter, &remote);
  expect(remote == 2, "the remote group: the Java side", remote);
  MPI_Comm_free(&inter);
  MPI_Comm_free(&side);
  /* Gather to Java rank 0 and scatter from this rank 2, with
   * MPI_DATATYPE_NULL where MPI ignores the datatype (off the root). */
  int mine = 10 * rank, got = -1, from[4] = {100, 101, 102, 103};
  MPI_Gather(&mine, 1, MPI_INT, NULL, 1, MPI_DATATYPE_NULL, 0, MPI_COMM_WORLD);
  MPI_Scatter(from, 1, MPI_INT, &got, 1, MPI_INT, 2, MPI_COMM_WORLD);
  expect(got == 100 + rank, "scatter from this root", got);
  MPI_Scatter(NULL, 1, MPI_DATATYPE_NULL, &got, 1, MPI_INT, 0, MPI_COMM_WORLD);
  expect(got == 200 + rank, "scatter from a Java root", got);
  MPI_Barrier(MPI_COMM_WORLD);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  expect(size == 4 && rank >= 2, "a world of two Java ranks and two C ranks", size);
  if (argc > 1 && strcmp(argv[1], "errors") == 0) {
    errors();
  } else if (argc > 1 && strcmp(argv[1], "queries") == 0) {
    queries();
  } else {
    expect(0, "mode: errors or queries", argc);
  }
  MPI_Finalize();
  return 0;
}
