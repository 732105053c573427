// Natives of mpi.Datatype: the field IDs, the basic datatypes by base-type
// code, the table of base types, the derived datatypes (Contiguous and
// Vector, the indexed, struct, sub-array and resized layouts, Dup) with
// free, and the queries of bounds and names.
#include "mpi_Datatype.h"

#include <cstdlib>
#include <cstring>

#include "mpibind.h"

static_assert(sizeof(MPI_Aint) == sizeof(jlong), "byte displacements reach MPI as they are");

namespace {

// Commits a new datatype; its handle, or 0 with MPIException pending (the
// type freed) when MPI refuses.
jlong committed(JNIEnv *env, MPI_Datatype type, const char *javaCall) {
  int rc = MPI_Type_commit(&type);
  if (rc != MPI_SUCCESS) {
    MPI_Type_free(&type);
    mpiFailed(env, rc, "MPI_Type_commit", javaCall);
    return 0;  // exception pending
  }
  return handleToLong(type);
}

// The natives below that make a datatype: the new type's handle, committed,
// or 0 with MPIException pending (nothing left behind) when MPI refuses.
jlong made(JNIEnv *env, int rc, MPI_Datatype type, const char *call, const char *javaCall) {
  if (mpiFailed(env, rc, call, javaCall)) {
    return 0;  // exception pending
  }
  return committed(env, type, javaCall);
}

// A primitive array that MPI reads, pinned for one call (through get) and
// released without copy back (through release); elements is null with
// OutOfMemoryError pending when the JVM cannot pin it.
template <typename Array, typename Element, Element *(JNIEnv::*get)(Array, jboolean *),
          void (JNIEnv::*release)(Array, Element *, jint)>
struct Pinned {
  JNIEnv *env;
  Array array;
  Element *elements;
  Pinned(JNIEnv *e, Array a) : env(e), array(a), elements((e->*get)(a, nullptr)) {}
  ~Pinned() {
    if (elements != nullptr) (env->*release)(array, elements, JNI_ABORT);
  }
  Pinned(const Pinned &) = delete;
  Pinned &operator=(const Pinned &) = delete;
};

// An int[] (counts, block lengths, int displacements).
using PinnedInts = Pinned<jintArray, jint, &JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements>;

// A long[] of byte displacements (MPI_Aint) or of datatype handles.
using PinnedLongs = Pinned<jlongArray, jlong, &JNIEnv::GetLongArrayElements, &JNIEnv::ReleaseLongArrayElements>;

void throwOutOfMemory(JNIEnv *env, const char *what) {
  if (!env->ExceptionCheck()) throwJava(env, "java/lang/OutOfMemoryError", what);
}

}  // namespace

extern "C" {

// Caches DatatypehandleID and DatatypebaseTypeID; a missing field is a
// NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Datatype_init(JNIEnv *env, jclass cls) {
  DatatypehandleID = fieldOf(env, cls, "mpi.Datatype", "handle", "J");
  if (DatatypehandleID == nullptr) {
    return;  // NoSuchFieldError pending
  }
  DatatypebaseTypeID = fieldOf(env, cls, "mpi.Datatype", "baseType", "I");
}

// For a base-type code, stores its MPI datatype into handle and the code into
// baseType; any other code changes nothing.
JNIEXPORT void JNICALL Java_mpi_Datatype_GetDatatype(JNIEnv *env, jobject self, jint code) {
  MPI_Datatype type = baseDatatype(code);
  if (type == MPI_DATATYPE_NULL) {
    return;
  }
  setHandle(env, self, DatatypehandleID, type);
  env->SetIntField(self, DatatypebaseTypeID, code);
}

// Handle of a new committed datatype of count items of the receiver.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_Contiguous(JNIEnv *env, jobject self, jint count) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  if (mpiFailed(env, MPI_Type_contiguous(count, getDatatype(env, self), &type), "MPI_Type_contiguous",
                "Datatype.Contiguous")) {
    return 0;  // exception pending
  }
  return committed(env, type, "Datatype.Contiguous");
}

