/* JNI helper of the device benchmark: a plain MPI ping-pong run from inside
 * the Java ranks, so that the device and plain MPI are measured in the same
 * processes under the same conditions, plus a barrier and a C heap probe. */
#define _GNU_SOURCE
#include <jni.h>
#include <sched.h>
#include <malloc.h>
#include <mpi.h>

#include "devbench_CMpi.h"
#include "pingpong_core.h"

/* Areas of the ping-pong, kept for the life of the process. */
static pp_areas areas;

JNIEXPORT void JNICALL Java_devbench_CMpi_barrier(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  MPI_Barrier(MPI_COMM_WORLD);
}

JNIEXPORT jlong JNICALL Java_devbench_CMpi_pingPong(JNIEnv *env, jclass cls, jint peer, jboolean initiator,
                                                    jint tag, jint first, jint second, jint firstRoom,
                                                    jboolean nonblocking, jint iters) {
  (void)env;
  (void)cls;
  pp_shape shape = {first, second, firstRoom, nonblocking == JNI_TRUE};
  if (!pp_prepare(&areas, &shape)) return -1;
  return (jlong)pp_round(&areas, &shape, MPI_COMM_WORLD, peer, initiator == JNI_TRUE, tag, iters);
}

JNIEXPORT jlong JNICALL Java_devbench_CMpi_nativeHeapInUse(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  struct mallinfo2 mi = mallinfo2();
  return (jlong)(mi.uordblks + mi.hblkhd);
}

JNIEXPORT jboolean JNICALL Java_devbench_CMpi_pinThread(JNIEnv *env, jclass cls, jint cpu) {
  (void)env;
  (void)cls;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_devbench_CMpi_currentCpu(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
  return sched_getcpu();
}

JNIEXPORT jint JNICALL Java_devbench_CMpi_exchange(JNIEnv *env, jclass cls, jint value, jint peer) {
  (void)env;
  (void)cls;
  int got = -1;
  MPI_Sendrecv(&value, 1, MPI_INT, peer, 99, &got, 1, MPI_INT, peer, 99, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return got;
}

/* Costs of single JNI operations, in nanoseconds per call, measured on the
 * calling thread: the operations that the device's transfer natives make on
 * every frame. Each loop drops its local references as it goes. */
enum {
  COST_FIND_CLASS,      /* FindClass("tavrel/Status") */
  COST_NEW_STATUS,      /* NewObject of tavrel.Status (class cached) */
  COST_SET_INT_FIELD,   /* SetIntField on a Status */
  COST_GET_LONG_FIELD,  /* GetLongField (Buffer.buffId) */
  COST_UPCALL,          /* CallObjectMethod getObjectByteArray() + ExceptionCheck */
  COST_PIN_RELEASE,     /* GetByteArrayElements + ReleaseByteArrayElements(JNI_ABORT) of the array */
  COST_NEW_BYTE_ARRAY,  /* NewByteArray of the array's length */
  COST_REGION_COPY,     /* GetByteArrayRegion of the whole array into a C area */
  COST_GLOBAL_REF,      /* NewGlobalRef + DeleteGlobalRef */
  COST_COUNT
};

static long long per_call(long long t0, int iters) { return (pp_now_ns() - t0) * 1000 / iters; }

JNIEXPORT jlongArray JNICALL Java_devbench_CMpi_jniCosts(JNIEnv *env, jclass cls, jobject buffer, jbyteArray array,
                                                       jint iters) {
  (void)cls;
  long long picos[COST_COUNT];
  jclass statusClass = (*env)->FindClass(env, "tavrel/Status");
  if (statusClass == NULL) return NULL; /* NoClassDefFoundError pending */
  jclass bufferClass = (*env)->FindClass(env, "tavrel/Buffer");
  if (bufferClass == NULL) return NULL;
  jmethodID ctor = (*env)->GetMethodID(env, statusClass, "<init>", "()V");
  jfieldID source = (*env)->GetFieldID(env, statusClass, "source", "I");
  jfieldID buffId = (*env)->GetFieldID(env, bufferClass, "buffId", "J");
  jmethodID getBytes = (*env)->GetMethodID(env, bufferClass, "getObjectByteArray", "()[B");
  if (ctor == NULL || source == NULL || buffId == NULL || getBytes == NULL) return NULL;
  jobject status = (*env)->NewObject(env, statusClass, ctor);
  if (status == NULL) return NULL;
  jsize length = (*env)->GetArrayLength(env, array);
  char *area = (char *)malloc(length ? (size_t)length : 1);
  if (area == NULL) return NULL;
  volatile jlong sink = 0;
  long long t0;

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jclass c = (*env)->FindClass(env, "tavrel/Status");
    (*env)->DeleteLocalRef(env, c);
  }
  picos[COST_FIND_CLASS] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jobject o = (*env)->NewObject(env, statusClass, ctor);
    (*env)->DeleteLocalRef(env, o);
  }
  picos[COST_NEW_STATUS] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) (*env)->SetIntField(env, status, source, i);
  picos[COST_SET_INT_FIELD] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) sink += (*env)->GetLongField(env, buffer, buffId);
  picos[COST_GET_LONG_FIELD] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jobject a = (*env)->CallObjectMethod(env, buffer, getBytes);
    if ((*env)->ExceptionCheck(env)) {
      free(area);
      return NULL; /* getObjectByteArray threw: pending */
    }
    (*env)->DeleteLocalRef(env, a);
  }
  picos[COST_UPCALL] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jbyte *e = (*env)->GetByteArrayElements(env, array, NULL);
    if (e == NULL) {
      free(area);
      return NULL; /* OutOfMemoryError pending */
    }
    (*env)->ReleaseByteArrayElements(env, array, e, JNI_ABORT);
  }
  picos[COST_PIN_RELEASE] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jbyteArray a = (*env)->NewByteArray(env, length);
    if (a == NULL) {
      free(area);
      return NULL; /* OutOfMemoryError pending */
    }
    (*env)->DeleteLocalRef(env, a);
  }
  picos[COST_NEW_BYTE_ARRAY] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) (*env)->GetByteArrayRegion(env, array, 0, length, (jbyte *)area);
  picos[COST_REGION_COPY] = per_call(t0, iters);

  t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    jobject g = (*env)->NewGlobalRef(env, array);
    (*env)->DeleteGlobalRef(env, g);
  }
  picos[COST_GLOBAL_REF] = per_call(t0, iters);

  free(area);
  (void)sink;
  jlongArray result = (*env)->NewLongArray(env, COST_COUNT);
  if (result == NULL) return NULL; /* OutOfMemoryError pending */
  (*env)->SetLongArrayRegion(env, result, 0, COST_COUNT, (const jlong *)picos);
  return result;
}
