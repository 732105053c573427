// Unit tests of the pure frame and message logic of the device, and of the
// exported type names, raisers and byte-order code of libtavrel.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "tavrel.h"

namespace {

// The argument is signed, so the rows include values whose reversal moves the sign bit: INT_MIN is
// 0x80000000, and its one set byte lands at the bottom as 0x80. Reversing twice must give the
// value back.
TEST(Frame, ReversesTheFourBytes) {
  EXPECT_EQ(0x04030201, frame::reversed(0x01020304));
  EXPECT_EQ(0, frame::reversed(0));
  EXPECT_EQ(-1, frame::reversed(-1));
  EXPECT_EQ(0x00000080, frame::reversed(INT_MIN));
  EXPECT_EQ(INT_MIN, frame::reversed(0x00000080));
  EXPECT_EQ(0x12345678, frame::reversed(frame::reversed(0x12345678)));
}

// The value sits at offset 1, so neither load nor store may count on an aligned address. With true
// as its last argument, load reverses the bytes it reads.
TEST(Frame, LoadsAndStoresUnaligned) {
  char block[9] = {};
  frame::store(block + 1, 0x01020304);
  EXPECT_EQ(0x01020304, frame::load(block + 1));
  EXPECT_EQ(0x04030201, frame::load(block + 1, true));
  EXPECT_EQ(4, block[1]);  // x86-64 stores the low byte first
}

// The layout under test is the byte-order code at 0, the static size S at 4, the static section
// from 8, four zero bytes behind it and the dynamic size at 12 + S. With S = 16 the zeroes are
// bytes 24 to 27, the 7 is at 28, and byte 32 is the first one past the headers.
TEST(Frame, WriteHeadersZeroesWhatCarriesNothing) {
  for (int s : {0, 16}) {
    // A filler that is not zero tells bytes that were zeroed from bytes that were never written.
    std::vector<char> b(64, 0x5A);
    frame::writeHeaders(b.data(), s, 7);
    EXPECT_EQ(0x5A, b[0]) << "byte 0 is the byte-order code, left alone";
    for (int i = 1; i < 4; i++) EXPECT_EQ(0, b[i]) << "byte " << i;
    EXPECT_EQ(s, frame::load(b.data() + 4));
    for (int i = 8; i < 8 + s; i++) EXPECT_EQ(0x5A, b[i]) << "static section byte " << i << " untouched";
    for (int i = 8 + s; i < 12 + s; i++) EXPECT_EQ(0, b[i]) << "byte " << i;
    EXPECT_EQ(7, frame::load(b.data() + 12 + s));
    for (size_t i = 16 + s; i < b.size(); i++) EXPECT_EQ(0x5A, b[i]) << "byte " << i << " past the headers untouched";
  }
}

TEST(Frame, HostIsLittleEndian) { EXPECT_EQ(1, frame::hostEncoding()); }

// A block is its capacity plus 16 bytes. A negative capacity, or a sum past INT_MAX, gives -1:
// INT_MAX - 16 is the last capacity that fits.
TEST(Frame, BlockBytes) {
  EXPECT_EQ(16, frame::blockBytes(0));
  EXPECT_EQ(116, frame::blockBytes(100));
  EXPECT_EQ(INT_MAX, frame::blockBytes(INT_MAX - 16));
  EXPECT_EQ(-1, frame::blockBytes(INT_MAX - 15));
  EXPECT_EQ(-1, frame::blockBytes(INT_MAX));
  EXPECT_EQ(-1, frame::blockBytes(-1));
  EXPECT_EQ(-1, frame::blockBytes(INT_MIN));
}

// One message is right when L is 0 or S + L is below the capacity. 40 + 59 = 99 stays under 100,
// while 40 + 60 reaches it and takes two, although equal sizes might look as if they fit.
TEST(Frame, SendForm) {
  struct {
    int s, l, capacity;
    frame::SendForm form;
  } cases[] = {
      {40, 59, 100, frame::SendForm::kOneMessage},
      {40, 60, 100, frame::SendForm::kTwoMessages},  // S + L equal to the capacity
      {40, 0, 100, frame::SendForm::kOneMessage},
      {16, 0, 16, frame::SendForm::kOneMessage},     // full static section: no empty second message
      {16, 1, 16, frame::SendForm::kTwoMessages},
      {0, 0, 0, frame::SendForm::kOneMessage},
      // S + L past INT_MAX: a 32-bit sum would wrap negative and pick one message.
      {1000000000, 2000000000, 2000000000, frame::SendForm::kTwoMessages},
      {INT_MAX - 16, INT_MAX, INT_MAX - 16, frame::SendForm::kTwoMessages},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.form, frame::sendForm(c.s, c.l, c.capacity)) << c.s << " " << c.l << " " << c.capacity;
  }
}

