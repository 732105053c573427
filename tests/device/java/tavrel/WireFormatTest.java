package tavrel;

import java.nio.ByteOrder;
import testkit.Check;

/**
 * Frames on the wire, byte for byte: rank 0 sends through the device (send,
 * and isend with iwait), rank 1 receives the raw MPI messages. Capacity 100
 * with a static section of 40 bytes: 59 dynamic bytes travel in one message
 * of 115 bytes, 60 (S + L equal to the capacity) in two of 56 and 60 bytes,
 * none in one of 56. A full static section with an empty array sends its
 * frame alone, with no empty second message.
 *
 * The bytes of the frame that carry nothing go out as zeros: bytes 1 to 3
 * and the 4 bytes in front of L, even where the block held other bytes
 * (every block is filled first), and the 3 after each section header's type
 * code in a new block, which is zero-filled (the heap is first left dirty
 * where the new block is likely to come from).
 */
public final class WireFormatTest {
  static final byte FILL = (byte) 0x5A;
  static final int[] SIZES = {11, 12, 13, 14, 15};
  static final ByteOrder HOST = ByteOrder.LITTLE_ENDIAN;

  /** One case: capacity, section sizes, dynamic bytes (null for none), and whether they go in the frame. */
  record Case(String name, int capacity, int[] sizes, byte[] dynamic, boolean inFrame) {}

  static final Case[] CASES = {
    new Case("59 bytes, one message", 100, SIZES, Frames.bytes(59, 1), true),
    new Case("60 bytes, two messages", 100, SIZES, Frames.bytes(60, 1), false),
    new Case("no dynamic bytes", 100, SIZES, null, true),
    new Case("empty array", 100, SIZES, new byte[0], true),
    new Case("full static section, empty array", 16, new int[] {7, 8}, new byte[0], true),
    new Case("full static section, one byte", 16, new int[] {7, 8}, Frames.bytes(1, 9), false),
  };

  static final byte[] MARKER = {42, 43, 44};

  public static void main(String[] args) {
    int rank = Dev.start();
    Check.isTrue(Probe.encoding() == 1, "x86-64 is little-endian: tavrel_encoding 1");
    int tag = 0;
    for (boolean blocking : new boolean[] {true, false}) {
      for (Case c : CASES) {
        String what = (blocking ? "send: " : "isend: ") + c.name;
        tag++;
        if (rank == 0) {
          sendFrame(c, blocking, tag, what);
        } else {
          byte[] expected = unwrittenZeroed(Frames.frame(HOST, c.sizes, c.dynamic, c.inFrame, FILL), c.sizes.length);
          byte[] got = Probe.rawRecv(0, tag);
          Check.eq(expected, got, what + ": message 1");
          if (c.dynamic != null && !c.inFrame) {
            Check.eq(c.dynamic, Probe.rawRecv(0, tag), what + ": message 2");
          }
          // The next message is the marker: no empty second message came in between.
          Check.eq(MARKER, Probe.rawRecv(0, tag), what + ": nothing else was sent");
        }
      }
    }
    freshBlocks(rank, tag);
    Dev.end("WireFormatTest");
  }

  /** The frame with zeros where the device writes them over whatever the block held. */
  static byte[] unwrittenZeroed(byte[] frame, int sections) {
    int s = 8 * sections;
    for (int i = 1; i < 4; i++) frame[i] = 0;
    for (int i = 8 + s; i < 12 + s; i++) frame[i] = 0;
    return frame;
  }

  /**
   * A new Buffer, and a Buffer grown to a new block, each made right after a
   * Buffer of the same size was filled and freed: every byte that no native
   * writes is zero on the wire.
   */
  static void freshBlocks(int rank, int tag) {
    for (String way : new String[] {"new Buffer", "grown Buffer"}) {
      tag++;
      String what = way + ": a new block is zero-filled";
      byte[] dynamic = Frames.bytes(59, 3);
      if (rank == 0) {
        ObjectWriteBuffer dirty = new ObjectWriteBuffer(100);
        Probe.fill(dirty, FILL);
        ObjectWriteBuffer b = way.equals("new Buffer") ? null : new ObjectWriteBuffer(8);
        dirty.free();
        if (b == null) b = new ObjectWriteBuffer(100); else b.ensureCapacity(100);
        Frames.writeHeaders(b, SIZES);
        b.setObjectBytes(dynamic);
        Comm.WORLD.send(b, 1, tag);
        b.free();
      } else {
        Check.eq(Frames.frame(HOST, SIZES, dynamic, true, (byte) 0), Probe.rawRecv(0, tag), what);
      }
    }
  }

  static void sendFrame(Case c, boolean blocking, int tag, String what) {
    ObjectWriteBuffer b = new ObjectWriteBuffer(c.capacity);
    Probe.fill(b, FILL);
    Frames.writeHeaders(b, c.sizes);
    b.setObjectBytes(c.dynamic);
    if (blocking) {
      Comm.WORLD.send(b, 1, tag);
    } else {
      Request r = Comm.WORLD.isend(b, 1, tag);
      boolean two = c.dynamic != null && !c.inFrame;
      Check.eq(two ? 1 : 0, r.typeTag, what + ": typeTag of the returned request");
      Check.isTrue(two == (r.hdrReq != null), what + ": a header request only in the two-message form");
      r.iwait();
      Check.eq(Probe.requestNull(), r.requestId, what + ": request finished");
    }
    Probe.rawSend(MARKER, 1, tag);
    b.free();
  }
}
