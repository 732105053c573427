// Natives of tavrel.ObjectWriteBuffer: writing object section headers.
#include "tavrel_ObjectWriteBuffer.h"

#include "frame.h"
#include "tavrel.h"

// Appends the header of an object section of size objects (type code 8, the
// size in the host's order) to the static section. A header that would end
// past the capacity raises ArrayIndexOutOfBoundsException and writes nothing.
// A freed Buffer raises IllegalStateException.
JNIEXPORT void JNICALL Java_tavrel_ObjectWriteBuffer_writeObjectHeader(JNIEnv *env, jobject self, jint size) {
  NativeBuffer *nb = liveBuffer(env, self);
  if (nb == nullptr) return;  // freed: exception pending
  int newSize = nb->staticSize + frame::kSectionHeaderBytes;
  if (nb->capacity < newSize) {
    char message[frame::kMessageBytes];
    frame::formatCapacity(message, sizeof message, "Write", "write", nb->capacity, newSize);
    tavrel_arrayIndexOutOfBoundsException(env, message);
    return;  // no room: exception pending, buffer unchanged
  }
  char *header = nb->data + 8 + nb->staticSize;
  header[0] = frame::kObjectType;
  frame::store(header + 4, size);
  nb->staticSize = newSize;
}
