/* The C side of the mixed job of mpi.InPlaceTest: rank 1 of a world whose
 * rank 0 is the Java process. It takes and sends the same messages in the
 * same order as the Java side, and checks what arrives against the values
 * that Java sends (f) and sends its own (g). */
#include <mpi.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

enum { TAG = 40, JAVA = 0 };

/* This peer is rank 1 of the world, beside the Java rank 0. */
static const int rank = 1;

#define PEER_FAILURE "FAIL [C rank %d]: %s (item %d)\n"
#include "testpeer.h"

static int f(int i) { return 7 * i + 3; }
static int g(int i) { return 1000000 + i; }

/* n ints from Java with tag, checked to be f(0), f(1), ... */
static void receiveF(int n, int tag, const char *what) {
  int *x = malloc(sizeof(int) * (size_t)n);
  int count = 0;
  MPI_Status st;
  MPI_Recv(x, n, MPI_INT, JAVA, tag, MPI_COMM_WORLD, &st);
  MPI_Get_count(&st, MPI_INT, &count);
  expect(count == n, what, count);
  for (int i = 0; i < n; i++) expect(x[i] == f(i), what, i);
  free(x);
}

/* n ints g(0), g(1), ... to Java with tag on comm. */
static void sendG(int n, int tag, MPI_Comm comm) {
  int *x = malloc(sizeof(int) * (size_t)n);
  for (int i = 0; i < n; i++) x[i] = g(i);
  MPI_Send(x, n, MPI_INT, JAVA, tag, comm);
  free(x);
}

/* Sends out ints g(i) and receives in ints, checked to be f(i), at once. */
static void exchange(int out, int in, int tag, const char *what) {
  int *o = malloc(sizeof(int) * (size_t)out), *x = malloc(sizeof(int) * (size_t)in);
  for (int i = 0; i < out; i++) o[i] = g(i);
  MPI_Sendrecv(o, out, MPI_INT, JAVA, tag, x, in, MPI_INT, JAVA, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  for (int i = 0; i < in; i++) expect(x[i] == f(i), what, i);
  free(o);
  free(x);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);

  receiveF(2000, TAG, "Send from an array");
  sendG(1500, TAG + 1, MPI_COMM_WORLD);
  sendG(1000, TAG + 2, MPI_COMM_WORLD);
  exchange(1200, 1500, TAG + 3, "Sendrecv of two arrays");
  exchange(1500, 1500, TAG + 4, "Sendrecv within one array");
  exchange(2000, 2000, TAG + 5, "Sendrecv of overlapping spans: the elements as they were");
  exchange(1500, 1500, TAG + 6, "Sendrecv_replace");

  bool flags[2000];
  for (int i = 0; i < 2000; i++) flags[i] = i % 3 == 0;
  MPI_Send(flags, 2000, MPI_C_BOOL, JAVA, TAG + 7, MPI_COMM_WORLD);
  MPI_Recv(flags, 2000, MPI_C_BOOL, JAVA, TAG + 8, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  for (int i = 0; i < 2000; i++) expect(flags[i] == (i % 5 == 0), "Send of a boolean[]", i);

  receiveF(200, TAG + 9, "Send below the threshold");
  receiveF(2000, TAG + 10, "Send of a direct buffer");

  MPI_Comm er;
  MPI_Comm_dup(MPI_COMM_WORLD, &er);
  sendG(600, TAG + 11, er);
  sendG(600, TAG + 12, er);
  MPI_Comm_free(&er);

  receiveF(4096, TAG + 13, "Send of 16 KiB");
  receiveF(4095, TAG + 14, "Send of 16 KiB - 4");

  int n = 3 << 20;
  int *huge = malloc(sizeof(int) * (size_t)n);
  for (int k = 0; k < 2; k++) {
    MPI_Recv(huge, n, MPI_INT, JAVA, TAG + 15 + k, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    for (int i = 0; i < n; i++) {
      int sampled = i % 4096 == 0 || i == n - 1;
      expect(huge[i] == (sampled ? f(i) : 0), "Send of 12 MiB", i);
    }
  }
  receiveF(300, TAG + 17, "Send of 1200 bytes");
  MPI_Recv(huge, n, MPI_INT, JAVA, TAG + 18, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  receiveF(1, TAG + 19, "Send of 1 int");
  free(huge);

  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  return 0;
}
