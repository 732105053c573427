// Natives of mpi.Datatype: the field IDs, the basic datatypes by base-type
// code, and the derived datatypes Contiguous and Vector with free.
#include "mpi_Datatype.h"

#include "mpibind.h"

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

}  // extern "C"
