// Pure pieces of the device frame and the native buffer: reading and writing
// the 32-bit words of a frame, the checks on sizes that come from the wire or
// from Java, and the texts of the device's exception messages. Nothing here
// calls JNI or MPI, so the unit tests exercise it directly.
//
// Frame layout (offsets into a buffer's data block):
//   0        byte-order code of the writer (0 big-endian, 1 little-endian)
//   1..3     zero (receivers ignore them)
//   4..7     S, the static section's length
//   8        static section, S bytes
//   8+S      zero, 4 bytes (receivers ignore them)
//   12+S     L, the dynamic section's length
//   16+S     the L dynamic bytes, in the one-message form only
#ifndef TAVREL_FRAME_H
#define TAVREL_FRAME_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace frame {

// Bytes of frame headers around the static section: the 8 in front of it and
// the 8 of the dynamic section header. A data block is capacity + 16 long.
constexpr int kHeaderBytes = 16;

// Bytes of one section header inside the static section.
constexpr int kSectionHeaderBytes = 8;

// Type code of an object section.
constexpr char kObjectType = 8;

// The four bytes of v in the opposite order.
inline int32_t reversed(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
  return static_cast<int32_t>(u);
}

// The int stored at p in the host's order (p need not be aligned).
inline int32_t load(const char *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The int stored at p, reversed when the writer's byte order was the other one.
inline int32_t load(const char *p, bool swap) {
  int32_t v = load(p);
  return swap ? reversed(v) : v;
}

// Stores v at p in the host's order (p need not be aligned).
inline void store(char *p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// Writes the header words of a frame of S static and L dynamic bytes into
// its block: S at 4 and L at 12 + S, with zeros in the bytes of both headers
// that carry nothing (1 to 3 and 8 + S to 11 + S), so that no stale or
// uninitialised memory goes out with the frame. Byte 0, the byte-order code,
// is left as it is.
inline void writeHeaders(char *block, int32_t staticSize, int32_t dynamicSize) {
  std::memset(block + 1, 0, 3);
  store(block + 4, staticSize);
  std::memset(block + 8 + staticSize, 0, 4);
  store(block + 12 + staticSize, dynamicSize);
}

// Byte-order code of this host: 0 big-endian, 1 little-endian, found by
// looking at the lowest-addressed byte of 0x01020304.
inline int hostEncoding() {
  int32_t probe = 0x01020304;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? 0 : 1;
}

// True when the block's writer had another byte order than this host, whose
// code is encoding: byte 0 of the block against the code's low byte.
inline bool otherOrder(const char *block, int encoding) {
  return block[0] != static_cast<char>(encoding);
}

// Size in bytes of the data block of a buffer of the given capacity, or -1
// when the capacity is negative or capacity + 16 does not fit an int.
inline long blockBytes(int capacity) {
  if (capacity < 0 || capacity > INT_MAX - kHeaderBytes) return -1;
  return static_cast<long>(capacity) + kHeaderBytes;
}

// How a sender sends a frame with S static and L dynamic bytes from a buffer
// of the given capacity. The dynamic bytes go inside the frame when
// S + L < capacity; otherwise they follow as a second message, unless there
// are none (an empty second message would never be received as such, and
// would be taken by the next receive as a frame of its own). The sum is
// formed in 64 bits: S + L of two ints can exceed INT_MAX.
enum class SendForm { kOneMessage, kTwoMessages };

inline SendForm sendForm(int staticSize, int dynamicSize, int capacity) {
  if (dynamicSize == 0) return SendForm::kOneMessage;
  if (static_cast<int64_t>(staticSize) + dynamicSize < capacity) return SendForm::kOneMessage;
  return SendForm::kTwoMessages;
}

// What is wrong with a received frame, if anything.
enum class Fault {
  kNone,
  kShort,             // fewer than 16 bytes arrived
  kNegativeStatic,    // S < 0
  kStaticPastEnd,     // S + 16 > bytes arrived
  kNegativeDynamic,   // L < 0
  kDynamicPastEnd,    // one-message form and L > bytes arrived - (S + 16)
};

// The sizes of a received frame, as the receiver reads them.
struct Sizes {
  int32_t staticSize;   // S
  int32_t dynamicSize;  // L
  bool inFrame;         // the dynamic bytes came inside the first message
};

// Reads S and L from a block into which count bytes arrived, and checks them
// before anything is taken from the block: S is read only when 16 bytes
// arrived, L only when S + 16 bytes did. All bounds are tested by
// subtraction, so no sum can overflow. inFrame is set when S + 16 < count.
inline Fault readSizes(const char *block, int count, bool swap, Sizes *out) {
  out->staticSize = 0;
  out->dynamicSize = 0;
  out->inFrame = false;
  if (count < kHeaderBytes) return Fault::kShort;
  int32_t s = load(block + 4, swap);
  out->staticSize = s;
  if (s < 0) return Fault::kNegativeStatic;
  if (s > count - kHeaderBytes) return Fault::kStaticPastEnd;
  int32_t l = load(block + 12 + s, swap);
  out->dynamicSize = l;
  if (l < 0) return Fault::kNegativeDynamic;
  int after = count - kHeaderBytes - s;  // bytes that arrived behind the dynamic section header
  out->inFrame = after > 0;
  if (out->inFrame && l > after) return Fault::kDynamicPastEnd;
  return Fault::kNone;
}

// Room for any message below: the longest is 115 characters plus NUL.
constexpr size_t kMessageBytes = 160;

// The message for a frame that readSizes rejected.
inline void formatFault(char *out, size_t n, Fault fault, int count, const Sizes &sizes) {
  switch (fault) {
    case Fault::kShort:
      std::snprintf(out, n, "Received frame too short: %d bytes arrived, a frame has at least 16.", count);
      break;
    case Fault::kNegativeStatic:
      std::snprintf(out, n, "Received frame has a negative static section length: %d.", sizes.staticSize);
      break;
    case Fault::kStaticPastEnd:
      std::snprintf(out, n, "Received frame's static section length %d exceeds the %d bytes that arrived.",
                    sizes.staticSize, count);
      break;
    case Fault::kNegativeDynamic:
      std::snprintf(out, n, "Received frame has a negative dynamic section length: %d.", sizes.dynamicSize);
      break;
    case Fault::kDynamicPastEnd:
      std::snprintf(out, n, "Received frame's dynamic section length %d exceeds the %d bytes that arrived behind its static section.",
                    sizes.dynamicSize, count - kHeaderBytes - sizes.staticSize);
      break;
    case Fault::kNone:
      std::snprintf(out, n, "Received frame is well formed.");
      break;
  }
}

// "Trying to read <found> array into <expected> array.\n"
inline void formatTypeMismatch(char *out, size_t n, const char *found, const char *expected) {
  std::snprintf(out, n, "Trying to read %s array into %s array.\n", found, expected);
}

// The size-mismatch message: the section's size, then the expected one.
inline void formatSizeMismatch(char *out, size_t n, int sectionSize, int expected) {
  std::snprintf(out, n,
                "Trying to read a section with different size of array.\nA section Size: %d\n Destination size: %d.\n",
                sectionSize, expected);
}

// The message of a section header that would not end within the buffer's
// capacity: method "Write" with verb "write", or "Read" with "read"; wanted
// is where the header would end.
inline void formatCapacity(char *out, size_t n, const char *method, const char *verb, int capacity,
                           long long wanted) {
  std::snprintf(out, n, "In method '%s', buffer capacity is too short.\nBuffer capacity: %d.\nTrying to %s: %lld",
                method, capacity, verb, wanted);
}

}  // namespace frame

#endif
