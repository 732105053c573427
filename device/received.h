// The check that a receiving native runs on a frame before it uses it.
#ifndef TAVREL_RECEIVED_H
#define TAVREL_RECEIVED_H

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

#endif
