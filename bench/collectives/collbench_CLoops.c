/* JNI helper of the collectives benchmark: the same collectives as the Java
 * side, called from C on MPI_COMM_WORLD in the same processes, with buffers
 * that are allocated and touched once and then reused. Each loop returns its
 * time in seconds, between two barriers. */
#include <jni.h>
#include <mpi.h>
#include <stdlib.h>
#include <string.h>

#include "collbench_CLoops.h"

static int *sendBuf, *recvBuf;
static size_t capacity;

/* Room for n ints on each side, touched so no page fault falls in a loop. */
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

JNIEXPORT jdouble JNICALL Java_collbench_CLoops_allreduce(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  prepare((size_t)count);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Allreduce(sendBuf, recvBuf, count, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

JNIEXPORT jdouble JNICALL Java_collbench_CLoops_bcast(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  prepare((size_t)count);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Bcast(sendBuf, count, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

/* count ints to each process: buffers of count times the size. */
JNIEXPORT jdouble JNICALL Java_collbench_CLoops_alltoall(JNIEnv *env, jclass cls, jint count, jint iters) {
  (void)env;
  (void)cls;
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  prepare((size_t)count * size);
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) MPI_Alltoall(sendBuf, count, MPI_INT, recvBuf, count, MPI_INT, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
  return MPI_Wtime() - t0;
}

JNIEXPORT void JNICALL Java_collbench_CLoops_barrier(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  MPI_Barrier(MPI_COMM_WORLD);
}