// A block of the given bytes, then S and L at their places (L only where it fits).
std::vector<char> block(int size, int s, int l, bool swap) {
  // The 64 spare bytes leave room to store S at offset 4 even for the row with a count of 0.
  std::vector<char> b(static_cast<size_t>(size) + 64, 0);
  frame::store(b.data() + 4, swap ? frame::reversed(s) : s);
  // The sum is made in long because S = INT_MAX plus 16 would overflow an int. Where L is not
  // stored, its place stays zero.
  if (s >= 0 && static_cast<long>(s) + 16 <= size) frame::store(b.data() + 12 + s, swap ? frame::reversed(l) : l);
  return b;
}

// The first fault found wins, in the order count, S, L. S + 16 may equal the count, and then no
// dynamic bytes are in this message and L may be any size from 0 up. With more bytes than that, L
// has to fit in the rest: 29 bytes with S = 8 leave 5, so L = 5 passes and L = 10 does not.
TEST(Frame, ReadSizes) {
  struct {
    int count, s, l;
    frame::Fault fault;
    bool inFrame;
  } cases[] = {
      {56, 40, 0, frame::Fault::kNone, false},
      {115, 40, 59, frame::Fault::kNone, true},
      {56, 40, 60, frame::Fault::kNone, false},         // two messages
      {60, 40, 1, frame::Fault::kNone, true},           // fewer dynamic bytes than arrived
      {16, 0, INT_MAX, frame::Fault::kNone, false},     // huge L in the two-message form is NewByteArray's to refuse
      {15, 0, 0, frame::Fault::kShort, false},
      {0, 0, 0, frame::Fault::kShort, false},
      {16, -1, 0, frame::Fault::kNegativeStatic, false},
      {16, INT_MIN, 0, frame::Fault::kNegativeStatic, false},
      {24, 9, 0, frame::Fault::kStaticPastEnd, false},
      {40, INT_MAX, 0, frame::Fault::kStaticPastEnd, false},   // S + 16 would wrap
      {40, INT_MAX - 15, 0, frame::Fault::kStaticPastEnd, false},
      {24, 8, -1, frame::Fault::kNegativeDynamic, false},
      {29, 8, 10, frame::Fault::kDynamicPastEnd, true},
      {48, 8, INT_MAX, frame::Fault::kDynamicPastEnd, true},    // S + L + 16 would wrap
      {29, 8, 5, frame::Fault::kNone, true},
  };
  // Each row runs in both byte orders. The swapped run stores reversed headers and asks readSizes
  // to turn them back, so the results must be the same.
  for (bool swap : {false, true}) {
    for (const auto &c : cases) {
      std::vector<char> b = block(c.count, c.s, c.l, swap);
      frame::Sizes sizes;
      EXPECT_EQ(c.fault, frame::readSizes(b.data(), c.count, swap, &sizes))
          << "count " << c.count << " S " << c.s << " L " << c.l << " swap " << swap;
      // The sizes are compared only when there is no fault, so callers get no promise here about
      // their contents after one.
      if (c.fault == frame::Fault::kNone) {
        EXPECT_EQ(c.s, sizes.staticSize);
        EXPECT_EQ(c.l, sizes.dynamicSize);
        EXPECT_EQ(c.inFrame, sizes.inFrame) << "count " << c.count << " S " << c.s;
      }
    }
  }
}

// Byte 0 of the block is the sender's code, and the orders differ when it is not equal to the low
// byte of the second argument.
TEST(Frame, OtherOrder) {
  char block[16] = {1};
  EXPECT_FALSE(frame::otherOrder(block, 1));
  EXPECT_TRUE(frame::otherOrder(block, 0));
  block[0] = 0;
  EXPECT_TRUE(frame::otherOrder(block, 1));
  block[0] = 1;
  EXPECT_FALSE(frame::otherOrder(block, 0x101));  // only the low byte counts
}

// Returns a std::string because out ends with the call.
std::string fault(frame::Fault f, int count, int s, int l) {
  char out[frame::kMessageBytes];
  frame::formatFault(out, sizeof out, f, count, frame::Sizes{s, l, false});
  return out;
}

TEST(Messages, FrameFaults) {
  EXPECT_EQ("Received frame too short: 10 bytes arrived, a frame has at least 16.",
            fault(frame::Fault::kShort, 10, 0, 0));
  EXPECT_EQ("Received frame has a negative static section length: -8.",
            fault(frame::Fault::kNegativeStatic, 16, -8, 0));
  // The 16 header bytes count too: a static section of 16 needs 32 bytes, and 24 arrived.
  EXPECT_EQ("Received frame's static section length 16 exceeds the 24 bytes that arrived.",
            fault(frame::Fault::kStaticPastEnd, 24, 16, 0));
  EXPECT_EQ("Received frame has a negative dynamic section length: -1.",
            fault(frame::Fault::kNegativeDynamic, 24, 8, -1));
  EXPECT_EQ("Received frame's dynamic section length 10 exceeds the 5 bytes that arrived behind its static section.",
            fault(frame::Fault::kDynamicPastEnd, 29, 8, 10));
  // The longest messages fit whole.
  EXPECT_LT(fault(frame::Fault::kDynamicPastEnd, INT_MAX, 0, INT_MIN).size() + 1, frame::kMessageBytes);
  // INT_MIN prints as 11 characters, the most an int can take. The + 1 is the terminating null,
  // and the strict comparison also fails for a text that just fills the buffer, as a cut one
  // would.
  EXPECT_LT(fault(frame::Fault::kStaticPastEnd, INT_MIN, INT_MIN, 0).size() + 1, frame::kMessageBytes);
}

