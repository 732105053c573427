/* A prototype of the device's blocking send and recv with fewer copies of
 * the dynamic bytes, for the benchmark only: same frame on the wire, same
 * Java-visible result (a Status per receive, a new byte[] in byte_buf), but
 *  - a one-message send copies the array straight into the block
 *    (GetByteArrayRegion) instead of pinning it and copying the pinned copy;
 *  - a receive fills the new byte[] with one SetByteArrayRegion, from the
 *    block (one message) or from a malloc'd area that the second message
 *    was received into (two messages), instead of pinning the new array
 *    (a copy of its zeros), copying into the pin and copying it back.
 * With LEAN_CACHED_CLASS the Status class is also kept as a global
 * reference instead of being looked up per receive.
 * It reads the device's NativeBuffer record through Buffer.buffId; the
 * layout below must match the device's. */
#include <jni.h>
#include <mpi.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "devbench_Lean.h"

enum { LEAN_REGION_COPIES = 1, LEAN_CACHED_CLASS = 2, FRAME_HEADERS = 16 };

/* The device's record behind a Buffer (same fields, same order). */
typedef struct {
  int initialCapacity;
  int capacity;
  int staticSize;
  int readOffset;
  char *data;
} NativeBuffer;

static jfieldID buffIdID, byteBufID, sourceID, tagID;
static jmethodID getBytesID, statusCtorID;
static jclass statusClassRef;

JNIEXPORT void JNICALL Java_devbench_Lean_init(JNIEnv *env, jclass cls) {
  (void)cls;
  jclass buffer = (*env)->FindClass(env, "tavrel/Buffer");
  if (buffer == NULL) return; /* NoClassDefFoundError pending */
  jclass status = (*env)->FindClass(env, "tavrel/Status");
  if (status == NULL) return;
  buffIdID = (*env)->GetFieldID(env, buffer, "buffId", "J");
  byteBufID = (*env)->GetFieldID(env, buffer, "byte_buf", "[B");
  getBytesID = (*env)->GetMethodID(env, buffer, "getObjectByteArray", "()[B");
  sourceID = (*env)->GetFieldID(env, status, "source", "I");
  tagID = (*env)->GetFieldID(env, status, "tag", "I");
  statusCtorID = (*env)->GetMethodID(env, status, "<init>", "()V");
  statusClassRef = (jclass)(*env)->NewGlobalRef(env, status);
}

static NativeBuffer *record(JNIEnv *env, jobject buffer) {
  return (NativeBuffer *)(intptr_t)(*env)->GetLongField(env, buffer, buffIdID);
}

