/* The cost of a thread level in plain C MPI: ping-pong of 1 int between
 * ranks 0 and 1 (one-way latency: half a round trip) and Allreduce (sum) of
 * 1 int on every rank, with MPI started at the level given. One thread calls
 * MPI; the level alone differs. bench/threads/run.sh runs it beside the
 * binding's same loops (threadcost.ThreadCost).
 *
 *   threadcost_c single|multiple pingpong|allreduce ITERS REPS
 *
 * Rank 0 prints one line:
 *   threadcost <TAB> c <TAB> level <TAB> row <TAB> ranks <TAB> median us <TAB> min us <TAB> max us
 * over REPS rounds of ITERS operations, after a warm-up round. */
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int rank, size;

static double pingpong(int iters) {
  int v = 1;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    if (rank == 0) {
      MPI_Send(&v, 1, MPI_INT, 1, 0, MPI_COMM_WORLD);
      MPI_Recv(&v, 1, MPI_INT, 1, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    } else if (rank == 1) {
      MPI_Recv(&v, 1, MPI_INT, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      MPI_Send(&v, 1, MPI_INT, 0, 0, MPI_COMM_WORLD);
    }
  }
  double t = MPI_Wtime() - t0;
  MPI_Barrier(MPI_COMM_WORLD);
  return t / (2.0 * iters);
}

static double allreduce(int iters) {
  int in = rank, out = 0;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  double t = MPI_Wtime() - t0;
  MPI_Barrier(MPI_COMM_WORLD);
  if (out != size * (size - 1) / 2) {
    fprintf(stderr, "threadcost: wrong sum %d\n", out);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  return t / iters;
}

static int byValue(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: threadcost_c single|multiple pingpong|allreduce ITERS REPS\n");
    return 2;
  }
  int multiple = strcmp(argv[1], "multiple") == 0;
  int required = multiple ? MPI_THREAD_MULTIPLE : MPI_THREAD_SINGLE, provided = -1;
  MPI_Init_thread(&argc, &argv, required, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (provided != required) {
    fprintf(stderr, "threadcost: asked for level %d, got %d\n", required, provided);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  int ping = strcmp(argv[2], "pingpong") == 0;
  int iters = atoi(argv[3]), reps = atoi(argv[4]);
  if (iters < 1 || reps < 1 || reps > 99 || (ping && size < 2)) {
    fprintf(stderr, "threadcost: bad arguments\n");
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  double rounds[99];
  ping ? pingpong(iters / 10 + 1) : allreduce(iters / 10 + 1);
  for (int r = 0; r < reps; r++) rounds[r] = ping ? pingpong(iters) : allreduce(iters);
  qsort(rounds, reps, sizeof rounds[0], byValue);
  if (rank == 0) {
    printf("threadcost\tc\t%s\t%s\t%d\t%.3f\t%.3f\t%.3f\n", argv[1], argv[2], size, rounds[reps / 2] * 1e6,
           rounds[0] * 1e6, rounds[reps - 1] * 1e6);
  }
  MPI_Finalize();
  return 0;
}
