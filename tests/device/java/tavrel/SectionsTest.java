package tavrel;

import testkit.Check;

/**
 * Section headers and the exact exception messages of the device, and the
 * native buffer record: creation, growth, shrinking back, and clean failure
 * on a bad capacity or a failed allocation. Every rank runs it on its own.
 */
public final class SectionsTest {
  static final String SIZE_MSG =
      "Trying to read a section with different size of array.\nA section Size: %d\n Destination size: %d.\n";

  public static void main(String[] args) {
    setEndianAlone();
    Dev.start();
    writing();
    reading();
    typeNames();
    readingPastCapacity();
    bufferRecord();
    badCapacity();
    failedAllocation();
    Dev.end("SectionsTest");
  }

  /** Before tavrel.Comm is loaded, Buffer.setEndian alone serves the buffer and section natives. */
  static void setEndianAlone() {
    Check.isTrue(!Probe.commInitRan(), "Comm.init has not run yet");
    Check.eq(1, Probe.encoding(), "setEndian sets tavrel_encoding to 1 on x86-64");
    ObjectWriteBuffer b = new ObjectWriteBuffer(8);
    Check.eq(new int[] {8, 8, 0, 0}, Probe.record(b), "record made without Comm.init");
    Check.eq(1, Probe.block(b, 0, 1)[0], "byte 0 stamped with the local code");
    b.writeObjectHeader(2);
    Check.eq(8, Probe.record(b)[2], "a header written without Comm.init");
    b.free();
  }

