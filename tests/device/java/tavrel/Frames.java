package tavrel;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Builds device frames byte by byte, in either byte order, as a peer host would. */
final class Frames {
  private Frames() {}

  /**
   * A frame whose static section holds one object section header per entry
   * of sizes, with L = dynamicLength; the dynamic bytes are appended when
   * inFrame. Bytes the device does not write hold filler.
   */
  static byte[] frame(ByteOrder order, int[] sizes, int dynamicLength, byte[] dynamic, boolean inFrame, byte filler) {
    int s = 8 * sizes.length;
    int n = s + 16 + (inFrame ? dynamic.length : 0);
    ByteBuffer b = ByteBuffer.allocate(n).order(order);
    for (int i = 0; i < n; i++) b.put(i, filler);
    b.put(0, (byte) (order == ByteOrder.BIG_ENDIAN ? 0 : 1));
    b.putInt(4, s);
    for (int i = 0; i < sizes.length; i++) {
      b.put(8 + 8 * i, (byte) 8);
      b.putInt(12 + 8 * i, sizes[i]);
    }
    b.putInt(12 + s, dynamicLength);
    if (inFrame) {
      for (int i = 0; i < dynamic.length; i++) b.put(16 + s + i, dynamic[i]);
    }
    return b.array();
  }

  /** The frame with L equal to the dynamic bytes' length (none for null). */
  static byte[] frame(ByteOrder order, int[] sizes, byte[] dynamic, boolean inFrame, byte filler) {
    return frame(order, sizes, dynamic == null ? 0 : dynamic.length, dynamic == null ? new byte[0] : dynamic,
        inFrame, filler);
  }

  /** A raw message of the given bytes from a 32-bit value list in the given order. */
  static byte[] words(ByteOrder order, int... values) {
    ByteBuffer b = ByteBuffer.allocate(4 * values.length).order(order);
    for (int v : values) b.putInt(v);
    return b.array();
  }

  /** n bytes that start at first and count up. */
  static byte[] bytes(int n, int first) {
    byte[] b = new byte[n];
    for (int i = 0; i < n; i++) b[i] = (byte) (first + i);
    return b;
  }

  /** Writes object section headers of the given sizes into the buffer. */
  static void writeHeaders(ObjectWriteBuffer b, int... sizes) {
    for (int size : sizes) b.writeObjectHeader(size);
  }
}
