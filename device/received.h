// The check that a receiving native runs on a frame before it uses it.
#ifndef TAVREL_RECEIVED_H
#define TAVREL_RECEIVED_H

#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "tavrel.h"

// Reads S and L of the frame of count bytes that arrived in the buffer's
// block, reversed when byte 0 names the other byte order. On a malformed
// frame raises ArrayIndexOutOfBoundsException with what is wrong and returns
// false; nothing beyond the bytes that arrived has been read.
inline bool checkReceived(JNIEnv *env, const NativeBuffer *nb, int count, frame::Sizes *sizes) {
  frame::Fault fault = frame::readSizes(nb->data, count, frame::otherOrder(nb->data, tavrel_encoding), sizes);
  if (fault == frame::Fault::kNone) return true;
  char message[frame::kMessageBytes];
  frame::formatFault(message, sizeof message, fault, count, *sizes);
  tavrel_arrayIndexOutOfBoundsException(env, message);
  return false;
}

// Receives and drops the second message of a frame whose dynamic bytes
// cannot be kept: left queued, it would be taken by the next receive from
// that sender as a frame of its own. It goes into native memory of its own
// size (the probe gives it, whatever L said), freed at once. When even that
// memory cannot be had, the message stays queued. Makes no JNI call.
inline void dropSecondMessage(int source, int tag, MPI_Comm comm) {
  MPI_Status status;
  MPI_Probe(source, tag, comm, &status);
  int count;
  MPI_Get_count(&status, MPI_BYTE, &count);
  void *scratch = std::malloc(count > 0 ? static_cast<size_t>(count) : 1);
  if (scratch == nullptr) return;  // no memory at all: the message stays queued
  MPI_Recv(scratch, count, MPI_BYTE, source, tag, comm, MPI_STATUS_IGNORE);
  std::free(scratch);
}

// Stores the dynamic section of a checked frame into the Buffer's byte_buf.
// L = 0 stores null: the sender set no bytes or an empty array (the wire does
// not tell them apart), and no earlier frame's bytes may be left to pass for
// this frame's. Otherwise a new byte[] of the L bytes: copied out of the block
// when they came inside the frame, else received straight into the array as
// the second message, from source with tag, on the communicator that
// commOf() gives (asked only then).
//
// When the array cannot be made or pinned, the frame is finished all the
// same (dropSecondMessage) and the OutOfMemoryError raised again; byte_buf is
// left as it was.
template <typename CommOf>
inline void takeDynamicBytes(JNIEnv *env, jobject buffer, const NativeBuffer *nb, const frame::Sizes &sizes,
                             int source, int tag, CommOf commOf) {
  if (sizes.dynamicSize == 0) {
    env->SetObjectField(buffer, tavrel_fid, nullptr);
    return;
  }
  jbyteArray array = env->NewByteArray(sizes.dynamicSize);
  jbyte *elements = array == nullptr ? nullptr : env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) {
    if (!sizes.inFrame) {
      jthrowable failed = setAside(env);  // commOf() may make a JNI call
      dropSecondMessage(source, tag, commOf());
      raiseAgain(env, failed);
    }
    return;  // OutOfMemoryError pending, byte_buf unchanged
  }
  if (sizes.inFrame) {
    std::memcpy(elements, nb->data + frame::kHeaderBytes + sizes.staticSize, static_cast<size_t>(sizes.dynamicSize));
  } else {
    MPI_Status dataStatus;
    MPI_Recv(elements, sizes.dynamicSize, MPI_BYTE, source, tag, commOf(), &dataStatus);
  }
  env->SetObjectField(buffer, tavrel_fid, array);
  env->ReleaseByteArrayElements(array, elements, 0);
}

#endif
