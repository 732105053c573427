/* The C side of the profile of a call of 1 int (mpi.CallProfile): the JNI
 * functions that the binding's natives call, timed in C loops; what the
 * clearFreeList up-call of the older natives does, and its parts; and the
 * MPI calls that the profile makes through the binding, from C. */
#include <jni.h>
#include <mpi.h>

#include "mpi_CallProfile.h"

JNIEXPORT void JNICALL Java_mpi_CallProfile_nop(JNIEnv *env, jclass cls) {
  (void)env;
  (void)cls;
}

/* As clearFreeList does it at every call: both look-ups, then the call. */
JNIEXPORT void JNICALL Java_mpi_CallProfile_upcallAsOlderNatives(JNIEnv *env, jclass cls) {
  (void)cls;
  jclass mpi = (*env)->FindClass(env, "mpi/MPI");
  if (mpi == NULL) return;
  jmethodID clear = (*env)->GetStaticMethodID(env, mpi, "clearFreeList", "()V");
  if (clear != NULL) (*env)->CallStaticVoidMethod(env, mpi, clear);
  (*env)->DeleteLocalRef(env, mpi);
}

JNIEXPORT void JNICALL Java_mpi_CallProfile_upcallLookupsOnly(JNIEnv *env, jclass cls) {
  (void)cls;
  jclass mpi = (*env)->FindClass(env, "mpi/MPI");
  if (mpi == NULL) return;
  (*env)->GetStaticMethodID(env, mpi, "clearFreeList", "()V");
  (*env)->DeleteLocalRef(env, mpi);
}

static jclass cachedClass;
static jmethodID cachedMethod;

JNIEXPORT void JNICALL Java_mpi_CallProfile_upcallCached(JNIEnv *env, jclass cls) {
  (void)cls;
  if (cachedClass == NULL) {
    jclass mpi = (*env)->FindClass(env, "mpi/MPI");
    if (mpi == NULL) return;
    cachedMethod = (*env)->GetStaticMethodID(env, mpi, "clearFreeList", "()V");
    cachedClass = (*env)->NewGlobalRef(env, mpi);
    (*env)->DeleteLocalRef(env, mpi);
    if (cachedMethod == NULL || cachedClass == NULL) return;
  }
  (*env)->CallStaticVoidMethod(env, cachedClass, cachedMethod);
}

/* Seconds for iters calls of one JNI function: 0 GetLongField of comm's
 * handle, 1 IsInstanceOf(array, java.nio.Buffer), 2 GetArrayLength, 3
 * GetPrimitiveArrayCritical and its release, 4 GetDirectBufferAddress (of a
 * direct buffer passed as array), 5 five SetIntField on status's source, 6
 * ExceptionCheck, 7 GetIntArrayElements and its release (JNI_ABORT). */
JNIEXPORT jdouble JNICALL Java_mpi_CallProfile_jniPiece(JNIEnv *env, jclass cls, jint which, jobject comm,
                                                        jobject array, jobject status, jint iters) {
  (void)cls;
  jclass commClass = (*env)->GetObjectClass(env, comm);
  jfieldID handle = (*env)->GetFieldID(env, commClass, "handle", "J");
  jclass buffer = (*env)->FindClass(env, "java/nio/Buffer");
  jclass statusClass = (*env)->GetObjectClass(env, status);
  jfieldID source = (*env)->GetFieldID(env, statusClass, "source", "I");
  if (handle == NULL || buffer == NULL || source == NULL) return 0;
  volatile long long sink = 0;
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    switch (which) {
      case 0: sink += (*env)->GetLongField(env, comm, handle); break;
      case 1: sink += (*env)->IsInstanceOf(env, array, buffer); break;
      case 2: sink += (*env)->GetArrayLength(env, (jarray)array); break;
      case 3: {
        void *p = (*env)->GetPrimitiveArrayCritical(env, (jarray)array, NULL);
        if (p != NULL) (*env)->ReleasePrimitiveArrayCritical(env, (jarray)array, p, JNI_ABORT);
        break;
      }
      case 4: sink += (long long)(*env)->GetDirectBufferAddress(env, array); break;
      case 5:
        for (int k = 0; k < 5; k++) (*env)->SetIntField(env, status, source, k);
        break;
      case 7: {
        jint *p = (*env)->GetIntArrayElements(env, (jintArray)array, NULL);
        if (p != NULL) (*env)->ReleaseIntArrayElements(env, (jintArray)array, p, JNI_ABORT);
        break;
      }
      default: sink += (*env)->ExceptionCheck(env); break;
    }
  }
  double t = MPI_Wtime() - t0;
  (*env)->DeleteLocalRef(env, commClass);
  (*env)->DeleteLocalRef(env, buffer);
  (*env)->DeleteLocalRef(env, statusClass);
  return t;
}

/* Seconds for iters calls from C: 0 MPI_Send of 1 int to MPI_PROC_NULL, 1
 * MPI_Recv from it, 2 MPI_Isend to it and MPI_Wait, 3 MPI_Comm_size, 4
 * MPI_Allreduce of 1 int on MPI_COMM_SELF, 5 MPI_Bcast on it, 6
 * MPI_Alltoall on it, 7 MPI_Allgather on it, 8 MPI_Alltoallv on it. */
JNIEXPORT jdouble JNICALL Java_mpi_CallProfile_cLoop(JNIEnv *env, jclass cls, jint which, jint iters) {
  (void)env;
  (void)cls;
  int a = 1, b = 0, size = 0, one = 1, zero = 0;
  MPI_Status st;
  MPI_Request rq;
  double t0 = MPI_Wtime();
  for (int i = 0; i < iters; i++) {
    switch (which) {
      case 0: MPI_Send(&a, 1, MPI_INT, MPI_PROC_NULL, 7, MPI_COMM_WORLD); break;
      case 1: MPI_Recv(&b, 1, MPI_INT, MPI_PROC_NULL, 7, MPI_COMM_WORLD, &st); break;
      case 2:
        MPI_Isend(&a, 1, MPI_INT, MPI_PROC_NULL, 7, MPI_COMM_WORLD, &rq);
        MPI_Wait(&rq, &st);
        break;
      case 3: MPI_Comm_size(MPI_COMM_WORLD, &size); break;
      case 4: MPI_Allreduce(&a, &b, 1, MPI_INT, MPI_SUM, MPI_COMM_SELF); break;
      case 5: MPI_Bcast(&a, 1, MPI_INT, 0, MPI_COMM_SELF); break;
      case 6: MPI_Alltoall(&a, 1, MPI_INT, &b, 1, MPI_INT, MPI_COMM_SELF); break;
      case 7: MPI_Allgather(&a, 1, MPI_INT, &b, 1, MPI_INT, MPI_COMM_SELF); break;
      default: MPI_Alltoallv(&a, &one, &zero, MPI_INT, &b, &one, &zero, MPI_INT, MPI_COMM_SELF); break;
    }
  }
  return MPI_Wtime() - t0;
}