static void store32(char *p, int32_t v) { memcpy(p, &v, 4); }
static int32_t load32(const char *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

JNIEXPORT void JNICALL Java_devbench_Lean_send(JNIEnv *env, jclass cls, jobject buffer, jint dest, jint tag,
                                               jint flags) {
  (void)cls;
  NativeBuffer *nb = record(env, buffer);
  jbyteArray array = (jbyteArray)(*env)->CallObjectMethod(env, buffer, getBytesID);
  if ((*env)->ExceptionCheck(env)) return; /* getObjectByteArray threw: pending, nothing sent */
  int s = nb->staticSize;
  char *dynamicHeader = nb->data + 8 + s;
  store32(nb->data + 4, s);
  int l = array == NULL ? 0 : (*env)->GetArrayLength(env, array);
  store32(dynamicHeader + 4, l);
  if (l == 0 || (int64_t)s + l < nb->capacity) {
    if (l > 0) {
      if (flags & LEAN_REGION_COPIES) {
        (*env)->GetByteArrayRegion(env, array, 0, l, (jbyte *)(dynamicHeader + 8));
      } else {
        jbyte *e = (*env)->GetByteArrayElements(env, array, NULL);
        if (e == NULL) return; /* OutOfMemoryError pending */
        memcpy(dynamicHeader + 8, e, (size_t)l);
        (*env)->ReleaseByteArrayElements(env, array, e, JNI_ABORT);
      }
    }
    MPI_Send(nb->data, s + l + FRAME_HEADERS, MPI_BYTE, dest, tag, MPI_COMM_WORLD);
    return;
  }
  jbyte *e = (*env)->GetByteArrayElements(env, array, NULL);
  if (e == NULL) return; /* OutOfMemoryError pending */
  MPI_Send(nb->data, s + FRAME_HEADERS, MPI_BYTE, dest, tag, MPI_COMM_WORLD);
  MPI_Send(e, l, MPI_BYTE, dest, tag, MPI_COMM_WORLD);
  (*env)->ReleaseByteArrayElements(env, array, e, JNI_ABORT);
}

JNIEXPORT jobject JNICALL Java_devbench_Lean_recv(JNIEnv *env, jclass cls, jobject buffer, jint source, jint tag,
                                                  jint flags) {
  (void)cls;
  NativeBuffer *nb = record(env, buffer);
  MPI_Status st;
  MPI_Recv(nb->data, nb->capacity + FRAME_HEADERS, MPI_BYTE, source, tag, MPI_COMM_WORLD, &st);
  jclass statusClass = (flags & LEAN_CACHED_CLASS) ? statusClassRef : (*env)->FindClass(env, "tavrel/Status");
  if (statusClass == NULL) return NULL; /* NoClassDefFoundError pending */
  jobject status = (*env)->NewObject(env, statusClass, statusCtorID);
  if (status == NULL) return NULL; /* OutOfMemoryError pending */
  (*env)->SetIntField(env, status, sourceID, st.MPI_SOURCE);
  (*env)->SetIntField(env, status, tagID, st.MPI_TAG);

  /* The frame checks of the device: 16 bytes, S and L in range of what arrived.
   * A benchmark frame is never malformed; a bad one is left unread here. */
  int count;
  MPI_Get_count(&st, MPI_BYTE, &count);
  if (count < FRAME_HEADERS) return status;
  int s = load32(nb->data + 4);
  if (s < 0 || s > count - FRAME_HEADERS) return status;
  int l = load32(nb->data + 12 + s);
  int after = count - FRAME_HEADERS - s;
  if (l <= 0 || (after > 0 && l > after)) return status;

  jbyteArray array = (*env)->NewByteArray(env, l);
  if (array == NULL) return NULL; /* OutOfMemoryError pending */
  if (after > 0) {
    if (flags & LEAN_REGION_COPIES) {
      (*env)->SetByteArrayRegion(env, array, 0, l, (const jbyte *)(nb->data + FRAME_HEADERS + s));
    } else {
      jbyte *e = (*env)->GetByteArrayElements(env, array, NULL);
      if (e == NULL) return NULL; /* OutOfMemoryError pending */
      memcpy(e, nb->data + FRAME_HEADERS + s, (size_t)l);
      (*env)->ReleaseByteArrayElements(env, array, e, 0);
    }
  } else if (flags & LEAN_REGION_COPIES) {
    char *area = (char *)malloc((size_t)l);
    if (area == NULL) {
      jclass oom = (*env)->FindClass(env, "java/lang/OutOfMemoryError");
      if (oom != NULL) (*env)->ThrowNew(env, oom, "Out of memory error.");
      return NULL; /* OutOfMemoryError pending; message 2 is left unreceived */
    }
    MPI_Recv(area, l, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    (*env)->SetByteArrayRegion(env, array, 0, l, (const jbyte *)area);
    free(area);
  } else {
    jbyte *e = (*env)->GetByteArrayElements(env, array, NULL);
    if (e == NULL) return NULL; /* OutOfMemoryError pending */
    MPI_Recv(e, l, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    (*env)->ReleaseByteArrayElements(env, array, e, 0);
  }
  (*env)->SetObjectField(env, buffer, byteBufID, array);
  return status;
}