// Handle of a new committed datatype of count blocks of blocklength items of
// the receiver, the blocks stride items apart.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_Vector(JNIEnv *env, jobject self, jint count,
                                                 jint blocklength, jint stride) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  if (mpiFailed(env, MPI_Type_vector(count, blocklength, stride, getDatatype(env, self), &type),
                "MPI_Type_vector", "Datatype.Vector")) {
    return 0;  // exception pending
  }
  return committed(env, type, "Datatype.Vector");
}

// A direct buffer over the calling thread's plan of the next collective's
// loans, which the Java front fills before it calls a collective native
// (LoanPlan).
JNIEXPORT jobject JNICALL Java_mpi_Datatype_loanPlan(JNIEnv *env, jclass) {
  jlong bytes = 0;
  void *memory = loanPlanMemory(&bytes);
  return env->NewDirectByteBuffer(memory, bytes);
}

// A collection of the Java heap has run: stale scratch areas are given
// back (see mpi_buffers.cpp). No MPI call.
JNIEXPORT void JNICALL Java_mpi_Datatype_noteCollection(JNIEnv *, jclass) {
  noteCollection();
}

// The layout of the plan: see Datatype.loanPlanLayout.
JNIEXPORT jintArray JNICALL Java_mpi_Datatype_loanPlanLayout(JNIEnv *env, jclass) {
  jint values[32];
  int n = loanPlanLayout(values, 32);
  jintArray layout = env->NewIntArray(n);
  if (layout == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  env->SetIntArrayRegion(layout, 0, n, values);
  return layout;
}

// Frees the datatype and stores MPI_DATATYPE_NULL into handle. A releasing
// native: never calls clearFreeList.
JNIEXPORT void JNICALL Java_mpi_Datatype_free(JNIEnv *env, jobject self) {
  MPI_Datatype type = getDatatype(env, self);
  int rc = MPI_Type_free(&type);
  setHandle(env, self, DatatypehandleID, MPI_DATATYPE_NULL);
  mpiFailed(env, rc, "MPI_Type_free", "Datatype.Free");
}

// ---- The table of base types ----

// The table for the Java front: the number of codes, the values per code,
// and per code its element bytes, elements per item and Java array letter.
// Makes no MPI call.
JNIEXPORT jintArray JNICALL Java_mpi_Datatype_baseTypes(JNIEnv *env, jclass) {
  constexpr int kFields = 3;
  int codes = baseTypeCount();
  jsize n = 2 + codes * kFields;
  jintArray table = env->NewIntArray(n);
  if (table == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  jint values[2 + 64 * kFields] = {codes, kFields};
  for (jint code = 0; code < codes && code < 64; code++) {
    baseTypeLayout(code, values + 2 + code * kFields);
  }
  env->SetIntArrayRegion(table, 0, n, values);
  return table;
}

// The names of the base types by code. Makes no MPI call.
JNIEXPORT jobjectArray JNICALL Java_mpi_Datatype_baseTypeNames(JNIEnv *env, jclass) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) {
    return nullptr;  // exception pending
  }
  int codes = baseTypeCount();
  jobjectArray names = env->NewObjectArray(codes, stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  if (names == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  for (jint code = 0; code < codes; code++) {
    jstring name = env->NewStringUTF(baseTypeName(code));
    if (name == nullptr) {
      return nullptr;  // OutOfMemoryError pending
    }
    env->SetObjectArrayElement(names, code, name);
    env->DeleteLocalRef(name);  // one local reference at a time in the loop
  }
  return names;
}

// Makes the pair types SHORT2 and LONG2 once MPI runs (MPI.Init).
JNIEXPORT void JNICALL Java_mpi_Datatype_startPairTypes(JNIEnv *env, jclass) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  if (!startPairTypes()) {
    throwJava(env, "java/lang/IllegalStateException", "MPI refused the pair datatypes SHORT2 and LONG2");
  }
}

// MPI_ORDER_C and MPI_ORDER_FORTRAN, constants of the MPI library. Makes no MPI call.
JNIEXPORT jintArray JNICALL Java_mpi_Datatype_orders(JNIEnv *env, jclass) {
  jintArray orders = env->NewIntArray(2);
  if (orders == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  const jint values[2] = {MPI_ORDER_C, MPI_ORDER_FORTRAN};
  env->SetIntArrayRegion(orders, 0, 2, values);
  return orders;
}

// ---- Queries ----

// lb, extent, true lb, true extent and size of a datatype, in bytes, into
// out[0..4] (the MPI_Count forms, exact for any size).
JNIEXPORT void JNICALL Java_mpi_Datatype_bounds(JNIEnv *env, jclass, jlong handle, jlongArray out) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  MPI_Datatype type = longToHandle<MPI_Datatype>(handle);
  MPI_Count lb = 0, extent = 0, trueLb = 0, trueExtent = 0, size = 0;
  if (mpiFailed(env, MPI_Type_get_extent_x(type, &lb, &extent), "MPI_Type_get_extent_x", "Datatype.Extent") ||
      mpiFailed(env, MPI_Type_get_true_extent_x(type, &trueLb, &trueExtent), "MPI_Type_get_true_extent_x",
                "Datatype.True_extent") ||
      mpiFailed(env, MPI_Type_size_x(type, &size), "MPI_Type_size_x", "Datatype.Size")) {
    return;  // exception pending
  }
  const jlong values[5] = {lb, extent, trueLb, trueExtent, size};
  env->SetLongArrayRegion(out, 0, 5, values);
}

// MPI_Type_get_name: the name of a datatype.
JNIEXPORT jstring JNICALL Java_mpi_Datatype_getName(JNIEnv *env, jclass, jlong handle) {
  if (notRunning(env)) {
    return nullptr;  // exception pending
  }
  char name[MPI_MAX_OBJECT_NAME + 1] = "";
  int length = 0;
  if (mpiFailed(env, MPI_Type_get_name(longToHandle<MPI_Datatype>(handle), name, &length), "MPI_Type_get_name",
                "Datatype.Get_name")) {
    return nullptr;  // exception pending
  }
  name[length >= 0 && length <= MPI_MAX_OBJECT_NAME ? length : 0] = '\0';
  return env->NewStringUTF(name);
}

// MPI_Type_set_name: MPI keeps at most MPI_MAX_OBJECT_NAME - 1 bytes.
JNIEXPORT void JNICALL Java_mpi_Datatype_setName(JNIEnv *env, jclass, jlong handle, jstring name) {
  if (notRunning(env)) {
    return;  // exception pending
  }
  const char *chars = env->GetStringUTFChars(name, nullptr);
  if (chars == nullptr) {
    return;  // OutOfMemoryError pending
  }
  char kept[MPI_MAX_OBJECT_NAME] = "";
  strncpy(kept, chars, sizeof kept - 1);
  env->ReleaseStringUTFChars(name, chars);
  mpiFailed(env, MPI_Type_set_name(longToHandle<MPI_Datatype>(handle), kept), "MPI_Type_set_name",
            "Datatype.Set_name");
}

// ---- Constructors: each returns the handle of a new committed datatype,
// or 0 with the exception pending; the arrays arrive checked (the Java
// front's copies) and are released without copy back ----

// MPI_Type_indexed: displacements in extents of the old type.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_indexed(JNIEnv *env, jclass, jintArray blocklengths,
                                                  jintArray displacements, jlong oldtype) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  PinnedInts lengths(env, blocklengths);
  if (lengths.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  PinnedInts displs(env, displacements);
  if (displs.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_indexed(env->GetArrayLength(blocklengths), lengths.elements, displs.elements,
                            longToHandle<MPI_Datatype>(oldtype), &type);
  return made(env, rc, type, "MPI_Type_indexed", "Datatype.Indexed");
}

// MPI_Type_create_indexed_block.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_indexedBlock(JNIEnv *env, jclass, jint blocklength,
                                                       jintArray displacements, jlong oldtype) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  PinnedInts displs(env, displacements);
  if (displs.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_create_indexed_block(env->GetArrayLength(displacements), blocklength, displs.elements,
                                         longToHandle<MPI_Datatype>(oldtype), &type);
  return made(env, rc, type, "MPI_Type_create_indexed_block", "Datatype.Indexed_block");
}

