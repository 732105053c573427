// Natives of tavrel.Buffer: the native record behind each Buffer and its data
// block; and the type names and exception raisers that the device shares.
#include "tavrel_Buffer.h"

#include <cstdlib>

#include "frame.h"
#include "lookups.h"
#include "tavrel.h"

namespace {

// Raises java.lang.IllegalArgumentException for a capacity the block cannot have.
void raiseBadCapacity(JNIEnv *env, jint capacity) {
  char message[frame::kMessageBytes];
  if (capacity < 0) {
    std::snprintf(message, sizeof message, "Buffer capacity must not be negative: %d.", capacity);
  } else {
    std::snprintf(message, sizeof message,
                  "Buffer capacity too large: %d (the block of capacity + 16 bytes must fit an int).", capacity);
  }
  raise(env, "java/lang/IllegalArgumentException", message);
}

// A new data block for the capacity, or null when the allocation failed.
// The capacity has passed frame::blockBytes. The block is zero-filled: the
// bytes of a frame that nothing writes (the three after each section
// header's type code) then go out as zeros, not as stale heap memory.
char *newBlock(int capacity) {
  return static_cast<char *>(std::calloc(static_cast<size_t>(frame::blockBytes(capacity)), 1));
}

// The empty state: nothing written, nothing read, the local byte order in byte 0.
void empty(NativeBuffer *nb) {
  nb->staticSize = 0;
  nb->readOffset = 0;
  nb->data[0] = static_cast<char>(tavrel_encoding);
}

}  // namespace

// Sets the byte-order code and caches the buffId field: all that the buffer
// and section natives need, without Comm.init. A missing buffId fails
// Buffer's initialisation with a NoSuchFieldError that names it.
JNIEXPORT void JNICALL Java_tavrel_Buffer_setEndian(JNIEnv *env, jclass bufferClass) {
  tavrel_encoding = frame::hostEncoding();
  tavrel_jBufferId = lookup::field(env, bufferClass, "tavrel/Buffer", "buffId", "J");  // null: exception pending
}

// Makes the record and its block of capacity + 16 bytes and stores the
// record's address into buffId. A negative or too large capacity raises
// IllegalArgumentException, a failed allocation OutOfMemoryError; buffId is
// then left as it was.
JNIEXPORT void JNICALL Java_tavrel_Buffer_nativeBuffer(JNIEnv *env, jobject self, jint capacity) {
  if (frame::blockBytes(capacity) < 0) {
    raiseBadCapacity(env, capacity);
    return;  // IllegalArgumentException pending
  }
  NativeBuffer *nb = static_cast<NativeBuffer *>(std::malloc(sizeof(NativeBuffer)));
  char *data = nb == nullptr ? nullptr : newBlock(capacity);
  if (data == nullptr) {
    std::free(nb);
    tavrel_outOfMemoryError(env);
    return;  // OutOfMemoryError pending
  }
  nb->initialCapacity = capacity;
  nb->capacity = capacity;
  nb->data = data;
  empty(nb);
  env->SetLongField(self, tavrel_jBufferId, static_cast<jlong>(reinterpret_cast<intptr_t>(nb)));
}

// Empties the buffer; when the capacity must grow, first replaces the block
// by a new one of the new capacity (old contents are not kept). A negative or
// too large capacity, or a failed allocation, raises an exception and leaves
// the record as it was. A freed Buffer raises IllegalStateException.
JNIEXPORT void JNICALL Java_tavrel_Buffer_ensureCapacity(JNIEnv *env, jobject self, jint capacity) {
  NativeBuffer *nb = liveBuffer(env, self);
  if (nb == nullptr) return;  // freed: exception pending
  if (frame::blockBytes(capacity) < 0) {
    raiseBadCapacity(env, capacity);
    return;  // IllegalArgumentException pending
  }
  if (nb->capacity < capacity) {
    char *data = newBlock(capacity);
    if (data == nullptr) {
      tavrel_outOfMemoryError(env);
      return;  // OutOfMemoryError pending, old block kept
    }
    std::free(nb->data);
    nb->data = data;
    nb->capacity = capacity;
  }
  empty(nb);
}

// Empties the buffer; after growth, first replaces the block by one of the
// initial capacity. A failed allocation raises OutOfMemoryError and leaves
// the record as it was. A freed Buffer raises IllegalStateException.
JNIEXPORT void JNICALL Java_tavrel_Buffer_restoreCapacity(JNIEnv *env, jobject self) {
  NativeBuffer *nb = liveBuffer(env, self);
  if (nb == nullptr) return;  // freed: exception pending
  if (nb->initialCapacity < nb->capacity) {
    char *data = newBlock(nb->initialCapacity);
    if (data == nullptr) {
      tavrel_outOfMemoryError(env);
      return;  // OutOfMemoryError pending, grown block kept
    }
    std::free(nb->data);
    nb->data = data;
    nb->capacity = nb->initialCapacity;
  }
  empty(nb);
}

// Frees the block and the record, and sets buffId to 0, which every native
// that works on a Buffer refuses with IllegalStateException (a second free
// included).
JNIEXPORT void JNICALL Java_tavrel_Buffer_free(JNIEnv *env, jobject self) {
  NativeBuffer *nb = liveBuffer(env, self);
  if (nb == nullptr) return;  // freed already: exception pending
  std::free(nb->data);
  std::free(nb);
  env->SetLongField(self, tavrel_jBufferId, 0);
}

const char *tavrel_getType(char type) {
  switch (type) {
    case 0: return "btye";
    case 1: return "char";
    case 2: return "short";
    case 3: return "boolean";
    case 4: return "int";
    case 5: return "long";
    case 6: return "float";
    case 7: return "double";
    case 8: return "Object";
    default: return " ";
  }
}

void tavrel_arrayIndexOutOfBoundsException(JNIEnv *env, const char *message) {
  raise(env, "java/lang/ArrayIndexOutOfBoundsException", message);
}

void tavrel_outOfMemoryError(JNIEnv *env) { raise(env, "java/lang/OutOfMemoryError", "Out of memory error."); }

void tavrel_typeMismatchException(JNIEnv *env, const char *found, const char *expected) {
  char message[frame::kMessageBytes];
  frame::formatTypeMismatch(message, sizeof message, found, expected);
  raise(env, "tavrel/TypeMismatchException", message);
}

void tavrel_sizeMismatchException(JNIEnv *env, int sectionSize, int expected) {
  char message[frame::kMessageBytes];
  frame::formatSizeMismatch(message, sizeof message, sectionSize, expected);
  raise(env, "tavrel/SectionSizeMismatchException", message);
}