TEST(Messages, SizeMismatch) {
  char out[frame::kMessageBytes];
  frame::formatSizeMismatch(out, sizeof out, 5, 6);
  EXPECT_STREQ("Trying to read a section with different size of array.\nA section Size: 5\n Destination size: 6.\n", out);
  frame::formatSizeMismatch(out, sizeof out, INT_MIN, INT_MIN);
  // 93 fixed characters and two numbers of 11 each; a shorter result would mean a truncated text.
  EXPECT_EQ(115u, std::strlen(out));
}

TEST(Messages, Capacity) {
  char out[frame::kMessageBytes];
  frame::formatCapacity(out, sizeof out, "Write", "write", 8, 16);
  EXPECT_STREQ("In method 'Write', buffer capacity is too short.\nBuffer capacity: 8.\nTrying to write: 16", out);
  frame::formatCapacity(out, sizeof out, "Write", "write", INT_MIN, INT_MIN);
  // 85 fixed characters, with 'Write' and 'write' filled in, and twice 11 for the numbers.
  EXPECT_EQ(107u, std::strlen(out));
  frame::formatCapacity(out, sizeof out, "Read", "read", 16, 24);
  EXPECT_STREQ("In method 'Read', buffer capacity is too short.\nBuffer capacity: 16.\nTrying to read: 24", out);
}

TEST(Messages, TypeMismatch) {
  char out[frame::kMessageBytes];
  frame::formatTypeMismatch(out, sizeof out, "int", "Object");
  EXPECT_STREQ("Trying to read int array into Object array.\n", out);
  // A single space is the name tavrel_getType gives an unknown code, hence three spaces in a row
  // in the text.
  frame::formatTypeMismatch(out, sizeof out, " ", "Object");
  EXPECT_STREQ("Trying to read   array into Object array.\n", out);
}

TEST(Library, TypeNames) {
  const char *names[] = {"btye", "char", "short", "boolean", "int", "long", "float", "double", "Object"};
  for (int code = 0; code <= 8; code++) EXPECT_STREQ(names[code], tavrel_getType(static_cast<char>(code)));
  // Codes on both sides of 0 to 8 are tried, negative ones included, since a char can be negative
  // here.
  for (int code : {9, 100, 127, -1, -128}) EXPECT_STREQ(" ", tavrel_getType(static_cast<char>(code)));
}

// Holds only while nothing run earlier in this test program sets the global.
TEST(Library, EncodingIsZeroUntilSet) { EXPECT_EQ(0, tavrel_encoding); }

// A JNIEnv whose FindClass and ThrowNew record what the raisers ask for.
std::string foundClass, thrownMessage;
jclass JNICALL fakeFindClass(JNIEnv *, const char *name) {
  foundClass = name;
  // The address is just a recognisable handle for fakeThrowNew to compare; it is not a real class
  // and must not be used as one.
  return reinterpret_cast<jclass>(&foundClass);
}
jint JNICALL fakeThrowNew(JNIEnv *, jclass cls, const char *message) {
  EXPECT_EQ(reinterpret_cast<jclass>(&foundClass), cls);
  thrownMessage = message;
  return 0;
}

// Functions other than these two stay null in the table, so a raiser that called another JNI
// function would crash the test. env points into its own object, so a copy would still use the
// table of the first.
struct FakeEnv {
  JNINativeInterface_ table{};
  JNIEnv env{};
  FakeEnv() {
    table.FindClass = fakeFindClass;
    table.ThrowNew = fakeThrowNew;
    env.functions = &table;
  }
};

// Each raiser overwrites foundClass and thrownMessage, so its checks must come before the next
// call.
TEST(Library, Raisers) {
  FakeEnv fake;
  tavrel_arrayIndexOutOfBoundsException(&fake.env, "some text");
  EXPECT_EQ("java/lang/ArrayIndexOutOfBoundsException", foundClass);
  EXPECT_EQ("some text", thrownMessage);
  tavrel_outOfMemoryError(&fake.env);
  EXPECT_EQ("java/lang/OutOfMemoryError", foundClass);
  EXPECT_EQ("Out of memory error.", thrownMessage);
  tavrel_typeMismatchException(&fake.env, "btye", "Object");
  EXPECT_EQ("tavrel/TypeMismatchException", foundClass);
  EXPECT_EQ("Trying to read btye array into Object array.\n", thrownMessage);
  // INT_MIN is written as a difference because 2147483648 does not fit an int literal.
  tavrel_sizeMismatchException(&fake.env, -2147483647 - 1, -1234567890);
  EXPECT_EQ("tavrel/SectionSizeMismatchException", foundClass);
  EXPECT_EQ("Trying to read a section with different size of array.\nA section Size: -2147483648\n Destination size: -1234567890.\n",
            thrownMessage);
}

}  // namespace