// MPI_Type_create_hvector: the stride in bytes.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_hvector(JNIEnv *env, jclass, jint count, jint blocklength, jlong stride,
                                                  jlong oldtype) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_create_hvector(count, blocklength, static_cast<MPI_Aint>(stride),
                                   longToHandle<MPI_Datatype>(oldtype), &type);
  return made(env, rc, type, "MPI_Type_create_hvector", "Datatype.Hvector");
}

// MPI_Type_create_hindexed: displacements in bytes.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_hindexed(JNIEnv *env, jclass, jintArray blocklengths,
                                                   jlongArray displacements, jlong oldtype) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  PinnedInts lengths(env, blocklengths);
  if (lengths.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  PinnedLongs displs(env, displacements);
  if (displs.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_create_hindexed(env->GetArrayLength(blocklengths), lengths.elements,
                                    reinterpret_cast<MPI_Aint *>(displs.elements),
                                    longToHandle<MPI_Datatype>(oldtype), &type);
  return made(env, rc, type, "MPI_Type_create_hindexed", "Datatype.Hindexed");
}

// MPI_Type_create_struct: displacements in bytes, the types as handles.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_struct(JNIEnv *env, jclass, jintArray blocklengths,
                                                 jlongArray displacements, jlongArray types) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  jsize n = env->GetArrayLength(blocklengths);
  auto *handles = static_cast<MPI_Datatype *>(nativeCalloc(n > 0 ? n : 1, sizeof(MPI_Datatype)));
  if (handles == nullptr) {
    throwOutOfMemory(env, "no native memory for the types of a struct datatype");
    return 0;  // exception pending
  }
  jlong rc = 0;
  {
    PinnedInts lengths(env, blocklengths);
    PinnedLongs displs(env, displacements);
    PinnedLongs typeHandles(env, types);
    if (lengths.elements != nullptr && displs.elements != nullptr && typeHandles.elements != nullptr) {
      for (jsize i = 0; i < n; i++) {
        handles[i] = longToHandle<MPI_Datatype>(typeHandles.elements[i]);
      }
      MPI_Datatype type = MPI_DATATYPE_NULL;
      int mpiRc = MPI_Type_create_struct(n, lengths.elements, reinterpret_cast<MPI_Aint *>(displs.elements),
                                         handles, &type);
      rc = made(env, mpiRc, type, "MPI_Type_create_struct", "Datatype.Struct");
    }  // else OutOfMemoryError pending
  }
  free(handles);
  return rc;
}

