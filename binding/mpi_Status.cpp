// Natives of mpi.Status: the native MPI_Status block of a status object,
// cancellation, and the received data as a count of items or of basic
// elements.
#include "mpi_Status.h"

#include <cstdlib>

#include "mpibind.h"
#include "p2p.h"

extern "C" {

jfieldID stathandleID = nullptr;
jfieldID sourceID = nullptr;
jfieldID tagID = nullptr;
jfieldID indexID = nullptr;
jfieldID elementsID = nullptr;

}  // extern "C"

namespace {

// The number of items of divisor bytes in elements received bytes, or, for
// elements -1 (packed form), the number of items of packType that MPI packs
// into the bytes of the status after a 4-byte prefix. MPIBIND_UNDEFINED when
// the items do not come out whole; a divisor of 0 counts 0 items in 0 bytes.
jint countItems(MPI_Status *status, jint elements, int divisor, MPI_Datatype packType) {
  int bytes = elements;
  if (elements == -1) {
    MPI_Get_count(status, MPI_BYTE, &bytes);
    if (bytes == MPI_UNDEFINED) {
      return MPIBIND_UNDEFINED;
    }
    bytes -= 4;
    if (bytes < 0) {
      return MPIBIND_UNDEFINED;
    }
  }
  if (divisor == 0) {
    return bytes == 0 ? 0 : MPIBIND_UNDEFINED;
  }
  if (elements != -1) {
    jint items = bytes / divisor;
    return items * divisor == bytes ? items : MPIBIND_UNDEFINED;
  }
  int items = bytes / divisor;
  int packed = 0;
  MPI_Pack_size(items, packType, MPI_COMM_WORLD, &packed);
  while (packed > bytes) {
    items--;
    MPI_Pack_size(items, packType, MPI_COMM_WORLD, &packed);
  }
  return packed == bytes ? items : MPIBIND_UNDEFINED;
}

}  // namespace

extern "C" {

// Caches the field IDs of mpi.Status; the first missing field is a
// NoSuchFieldError naming it, and the later ones are not looked up.
JNIEXPORT void JNICALL Java_mpi_Status_init(JNIEnv *env, jclass cls) {
  struct Field {
    jfieldID *id;
    const char *name;
    const char *sig;
  };
  const Field fields[] = {
      {&stathandleID, "handle", "J"}, {&sourceID, "source", "I"}, {&tagID, "tag", "I"},
      {&indexID, "index", "I"},       {&elementsID, "elements", "I"},
  };
  for (const Field &f : fields) {
    *f.id = fieldOf(env, cls, "mpi.Status", f.name, f.sig);
    if (*f.id == nullptr) {
      return;  // NoSuchFieldError pending
    }
  }
}

// Allocates the native block into handle, holding MPI's empty status (the
// status of a null request: source MPI_ANY_SOURCE, tag MPI_ANY_TAG, no data,
// no error, not cancelled); OutOfMemoryError, with handle unchanged, when
// there is no memory.
JNIEXPORT void JNICALL Java_mpi_Status_alloc(JNIEnv *env, jobject self) {
  auto *status = static_cast<MPI_Status *>(nativeMalloc(sizeof(MPI_Status)));
  if (status == nullptr) {
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for a status block");
    return;  // exception pending
  }
  *status = emptyStatus();
  setHandle(env, self, stathandleID, status);
}

// Frees the native block; handle keeps the freed address.
JNIEXPORT void JNICALL Java_mpi_Status_free(JNIEnv *env, jobject self) {
  free(getStatus(env, self));
}

// The received data as items of the datatype (MPI_Type_size each).
JNIEXPORT jint JNICALL Java_mpi_Status_get_1count(JNIEnv *env, jobject self, jobject type) {
  MPI_Datatype datatype = getDatatype(env, type);
  MPI_Status *status = getStatus(env, self);
  jint elements = env->GetIntField(self, elementsID);
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  int size = 0;
  if (mpiFailed(env, MPI_Type_size(datatype, &size), "MPI_Type_size", "Status.Get_count")) {
    return 0;  // exception pending
  }
  return countItems(status, elements, size, datatype);
}

// Whether the operation of the status was cancelled. A status whose Free
// left no block (handle 0) is refused with IllegalStateException.
JNIEXPORT jboolean JNICALL Java_mpi_Status_Test_1cancelled(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return JNI_FALSE;  // exception pending
  }
  MPI_Status *status = getStatus(env, self);
  if (status == nullptr) {
    throwJava(env, "java/lang/IllegalStateException", "the status was freed");
    return JNI_FALSE;  // exception pending
  }
  int flag = 0;
  mpiFailed(env, MPI_Test_cancelled(status, &flag), "MPI_Test_cancelled", "Status.Test_cancelled");
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// The received data as basic elements of the datatype's base type
// (dt_sizes bytes each; in the packed form, as MPI packs one such element).
JNIEXPORT jint JNICALL Java_mpi_Status_get_1elements(JNIEnv *env, jobject self, jobject type) {
  getDatatype(env, type);  // read in the same order as get_count; the element type decides
  MPI_Status *status = getStatus(env, self);
  jint elements = env->GetIntField(self, elementsID);
  jint base = getBaseType(env, type);
  int size = base >= 0 && base < baseTypeCount() ? dt_sizes[base] : 0;
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  return countItems(status, elements, size, elementDatatype(base));
}

}  // extern "C"

extern "C" {

// The bytes of one native status block: an MPI_Status.
JNIEXPORT jint JNICALL Java_mpi_Status_blockBytes(JNIEnv *, jclass) {
  return static_cast<jint>(sizeof(MPI_Status));
}

// count zeroed status blocks in one allocation, for the statuses that the
// point-to-point calls return; OutOfMemoryError when there is no memory.
JNIEXPORT jlong JNICALL Java_mpi_Status_allocSlab(JNIEnv *env, jclass, jint count) {
  void *slab = nativeCalloc(static_cast<size_t>(count), sizeof(MPI_Status));
  if (slab == nullptr) {
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for status blocks");
    return 0;  // exception pending
  }
  return handleToLong(slab);
}

// Frees a slab of status blocks once none of its statuses is reachable.
JNIEXPORT void JNICALL Java_mpi_Status_freeSlab(JNIEnv *, jclass, jlong slab) {
  free(longToHandle<void *>(slab));
}

}  // extern "C"
