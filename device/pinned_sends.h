// The dynamic bytes of two-message non-blocking sends, pinned until their
// message has gone.
//
// isend posts the dynamic bytes straight from the pinned elements of the
// Java array, so they must stay pinned until the data request completes.
// Each such send is kept here as an entry holding global references to the
// data Request and to the array, and the pinned elements. Completion finds
// the entry by the identity of the Request object (IsSameObject), never by
// the MPI_Request value: MPI may hand out the same value for the header and
// the data request of one send. The Java classes carry nothing for it.
//
// The table lives for the process and is not guarded: it is as safe as the
// device's contract makes it, one thread at a time in the device (at any MPI
// thread level, so long as the program serializes its device calls).
#ifndef TAVREL_PINNED_SENDS_H
#define TAVREL_PINNED_SENDS_H

#include <jni.h>

namespace pinned {

// Records the pinned elements of array for the data request, with global
// references to both objects; call it before the send is posted. False, with
// OutOfMemoryError pending and nothing recorded, when the table cannot grow
// or a reference cannot be had.
bool hold(JNIEnv *env, jobject dataRequest, jbyteArray array, jbyte *elements);

// If dataRequest has an entry, releases its elements without copying back
// (JNI_ABORT), deletes both global references and drops the entry. Call it
// with no Java exception pending: the search uses IsSameObject.
void release(JNIEnv *env, jobject dataRequest);

// Number of entries held (for the unit tests).
int count();

}  // namespace pinned

#endif