// MPI_Type_create_subarray.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_subarray(JNIEnv *env, jclass, jintArray sizes, jintArray subsizes,
                                                   jintArray starts, jint order, jlong oldtype) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  PinnedInts whole(env, sizes);
  PinnedInts part(env, subsizes);
  PinnedInts from(env, starts);
  if (whole.elements == nullptr || part.elements == nullptr || from.elements == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_create_subarray(env->GetArrayLength(sizes), whole.elements, part.elements, from.elements, order,
                                    longToHandle<MPI_Datatype>(oldtype), &type);
  return made(env, rc, type, "MPI_Type_create_subarray", "Datatype.Subarray");
}

// MPI_Type_create_resized: lb and extent in bytes.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_resized(JNIEnv *env, jclass, jlong oldtype, jlong lb, jlong extent) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_create_resized(longToHandle<MPI_Datatype>(oldtype), static_cast<MPI_Aint>(lb),
                                   static_cast<MPI_Aint>(extent), &type);
  return made(env, rc, type, "MPI_Type_create_resized", "Datatype.Resized");
}

// MPI_Type_dup.
JNIEXPORT jlong JNICALL Java_mpi_Datatype_dup(JNIEnv *env, jclass, jlong handle) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  int rc = MPI_Type_dup(longToHandle<MPI_Datatype>(handle), &type);
  return made(env, rc, type, "MPI_Type_dup", "Datatype.Dup");
}

}  // extern "C"
