// Natives of tavrel.ObjectReadBuffer: checking object section headers.
#include "tavrel_ObjectReadBuffer.h"

#include "frame.h"
#include "tavrel.h"

// Checks the next section header against an object section of the expected
// size and, when the size matches, moves past it. A wrong type raises
// TypeMismatchException, a wrong size SectionSizeMismatchException (at most
// one of them per call; a header of the wrong type but the right size is
// still consumed). The size is read reversed when byte 0 of the block names
// the other byte order. A header that would end past the capacity raises
// ArrayIndexOutOfBoundsException, as writing one there does, and nothing
// outside the block is read. A freed Buffer raises IllegalStateException.
JNIEXPORT void JNICALL Java_tavrel_ObjectReadBuffer_readObjectHeader(JNIEnv *env, jobject self, jint expected) {
  NativeBuffer *nb = liveBuffer(env, self);
  if (nb == nullptr) return;  // freed: exception pending
  long long end = static_cast<long long>(nb->readOffset) + frame::kSectionHeaderBytes;
  if (nb->readOffset < 0 || nb->capacity < end) {
    char message[frame::kMessageBytes];
    frame::formatCapacity(message, sizeof message, "Read", "read", nb->capacity, end);
    tavrel_arrayIndexOutOfBoundsException(env, message);
    return;  // header past the block: exception pending, nothing read
  }
  const char *header = nb->data + 8 + nb->readOffset;
  bool typeRaised = false;
  if (header[0] != frame::kObjectType) {
    tavrel_typeMismatchException(env, tavrel_getType(header[0]), "Object");
    typeRaised = true;
  }
  int32_t size = frame::load(header + 4, frame::otherOrder(nb->data, tavrel_encoding));
  if (size == expected) {
    nb->readOffset += frame::kSectionHeaderBytes;
  } else if (!typeRaised) {
    tavrel_sizeMismatchException(env, size, expected);
  }
}
