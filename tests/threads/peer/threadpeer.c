/* The C side of the mixed job of the thread tests: the upper half of a world
 * whose lower half are Java ranks running mpi.CPeerThreadsTest, all at
 * MPI_THREAD_MULTIPLE. C rank w pairs with Java rank w - J (J Java ranks);
 * thread t of each process talks to thread t of its partner on communicator
 * t (a duplicate of the world made by every main thread in the same order)
 * and on tags of its own on the world, in the same order of messages as the
 * Java side, and checks what arrives; every few rounds the threads t of all
 * ranks reduce on communicator t.
 *
 *   threadpeer J THREADS ROUNDS
 */
#include <mpi.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#define MAX_THREADS 16

static int rank, size, javaRanks, threads, rounds;
static MPI_Comm comms[MAX_THREADS];
static long checks[MAX_THREADS];

/* In the AddressSanitizer build: Open MPI keeps memory to the end of the
 * process, so leak reports say nothing about this program. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_leaks=0"; }

static void expect(int ok, int t, int round, const char *what, int at) {
  if (!ok) {
    fprintf(stderr, "FAIL [C rank %d thread %d round %d]: %s (item %d)\n", rank, t, round, what, at);
    fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  checks[t]++;
}

/* The values both sides compute: element i of what Java rank j's thread t
 * sends in round r, and of what C rank c's thread t sends. */
static int javaValue(int j, int t, int r, int i) { return j * 100000 + t * 1000 + r * 10 + i; }
static double cValue(int c, int t, int r, int i) { return c * 1000 + t * 100 + r + i * 0.25; }
static int length(int t, int r) { return 5 + (t + r) % 11; }

static void *thread(void *arg) {
  int t = (int)(long)arg;
  int java = rank - javaRanks;
  MPI_Comm comm = comms[t];
  MPI_Status st;
  int count;
  for (int r = 0; r < rounds; r++) {
    int n = length(t, r);
    if (r % 2 == 0) {
      /* Java sends ints on communicator t; the reply is 3 v + t. */
      int in[16], out[16];
      MPI_Recv(in, 16, MPI_INT, java, r, comm, &st);
      MPI_Get_count(&st, MPI_INT, &count);
      expect(count == n, t, r, "count of Java's ints", count);
      for (int i = 0; i < n; i++) {
        expect(in[i] == javaValue(java, t, r, i), t, r, "Java's ints", i);
        out[i] = 3 * in[i] + t;
      }
      if (r % 4 == 2) {
        MPI_Request q;
        MPI_Isend(out, n, MPI_INT, java, r, comm, &q);
        MPI_Wait(&q, MPI_STATUS_IGNORE);
      } else {
        MPI_Send(out, n, MPI_INT, java, r, comm);
      }
    } else {
      /* C sends doubles on the world, on the thread's own tag; the reply is -v. */
      int tag = 1000 + 100 * t + r;
      double out[16], in[16];
      for (int i = 0; i < n; i++) out[i] = cValue(rank, t, r, i);
      MPI_Request reqs[2];
      MPI_Irecv(in, 16, MPI_DOUBLE, java, tag, MPI_COMM_WORLD, &reqs[0]);
      MPI_Isend(out, n, MPI_DOUBLE, java, tag, MPI_COMM_WORLD, &reqs[1]);
      MPI_Status sts[2];
      MPI_Waitall(2, reqs, sts);
      MPI_Get_count(&sts[0], MPI_DOUBLE, &count);
      expect(count == n, t, r, "count of Java's reply", count);
      for (int i = 0; i < n; i++) expect(in[i] == -out[i], t, r, "Java's reply", i);
    }
    if (r % 5 == 0) {
      int mine[3], sum[3];
      for (int i = 0; i < 3; i++) mine[i] = rank * 100 + t * 10 + i + r;
      MPI_Allreduce(mine, sum, 3, MPI_INT, MPI_SUM, comm);
      int ranks = size * (size - 1) / 2;
      for (int i = 0; i < 3; i++) expect(sum[i] == 100 * ranks + size * (t * 10 + i + r), t, r, "Allreduce", i);
    }
  }
  return NULL;
}

int main(int argc, char **argv) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (argc != 4) {
    fprintf(stderr, "usage: threadpeer JAVA_RANKS THREADS ROUNDS\n");
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  javaRanks = atoi(argv[1]);
  threads = atoi(argv[2]);
  rounds = atoi(argv[3]);
  if (provided != MPI_THREAD_MULTIPLE || threads < 1 || threads > MAX_THREADS || 2 * javaRanks != size) {
    fprintf(stderr, "FAIL [C rank %d]: provided %d, threads %d, %d Java ranks of %d\n", rank, provided, threads,
            javaRanks, size);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  for (int t = 0; t < threads; t++) MPI_Comm_dup(MPI_COMM_WORLD, &comms[t]);
  pthread_t ids[MAX_THREADS];
  for (int t = 0; t < threads; t++) {
    if (pthread_create(&ids[t], NULL, thread, (void *)(long)t) != 0) {
      fprintf(stderr, "FAIL [C rank %d]: pthread_create\n", rank);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
  }
  long total = 0;
  for (int t = 0; t < threads; t++) {
    pthread_join(ids[t], NULL);
    total += checks[t];
  }
  for (int t = 0; t < threads; t++) MPI_Comm_free(&comms[t]);
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  printf("OK [C rank %d] threadpeer: %d threads, %ld checks\n", rank, threads, total);
  return 0;
}