  static void writing() {
    ObjectWriteBuffer b = new ObjectWriteBuffer(8);
    b.writeObjectHeader(0x01020304);
    Check.eq(8, Probe.record(b)[2], "first header fits a capacity of 8");
    Check.eq(new byte[] {8}, Probe.block(b, 8, 1), "type code of an object section");
    Check.eq(new byte[] {4, 3, 2, 1}, Probe.block(b, 12, 4), "size in the host's order");
    byte[] block = Probe.block(b, 0, 24);
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class,
        "In method 'Write', buffer capacity is too short.\nBuffer capacity: 8.\nTrying to write: 16",
        () -> b.writeObjectHeader(1), "second header on capacity 8");
    Check.eq(8, Probe.record(b)[2], "staticSize unchanged");
    Check.eq(block, Probe.block(b, 0, 24), "block unchanged");
    b.free();
  }

  /** A read buffer with headers of the given type codes and sizes poked into its static section. */
  static ObjectReadBuffer withHeaders(int capacity, int[][] headers) {
    ObjectReadBuffer b = new ObjectReadBuffer(capacity);
    for (int i = 0; i < headers.length; i++) {
      byte[] h = Frames.words(java.nio.ByteOrder.LITTLE_ENDIAN, headers[i][0], headers[i][1]);
      Probe.poke(b, 8 + 8 * i, h);
    }
    return b;
  }

  static void reading() {
    // Written by writeObjectHeader and read back.
    ObjectWriteBuffer w = new ObjectWriteBuffer(16);
    w.writeObjectHeader(7);
    w.writeObjectHeader(-7);
    ObjectReadBuffer r = new ObjectReadBuffer(16);
    Probe.poke(r, 0, Probe.block(w, 0, 32));
    r.readObjectHeader(7);
    Check.eq(8, Probe.record(r)[3], "matching header consumed");
    r.readObjectHeader(-7);
    Check.eq(16, Probe.record(r)[3], "second header consumed");
    w.free();
    r.free();

    // {type, stored size, expected size, exception (null none), message, readOffset after}
    Object[][] cases = {
      {8, 5, 6, SectionSizeMismatchException.class, String.format(SIZE_MSG, 5, 6), 0},
      {4, 5, 5, TypeMismatchException.class, "Trying to read int array into Object array.\n", 8},
      {4, 5, 6, TypeMismatchException.class, "Trying to read int array into Object array.\n", 0},
      {8, Integer.MIN_VALUE, -1234567890, SectionSizeMismatchException.class,
       String.format(SIZE_MSG, Integer.MIN_VALUE, -1234567890), 0},
    };
    for (Object[] c : cases) {
      String what = "header type " + c[0] + " size " + c[1] + " read as " + c[2];
      ObjectReadBuffer b = withHeaders(16, new int[][] {{(Integer) c[0], (Integer) c[1]}});
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> cls = (Class<? extends Throwable>) c[3];
      Check.throwsExactly(cls, (String) c[4], () -> b.readObjectHeader((Integer) c[2]), what);
      Check.eq((long) (Integer) c[5], (long) Probe.record(b)[3], what + ": readOffset");
      b.free();
    }
    Check.eq(115, String.format(SIZE_MSG, Integer.MIN_VALUE, Integer.MIN_VALUE).length(),
        "the longest size message is formatted whole");
  }

  static void typeNames() {
    String[] names = {"btye", "char", "short", "boolean", "int", "long", "float", "double"};
    for (int code = -1; code <= 9; code++) {
      if (code == 8) continue;
      String name = code >= 0 && code < 8 ? names[code] : " ";
      ObjectReadBuffer b = withHeaders(8, new int[][] {{code & 0xff, 1}});
      Check.throwsExactly(TypeMismatchException.class, "Trying to read " + name + " array into Object array.\n",
          () -> b.readObjectHeader(2), "type code " + code);
      b.free();
    }
  }

  static void readingPastCapacity() {
    ObjectReadBuffer b = withHeaders(16, new int[][] {{8, 1}, {8, 2}});
    b.readObjectHeader(1);
    b.readObjectHeader(2);
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class,
        "In method 'Read', buffer capacity is too short.\nBuffer capacity: 16.\nTrying to read: 24",
        () -> b.readObjectHeader(3), "reading a header past the capacity");
    Check.eq(16, Probe.record(b)[3], "readOffset unchanged");
    b.free();
    ObjectReadBuffer empty = new ObjectReadBuffer(0);
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class,
        "In method 'Read', buffer capacity is too short.\nBuffer capacity: 0.\nTrying to read: 8",
        () -> empty.readObjectHeader(0), "reading a header from capacity 0");
    empty.free();
  }

  static void bufferRecord() {
    int code = Probe.encoding();
    Buffer zero = new Buffer(0);
    Check.eq(new int[] {0, 0, 0, 0}, Probe.record(zero), "nativeBuffer(0) record");
    Check.eq(code, Probe.block(zero, 0, 1)[0], "nativeBuffer(0) stamps byte 0");
    zero.free();

    ObjectWriteBuffer b = new ObjectWriteBuffer(32);
    long address = Probe.blockAddress(b);
    b.writeObjectHeader(3);
    Probe.poke(b, 0, new byte[] {0, 9, 9});
    byte[] rest = Probe.block(b, 1, 47);
    b.ensureCapacity(32);
    Check.eq(address, Probe.blockAddress(b), "ensureCapacity within the capacity keeps the block");
    Check.eq(rest, Probe.block(b, 1, 47), "and its contents from byte 1 on");
    Check.eq(new int[] {32, 32, 0, 0}, Probe.record(b), "but resets the positions");
    Check.eq(code, Probe.block(b, 0, 1)[0], "and byte 0");

    b.writeObjectHeader(3);
    b.ensureCapacity(64);
    Check.eq(new int[] {32, 64, 0, 0}, Probe.record(b), "ensureCapacity grows; initialCapacity kept");
    Check.eq(code, Probe.block(b, 0, 1)[0], "grown block stamped");
    Probe.block(b, 0, 80);  // the whole new block is there
    b.restoreCapacity();
    Check.eq(new int[] {32, 32, 0, 0}, Probe.record(b), "restoreCapacity shrinks back");
    long restored = Probe.blockAddress(b);
    b.writeObjectHeader(3);
    b.restoreCapacity();
    Check.eq(restored, Probe.blockAddress(b), "restoreCapacity without growth keeps the block");
    Check.eq(new int[] {32, 32, 0, 0}, Probe.record(b), "and resets the positions");
    b.free();
  }

  static void badCapacity() {
    Check.throwsExactly(IllegalArgumentException.class, "Buffer capacity must not be negative: -1.",
        () -> new Buffer(-1), "negative capacity");
    String tooLarge = "Buffer capacity too large: %d (the block of capacity + 16 bytes must fit an int).";
    Check.throwsExactly(IllegalArgumentException.class, String.format(tooLarge, Integer.MAX_VALUE - 15),
        () -> new Buffer(Integer.MAX_VALUE - 15), "capacity + 16 past INT_MAX");

    ObjectWriteBuffer b = new ObjectWriteBuffer(16);
    b.writeObjectHeader(1);
    long address = Probe.blockAddress(b);
    int[] record = Probe.record(b);
    Check.throwsExactly(IllegalArgumentException.class, "Buffer capacity must not be negative: -5.",
        () -> b.ensureCapacity(-5), "ensureCapacity to a negative capacity");
    Check.throwsExactly(IllegalArgumentException.class, String.format(tooLarge, Integer.MAX_VALUE),
        () -> b.ensureCapacity(Integer.MAX_VALUE), "ensureCapacity past INT_MAX - 16");
    Check.eq(record, Probe.record(b), "record unchanged");
    Check.eq(address, Probe.blockAddress(b), "block unchanged");
    b.free();
  }

  static void failedAllocation() {
    // ASan's allocator stops the process on a failed allocation instead of
    // returning null; only the plain build can show the native's answer.
    if (Probe.underAsan()) return;
    int huge = 1 << 30;
    ObjectWriteBuffer b = new ObjectWriteBuffer(64);
    b.writeObjectHeader(1);
    int[] record = Probe.record(b);
    long address = Probe.blockAddress(b);
    Probe.limitMemory(64 << 20);
    try {
      Check.throwsExactly(OutOfMemoryError.class, "Out of memory error.", () -> b.ensureCapacity(huge),
          "ensureCapacity whose allocation fails");
      Check.throwsExactly(OutOfMemoryError.class, "Out of memory error.", () -> new Buffer(huge),
          "nativeBuffer whose allocation fails");
    } finally {
      Probe.limitMemory(0);
    }
    Check.eq(record, Probe.record(b), "record unchanged after a failed growth");
    Check.eq(address, Probe.blockAddress(b), "block kept after a failed growth");
    b.free();
  }
}
