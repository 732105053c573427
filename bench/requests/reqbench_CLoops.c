/* C side of the requests benchmark: the same Waitall loops as the Java side,
 * in plain C MPI on MPI_COMM_WORLD, called through JNI inside the Java ranks
 * (MPI is started there by the binding); the resident set of the process;
 * and the records of non-blocking operations that libmpibind holds, read
 * through its hook of the tests when the library has one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <jni.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reqbench_CLoops.h"

enum { TAG = 11 };

static int rank(void) {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

/* n requests of 1 int each, then MPI_Waitall, in one of two patterns:
 * between ranks 0 and 1 (self 0), where rank 1 posts n receives first and,
 * after a barrier, rank 0 posts n sends, so that every message finds its
 * receive posted; or each rank to itself (self 1): n receives from itself,
 * then n sends to itself, then a Waitall of the sends and one of the
 * receives, which have all completed by then. Seconds on this rank: out[0]
 * the posts, out[1] the Waitall of its sends, out[2] that of its receives. */
static void waitall(int n, int self, double *out) {
  int me = rank();
  int peer = self ? me : 1 - me;
  int *recv = malloc(sizeof(int) * (size_t)n), *send = malloc(sizeof(int) * (size_t)n);
  MPI_Request *rr = malloc(sizeof(MPI_Request) * (size_t)n), *sr = malloc(sizeof(MPI_Request) * (size_t)n);
  MPI_Status *st = malloc(sizeof(MPI_Status) * (size_t)n);
  for (int i = 0; i < n; i++) send[i] = i;
  out[0] = out[1] = out[2] = 0;
  int receives = self || me == 1, sends = self || me == 0;
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  if (receives && me <= 1) {
    for (int i = 0; i < n; i++) MPI_Irecv(recv + i, 1, MPI_INT, peer, TAG, MPI_COMM_WORLD, &rr[i]);
  }
  double posts = MPI_Wtime() - t0;
  if (!self) MPI_Barrier(MPI_COMM_WORLD);
  t0 = MPI_Wtime();
  if (sends && me <= 1) {
    for (int i = 0; i < n; i++) MPI_Isend(send + i, 1, MPI_INT, peer, TAG, MPI_COMM_WORLD, &sr[i]);
  }
  double t1 = MPI_Wtime();
  if (sends && me <= 1) MPI_Waitall(n, sr, st);
  double t2 = MPI_Wtime();
  if (receives && me <= 1) MPI_Waitall(n, rr, st);
  double t3 = MPI_Wtime();
  out[0] = posts + (t1 - t0);
  out[1] = t2 - t1;
  out[2] = t3 - t2;
  MPI_Barrier(MPI_COMM_WORLD);
  free(st);
  free(sr);
  free(rr);
  free(send);
  free(recv);
}

JNIEXPORT jdoubleArray JNICALL Java_reqbench_CLoops_waitall(JNIEnv *env, jclass cls, jint n, jboolean self) {
  (void)cls;
  double t[3];
  waitall(n, self, t);
  jdoubleArray out = (*env)->NewDoubleArray(env, 3);
  if (out != NULL) (*env)->SetDoubleArrayRegion(env, out, 0, 3, t);
  return out;
}

JNIEXPORT void JNICALL Java_reqbench_CLoops_barrier(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  MPI_Barrier(MPI_COMM_WORLD);
}

/* Resident set of the process in kB (VmRSS), -1 when unknown. */
JNIEXPORT jlong JNICALL Java_reqbench_CLoops_rssKb(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  FILE *f = fopen("/proc/self/status", "r");
  if (f == NULL) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, "VmRSS:", 6) == 0) {
      kb = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(f);
  return kb;
}

/* A function of libmpibind's hooks of the tests, or NULL when it has none. */
static void *hook(const char *name) {
  void *f = dlsym(RTLD_DEFAULT, name);
  if (f == NULL) {
    void *lib = dlopen("libmpibind.so", RTLD_LAZY | RTLD_NOLOAD);
    if (lib != NULL) f = dlsym(lib, name);
  }
  return f;
}

/* Starts libmpibind's count of records, where it has to be started, as this
 * library loads (before the benchmark posts anything). */
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *reserved) {
  (void)vm;
  (void)reserved;
  void (*start)(void) = (void (*)(void))hook("mpibind_test_count_records");
  if (start != NULL) start();
  return JNI_VERSION_1_8;
}

/* The records alive in libmpibind (its hook of the tests), -1 when the
 * library has no such hook. */
JNIEXPORT jint JNICALL Java_reqbench_CLoops_recordsAlive(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  int (*alive)(void) = (int (*)(void))hook("mpibind_test_records_alive");
  return alive != NULL ? alive() : -1;
}
