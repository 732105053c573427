// The check that a receiving native runs on a frame before it uses it.
#ifndef TAVREL_RECEIVED_H
#define TAVREL_RECEIVED_H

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

// Takes the L dynamic bytes of a checked frame (L > 0) into a new byte[]
// stored in the Buffer's byte_buf: copied out of the block when they came
// inside the frame, else received straight into the array as the second
// message, from source with tag, on the communicator that commOf() gives
// (asked only then). Returns with the exception pending, byte_buf unchanged,
// when the array cannot be made or pinned.
template <typename CommOf>
inline void takeDynamicBytes(JNIEnv *env, jobject buffer, const NativeBuffer *nb, const frame::Sizes &sizes,
                             int source, int tag, CommOf commOf) {
  jbyteArray array = env->NewByteArray(sizes.dynamicSize);
  if (array == nullptr) return;  // OutOfMemoryError pending
  jbyte *elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) return;  // OutOfMemoryError pending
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