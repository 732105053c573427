// The datatype and buffer services of libmpibind: the field IDs of the
// communicator and datatype objects, the element sizes of the base types,
// and the four functions that lend a Java array to MPI.
#ifndef MPIBIND_MPI_BUFFERS_H
#define MPIBIND_MPI_BUFFERS_H

#include <jni.h>
#include <mpi.h>

extern "C" {

// mpi.Comm
extern jfieldID CommhandleID;        // long handle: the MPI_Comm

// mpi.Datatype
extern jfieldID DatatypehandleID;    // long handle: the MPI_Datatype
extern jfieldID DatatypebaseTypeID;  // int baseType: the base-type code

// Bytes of one basic element, indexed by base-type code.
extern int *dt_sizes;

// Prepares the services after MPI_Init; the result is ignored.
int init_native_Datatype(void);

// Lends array buf (elements of base type code) from element offset on.
// Returns the address MPI reads and writes; *ref keeps what the release needs.
void *getBufPtr(void **ref, JNIEnv *env, jobject buf, jint code, jint offset);

// Ends a loan of getBufPtr: what MPI wrote is in buf afterwards.
void releaseBufPtr(JNIEnv *env, jobject buf, void *ref, jint code);

// count items of type from buf at offset, packed as MPI_Pack packs them on
// comm, in one area of *size bytes (MPI_Pack_size).
void *getMPIBuf(int *size, JNIEnv *env, jobject buf, jint offset, jint count,
                MPI_Datatype type, MPI_Comm comm, jint code);

// Unpacks the area back into buf at offset as count items, and frees it.
void releaseMPIBuf(JNIEnv *env, jobject buf, jint offset, jint count,
                   MPI_Datatype type, MPI_Comm comm, void *area, int size,
                   jint code);

}  // extern "C"

#endif
