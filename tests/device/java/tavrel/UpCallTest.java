package tavrel;

import java.nio.ByteOrder;
import java.util.function.Consumer;
import testkit.Check;

/**
 * A Buffer whose getObjectByteArray() changes the buffer while send or isend
 * waits for it, on 2 ranks: rank 0 sends through the device, rank 1 takes
 * the raw MPI messages. The frame on the wire is the buffer as the up-call
 * left it: S, the capacity that picks the form, the block, and the place of
 * L all come from after the call. A buffer freed by the up-call sends
 * nothing and raises IllegalStateException. The ASan build also sees that
 * nothing is written outside the block (the shrinking cases).
 */
public final class UpCallTest {
  static final ByteOrder HOST = ByteOrder.LITTLE_ENDIAN;
  static final byte[] MARKER = {42, 43, 44};

  /** A write buffer that runs change on itself inside getObjectByteArray(). */
  static final class ChangingBuffer extends ObjectWriteBuffer {
    final Consumer<ChangingBuffer> change;

    ChangingBuffer(int capacity, Consumer<ChangingBuffer> change) {
      super(capacity);
      this.change = change;
    }

    @Override public byte[] getObjectByteArray() {
      byte[] bytes = super.getObjectByteArray();  // taken first: the change may free the buffer
      change.accept(this);
      return bytes;
    }
  }

  /**
   * One case: the capacity the buffer is made with, a capacity it is grown
   * to before the send (0: none), the headers written before the send, what
   * the up-call does, the headers the frame ends with, the dynamic bytes
   * (null none), and whether they go in the frame (null: nothing is sent).
   */
  record Case(String name, int capacity, int grownTo, int[] before, Consumer<ChangingBuffer> change, int[] after,
              byte[] dynamic, Boolean inFrame) {}

  static Consumer<ChangingBuffer> resize(int capacity, int... headers) {
    return b -> {
      if (capacity < 0) b.restoreCapacity(); else b.ensureCapacity(capacity);
      Frames.writeHeaders(b, headers);
    };
  }

  static int[] headers(int n, int first) {
    int[] h = new int[n];
    for (int i = 0; i < n; i++) h[i] = first + i;
    return h;
  }

  static final int RESTORE = -1;

  static final Case[] CASES = {
    // A new, larger block: S 16 -> 24, and 24 + 20 < 64 fits only the new capacity.
    new Case("grows", 32, 0, new int[] {1, 2}, resize(64, 3, 4, 5), new int[] {3, 4, 5}, Frames.bytes(20, 1), true),
    // The same block, fewer headers: S 40 -> 16.
    new Case("rewrites", 100, 0, headers(5, 1), resize(100, 9, 10), new int[] {9, 10}, Frames.bytes(30, 2), true),
    new Case("rewrites, no dynamic bytes", 64, 0, new int[] {1, 2, 3}, resize(64, 4), new int[] {4}, null, true),
    // Back to 16 from 200: S 160 -> 8; the old place of L is far past the new block.
    new Case("shrinks", 16, 200, headers(20, 1), resize(RESTORE, 7), new int[] {7}, Frames.bytes(4, 3), true),
    new Case("shrinks, two messages", 16, 200, headers(20, 1), resize(RESTORE, 7), new int[] {7}, Frames.bytes(20, 4),
        false),
    new Case("grows, two messages", 16, 0, new int[] {1}, resize(48, 2, 3, 4, 5), new int[] {2, 3, 4, 5},
        Frames.bytes(40, 5), false),
    new Case("frees", 32, 0, new int[] {1}, Buffer::free, null, Frames.bytes(4, 6), null),
  };

  public static void main(String[] args) {
    int rank = Dev.start();
    int tag = 0;
    for (boolean blocking : new boolean[] {true, false}) {
      for (Case c : CASES) {
        String what = (blocking ? "send: " : "isend: ") + c.name;
        tag++;
        if (rank == 0) {
          send(c, blocking, tag, what);
        } else {
          if (c.inFrame != null) {
            byte[] expected = Frames.frame(HOST, c.after, c.dynamic, c.inFrame, (byte) 0);
            sameFrame(expected, Probe.rawRecv(0, tag), c.after.length, what + ": message 1");
            if (c.dynamic != null && !c.inFrame) Check.eq(c.dynamic, Probe.rawRecv(0, tag), what + ": message 2");
          }
          Check.eq(MARKER, Probe.rawRecv(0, tag), what + ": nothing else was sent");
        }
      }
    }
    Dev.end("UpCallTest");
  }

  static void send(Case c, boolean blocking, int tag, String what) {
    ChangingBuffer b = new ChangingBuffer(c.capacity, c.change);
    if (c.grownTo > 0) b.ensureCapacity(c.grownTo);
    Frames.writeHeaders(b, c.before);
    b.setObjectBytes(c.dynamic);
    if (c.inFrame == null) {
      Check.throwsExactly(IllegalStateException.class, "Buffer has been freed.", () -> {
        if (blocking) Comm.WORLD.send(b, 1, tag); else Comm.WORLD.isend(b, 1, tag);
      }, what);
    } else if (blocking) {
      Comm.WORLD.send(b, 1, tag);
    } else {
      Request r = Comm.WORLD.isend(b, 1, tag);
      Check.eq(c.dynamic != null && !c.inFrame ? 1 : 0, r.typeTag, what + ": form of the returned request");
      r.iwait();
    }
    Probe.rawSend(MARKER, 1, tag);
    if (c.inFrame != null) b.free();
  }

  /**
   * The frame matches in every byte that carries something: the byte-order
   * code, S, each section header's type code and size, L, and the dynamic
   * bytes (the bytes that the device leaves unwritten are checked by
   * WireFormatTest).
   */
  static void sameFrame(byte[] expected, byte[] got, int sections, String what) {
    Check.eq(expected.length, got.length, what + ": length");
    boolean[] carries = new boolean[expected.length];
    carries[0] = true;
    for (int i = 4; i < 8; i++) carries[i] = true;
    int s = 8 * sections;
    for (int h = 0; h < sections; h++) {
      carries[8 + 8 * h] = true;
      for (int i = 4; i < 8; i++) carries[8 + 8 * h + i] = true;
    }
    for (int i = 12 + s; i < expected.length; i++) carries[i] = true;
    for (int i = 0; i < expected.length; i++) {
      if (carries[i] && expected[i] != got[i]) {
        Check.fail(what + ": byte " + i + " expected " + expected[i] + ", got " + got[i]);
      }
    }
    Check.isTrue(true, what);
  }
}
