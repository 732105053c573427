/* C loops of the point-to-point benchmark: the same loops as the Java side,
 * written in plain C on MPI_COMM_WORLD. The Java ranks call them through JNI
 * (MPI is already started there by the binding) and the mpi4py ranks through
 * ctypes (the p2pbench_* functions; MPI started by mpi4py), so each job
 * measures plain MPI in its own processes too. Buffers are malloc'd, touched
 * once and reused. Each loop returns its time in seconds, between two
 * barriers. */
#define _GNU_SOURCE
#include <jni.h>
#include <malloc.h>
#include <sched.h>
#include <mpi.h>
#include <stdlib.h>
#include <string.h>

#include "p2pbench_CLoops.h"

enum { TAG = 7 };

static int *sendBuf, *recvBuf;
static size_t capacity;

/* Room for n ints on each side, touched so that no page fault falls into a loop. */
static void prepare(size_t n) {
  if (n <= capacity) return;
  free(sendBuf);
  free(recvBuf);
  sendBuf = malloc(n * sizeof(int));
  recvBuf = malloc(n * sizeof(int));
  for (size_t i = 0; i < n; i++) sendBuf[i] = (int)i;
  memset(recvBuf, 0, n * sizeof(int));
  capacity = n;
}

static int rank(void) {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

/* iters round trips of count ints between ranks 0 and 1: rank 0 sends and
 * then receives, rank 1 receives and sends back; other ranks wait. One
 * buffer on each side, as in the Java loops. */
double p2pbench_ping_pong(int count, int iters) {
  prepare((size_t)count);
  int me = rank();
  MPI_Status st;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  if (me == 0) {
    for (int i = 0; i < iters; i++) {
      MPI_Send(sendBuf, count, MPI_INT, 1, TAG, MPI_COMM_WORLD);
      MPI_Recv(sendBuf, count, MPI_INT, 1, TAG, MPI_COMM_WORLD, &st);
    }
  } else if (me == 1) {
    for (int i = 0; i < iters; i++) {
      MPI_Recv(sendBuf, count, MPI_INT, 0, TAG, MPI_COMM_WORLD, &st);
      MPI_Send(sendBuf, count, MPI_INT, 0, TAG, MPI_COMM_WORLD);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* iters exchanges of count ints between ranks 0 and 1, both directions at
 * once: each posts MPI_Irecv from the other, then MPI_Isend to it, then
 * MPI_Waitall of the two. */
double p2pbench_exchange(int count, int iters) {
  prepare((size_t)count);
  int me = rank();
  int peer = 1 - me;
  MPI_Request rq[2];
  MPI_Status st[2];
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  if (me <= 1) {
    for (int i = 0; i < iters; i++) {
      MPI_Irecv(recvBuf, count, MPI_INT, peer, TAG, MPI_COMM_WORLD, &rq[0]);
      MPI_Isend(sendBuf, count, MPI_INT, peer, TAG, MPI_COMM_WORLD, &rq[1]);
      MPI_Waitall(2, rq, st);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* iters round trips of count ints between ranks 0 and 1 through a pair of
 * persistent requests on each side (MPI_Send_init, MPI_Recv_init), started
 * and waited for one at a time in the order of the ping-pong above. */
double p2pbench_persistent(int count, int iters) {
  prepare((size_t)count);
  int me = rank();
  int peer = 1 - me;
  MPI_Request send = MPI_REQUEST_NULL, recv = MPI_REQUEST_NULL;
  if (me <= 1) {
    MPI_Send_init(sendBuf, count, MPI_INT, peer, TAG, MPI_COMM_WORLD, &send);
    MPI_Recv_init(sendBuf, count, MPI_INT, peer, TAG, MPI_COMM_WORLD, &recv);
  }
  MPI_Status st;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  if (me == 0) {
    for (int i = 0; i < iters; i++) {
      MPI_Start(&send);
      MPI_Wait(&send, &st);
      MPI_Start(&recv);
      MPI_Wait(&recv, &st);
    }
  } else if (me == 1) {
    for (int i = 0; i < iters; i++) {
      MPI_Start(&recv);
      MPI_Wait(&recv, &st);
      MPI_Start(&send);
      MPI_Wait(&send, &st);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  double t = MPI_Wtime() - t0;
  if (me <= 1) {
    MPI_Request_free(&send);
    MPI_Request_free(&recv);
  }
  return t;
}

/* iters calls of MPI_Iallreduce (SUM) of count ints, each followed by MPI_Wait. */
double p2pbench_iallreduce(int count, int iters) {
  prepare((size_t)count);
  MPI_Request r;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    MPI_Iallreduce(sendBuf, recvBuf, count, MPI_INT, MPI_SUM, MPI_COMM_WORLD, &r);
    MPI_Wait(&r, MPI_STATUS_IGNORE);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

double p2pbench_allreduce(int count, int iters) {
  prepare((size_t)count);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Allreduce(sendBuf, recvBuf, count, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

double p2pbench_bcast(int count, int iters) {
  prepare((size_t)count);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Bcast(sendBuf, count, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* per ints to each process: buffers of per times the group's size. */
double p2pbench_alltoall(int per, int iters) {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)per * size);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Alltoall(sendBuf, per, MPI_INT, recvBuf, per, MPI_INT, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* count ints from each process to rank 0 (the object rows' yardstick). */
double p2pbench_gather(int count, int iters) {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)count * size);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Gather(sendBuf, count, MPI_INT, recvBuf, count, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* iters steps of a ring of count doubles on every rank: each sends its
 * block to the next rank and receives the previous rank's block at once
 * (MPI_Sendrecv), into its other buffer, and the two buffers swap. */
double p2pbench_ring(int count, int iters) {
  int me = rank(), size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)count * 2);  /* a double is two ints */
  double *a = (double *)sendBuf, *b = (double *)recvBuf;
  int next = (me + 1) % size, prev = (me + size - 1) % size;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    MPI_Sendrecv(a, count, MPI_DOUBLE, next, TAG, b, count, MPI_DOUBLE, prev, TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
    double *t = a;
    a = b;
    b = t;
  }
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* count ints from each process: buffers of count and count times the size. */
double p2pbench_allgather(int count, int iters) {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)count * size);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Allgather(sendBuf, count, MPI_INT, recvBuf, count, MPI_INT, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* per ints to each process, as MPI_Alltoallv with every count per and the
 * blocks one after the other. */
double p2pbench_alltoallv(int per, int iters) {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)per * size);
  int *counts = malloc(sizeof(int) * (size_t)size), *displs = malloc(sizeof(int) * (size_t)size);
  for (int k = 0; k < size; k++) {
    counts[k] = per;
    displs[k] = k * per;
  }
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    MPI_Alltoallv(sendBuf, counts, displs, MPI_INT, recvBuf, counts, displs, MPI_INT, MPI_COMM_WORLD);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  double t = MPI_Wtime() - t0;
  free(counts);
  free(displs);
  return t;
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_pingPong(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_ping_pong(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_exchange(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_exchange(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_persistent(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_persistent(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_iallreduce(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_iallreduce(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_allreduce(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_allreduce(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_bcast(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_bcast(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_alltoall(JNIEnv *env, jclass cls, jint per, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_alltoall(per, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_gather(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_gather(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_ring(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_ring(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_allgather(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_allgather(count, iters);
}

JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_alltoallv(JNIEnv *env, jclass cls, jint per, jint iters) {
  (void)env;
  (void)cls;
  return p2pbench_alltoallv(per, iters);
}

/* The largest of the ranks' values of x (MPI_Allreduce, MAX). */
JNIEXPORT jdouble JNICALL Java_p2pbench_CLoops_maxOver(JNIEnv *env, jclass cls, jdouble x) {
  (void)env;
  (void)cls;
  double m = x;
  MPI_Allreduce(&x, &m, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return m;
}

/* Rank 1's C side of one point-to-point call of rank 0 (FirstCall): 0
 * receives 1 int from rank 0, 1 sends 1 int to it, 2 does both at once
 * (MPI_Sendrecv), 3 nothing. */
JNIEXPORT void JNICALL Java_p2pbench_CLoops_partner(JNIEnv *env, jclass cls, jint what, jint tag) {
  (void)env;
  (void)cls;
  int x[2] = {0, 0};
  switch (what) {
    case 0: MPI_Recv(x, 1, MPI_INT, 0, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE); break;
    case 1: MPI_Send(x, 1, MPI_INT, 0, tag, MPI_COMM_WORLD); break;
    case 2:
      MPI_Sendrecv(x, 1, MPI_INT, 0, tag, x + 1, 1, MPI_INT, 0, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      break;
    default: break;
  }
}

JNIEXPORT void JNICALL Java_p2pbench_CLoops_barrier(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  MPI_Barrier(MPI_COMM_WORLD);
}

JNIEXPORT jlong JNICALL Java_p2pbench_CLoops_nativeHeapInUse(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  struct mallinfo2 mi = mallinfo2();
  return (jlong)(mi.uordblks + mi.hblkhd);
}

/* Binds the calling thread (the Java thread that calls MPI) to one CPU. */
JNIEXPORT jboolean JNICALL Java_p2pbench_CLoops_pinThread(JNIEnv *env, jclass cls, jint cpu) {
  (void)env;
  (void)cls;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? JNI_TRUE : JNI_FALSE;
}
