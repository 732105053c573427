/* The C side of the first-call benchmark (p2pbench.FirstCall): the same
 * calls in the same order in plain C MPI, in a fresh job on 2 ranks, each
 * timed the first time and the time after, in microseconds. A
 * point-to-point call is timed on rank 0, its partner on rank 1; a
 * collective is timed on every rank, and the larger time counts. Rank 0
 * prints "FIRST<TAB>c<TAB>call<TAB>first us<TAB>second us" per call. */
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>

enum { TAG = 5 };
/* What rank 1 does to match one call of rank 0; the table partners holds one of these per entry of
   p2pNames. */
enum { RECEIVE, SEND, SENDRECV, NOTHING };

static int me, size;
/* 64 ints leave room for one int per rank at the limit of 16 ranks; c also keeps results apart
   from b where b is the send side. */
static int a[4], b[64], c[64];
static int counts[16], displs[16];
/* Shared by the non-blocking and persistent cases, so each of them completes its request before it
   returns. */
static MPI_Request req;

/* Runs on rank 1 only, with rank 0 as the fixed peer. */
static void partner(int what) {
  int x[4] = {0};
  switch (what) {
    case RECEIVE: MPI_Recv(x, 1, MPI_INT, 0, TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE); break;
    case SEND: MPI_Send(x, 1, MPI_INT, 0, TAG, MPI_COMM_WORLD); break;
    case SENDRECV:
      /* Sends x[0] and receives into x[1], since the two buffers of MPI_Sendrecv must not overlap. */
      MPI_Sendrecv(x, 1, MPI_INT, 0, TAG, x + 1, 1, MPI_INT, 0, TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      break;
    default: break;
  }
}

static void print(const char *name, const double t[2]) {
  if (me == 0) printf("FIRST\tc\t%s\t%.1f\t%.1f\n", name, t[0], t[1]);
}

/* The point-to-point calls, by their names in FirstCall. */
static void p2pCall(int k) {
  MPI_Status st;
  int flag = 0;
  switch (k) {
    case 0: MPI_Send(a, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD); break;
    case 1: MPI_Recv(b, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &st); break;
    /* A synchronous send completes only once the matching receive has started, so this time
       includes waiting for rank 1 to get there. */
    case 2: MPI_Ssend(a, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD); break;
    case 3: MPI_Sendrecv(a, 1, MPI_INT, 1, TAG, b, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &st); break;
    case 4: MPI_Sendrecv_replace(c, 1, MPI_INT, 1, TAG, 1, TAG, MPI_COMM_WORLD, &st); break;
    case 5:
      MPI_Isend(a, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &req);
      MPI_Wait(&req, &st);
      break;
    case 6:
      MPI_Irecv(b, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &req);
      MPI_Wait(&req, &st);
      break;
    case 7:
      MPI_Irecv(b, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &req);
      MPI_Waitall(1, &req, &st);
      break;
    case 8:
      MPI_Isend(a, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &req);
      while (!flag) MPI_Test(&req, &flag, &st);
      break;
    case 9:
      /* The probe leaves the message queued; the receive then takes it, so none is left to match a
         later call. */
      MPI_Probe(1, TAG, MPI_COMM_WORLD, &st);
      MPI_Recv(b, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &st);
      break;
    /* Nobody sends with TAG + 1 = 6, so this times a probe that finds nothing, and rank 1 needs no
       action. */
    case 10: MPI_Iprobe(1, TAG + 1, MPI_COMM_WORLD, &flag, &st); break;
    case 11:
      /* MPI_Wait only makes a persistent request inactive, so it must be freed; both timings
         therefore include setup and release. */
      MPI_Send_init(a, 1, MPI_INT, 1, TAG, MPI_COMM_WORLD, &req);
      MPI_Start(&req);
      MPI_Wait(&req, &st);
      MPI_Request_free(&req);
      break;
    default: {
      MPI_Message m;
      MPI_Mprobe(1, TAG, MPI_COMM_WORLD, &m, &st);
      MPI_Mrecv(b, 1, MPI_INT, &m, &st);
      break;
    }
  }
}

/* The position here is the k of p2pCall and the index into partners: keep all three in step, or
   rank 0 may wait for a message that never comes. */
static const char *p2pNames[] = {"Send", "Recv", "Ssend", "Sendrecv", "Sendrecv_replace", "Isend+Wait",
                                 "Irecv+Wait", "Irecv+Waitall", "Isend+Test", "Probe+Recv", "Iprobe",
                                 "Send_init+Start+Wait+Free", "Mprobe+Mrecv"};
static const int partners[] = {RECEIVE, SEND, RECEIVE, SENDRECV, SENDRECV, RECEIVE, SEND, SEND, RECEIVE, SEND,
                               NOTHING, RECEIVE, SEND};

static void collectiveCall(int k) {
  switch (k) {
    case 0: MPI_Barrier(MPI_COMM_WORLD); break;
    /* Overwrites a[0] everywhere with rank 0's value 1, so on 4 ranks the Reduce that follows
       gives 4, not 1 + 2 + 3 + 4 = 10. */
    case 1: MPI_Bcast(a, 1, MPI_INT, 0, MPI_COMM_WORLD); break;
    case 2: MPI_Reduce(a, b, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD); break;
    case 3: MPI_Allreduce(a, b, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD); break;
    case 4: MPI_Gather(a, 1, MPI_INT, b, 1, MPI_INT, 0, MPI_COMM_WORLD); break;
    case 5: MPI_Scatter(b, 1, MPI_INT, a, 1, MPI_INT, 0, MPI_COMM_WORLD); break;
    case 6: MPI_Allgather(a, 1, MPI_INT, b, 1, MPI_INT, MPI_COMM_WORLD); break;
    case 7: MPI_Alltoall(b, 1, MPI_INT, c, 1, MPI_INT, MPI_COMM_WORLD); break;
    case 8: MPI_Gatherv(a, 1, MPI_INT, b, counts, displs, MPI_INT, 0, MPI_COMM_WORLD); break;
    case 9: MPI_Scatterv(b, counts, displs, MPI_INT, a, 1, MPI_INT, 0, MPI_COMM_WORLD); break;
    case 10: MPI_Allgatherv(a, 1, MPI_INT, b, counts, displs, MPI_INT, MPI_COMM_WORLD); break;
    case 11: MPI_Alltoallv(b, counts, displs, MPI_INT, c, counts, displs, MPI_INT, MPI_COMM_WORLD); break;
    /* The counts add up to size, so b supplies size ints and each rank gets one summed int in
       c[0]. */
    case 12: MPI_Reduce_scatter(b, c, counts, MPI_INT, MPI_SUM, MPI_COMM_WORLD); break;
    default: MPI_Scan(a, b, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD); break;
  }
}

/* The Java side's rows "... direct" (the same call on direct buffers, made
 * after the one on arrays) compare with C's row of the call. */
static const char *collectiveNames[] = {"Barrier", "Bcast", "Reduce", "Allreduce", "Gather", "Scatter",
                                        "Allgather", "Alltoall", "Gatherv", "Scatterv", "Allgatherv",
                                        "Alltoallv", "Reduce_scatter", "Scan"};

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  /* counts and displs have 16 entries, so this check must come before the loop that fills them. */
  if (size > 16) {
    if (me == 0) fprintf(stderr, "p2pbench_first: at most 16 ranks\n");
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  a[0] = me + 1;
  /* One int per rank, packed in rank order: 3 ranks give counts 1, 1, 1 and displs 0, 1, 2. */
  for (int k = 0; k < size; k++) {
    counts[k] = 1;
    displs[k] = k;
  }
  for (int k = 0; k < (int)(sizeof p2pNames / sizeof p2pNames[0]); k++) {
    double t[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
      /* Lines up the ranks before each timing; ranks above 1 do nothing else in this loop. */
      MPI_Barrier(MPI_COMM_WORLD);
      if (me == 0) {
        double t0 = MPI_Wtime();
        p2pCall(k);
        t[i] = (MPI_Wtime() - t0) * 1e6;
      } else if (me == 1) {
        partner(partners[k]);
      }
    }
    print(p2pNames[k], t);
  }
  for (int k = 0; k < (int)(sizeof collectiveNames / sizeof collectiveNames[0]); k++) {
    double t[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
      MPI_Barrier(MPI_COMM_WORLD);
      double t0 = MPI_Wtime();
      collectiveCall(k);
      double mine = (MPI_Wtime() - t0) * 1e6;
      /* Outside the timed span: the slowest rank counts, so 3.0 and 4.5 us are recorded as 4.5. */
      MPI_Allreduce(&mine, &t[i], 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    }
    print(collectiveNames[k], t);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  return 0;
}
