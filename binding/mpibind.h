// Process-wide state shared by the modules of libmpibind: the cached field
// IDs of the binding's Java classes and clearFreeList. The IDs are null at
// load and filled by the static init native of each class.
#ifndef MPIBIND_MPIBIND_H
#define MPIBIND_MPIBIND_H

#include <jni.h>
#include <mpi.h>

extern "C" {

// mpi.Group
extern jfieldID GrouphandleID;  // long handle: the MPI_Group

// mpi.Op
extern jfieldID OphandleID;     // long handle: the MPI_Op

// mpi.Errhandler
extern jfieldID ErrhandleID;    // long handle: the MPI_Errhandler

// mpi.Status
extern jfieldID stathandleID;   // long handle: address of the native MPI_Status block
extern jfieldID sourceID;       // int source
extern jfieldID tagID;          // int tag
extern jfieldID indexID;        // int index
extern jfieldID elementsID;     // int elements: bytes received, or -1 (packed form)

// Runs the static Java method mpi.MPI.clearFreeList(). The caller checks
// for a pending exception right after it.
void clearFreeList(JNIEnv *env);

}  // extern "C"

#endif
