package tavrel;

import java.nio.ByteOrder;
import testkit.Check;

/**
 * What a receiver takes from the wire, on 3 ranks (rank 0 receives, ranks 1
 * and 2 send raw frames with plain MPI), through recv, irecv + iwait and
 * irecv + iwaitany:
 *
 * - The second message of a two-message frame is received from the first
 *   message's actual source and tag, not from the wildcards of the receive.
 *   Rank 2's whole frame reaches rank 0 between rank 1's header and rank 1's
 *   dynamic bytes; and rank 1 sends another frame of another tag between its
 *   header and its dynamic bytes.
 * - A malformed frame raises ArrayIndexOutOfBoundsException with what is
 *   wrong, leaves byte_buf alone and reads nothing outside the block (the
 *   ASan build checks that); a dynamic length too large for a Java array
 *   leaves the OutOfMemoryError of NewByteArray pending, and the message
 *   that follows as the frame's second one (of whatever length) is received
 *   and dropped, not taken as the next frame. A message of fewer than 16
 *   bytes from a real rank, an empty one included, is malformed.
 * - A receive from MPI_PROC_NULL completes at once with a Status whose
 *   source is MPI_PROC_NULL, and leaves the buffer untouched.
 */
public final class ReceiveMendsTest {
  static final ByteOrder LE = ByteOrder.LITTLE_ENDIAN;
  static final String[] WAYS = {"recv", "irecv/iwait", "irecv/iwaitany"};
  static final int GO = 99, GO2 = 98;
  static final int[] ONE = {1};  // one section header: S = 8
  static final int CAPACITY = 32;

  static int rank;

  public static void main(String[] args) {
    rank = Dev.start();
    for (String way : WAYS) {
      twoSenders(way);
      Probe.barrier();
      tagBetween(way);
      Probe.barrier();
    }
    for (String way : WAYS) malformed(way);
    if (rank == 0) {
      for (String way : WAYS) procNull(way);
    }
    Dev.end("ReceiveMendsTest");
  }

  /** A two-message frame header (count S + 16) announcing length dynamic bytes. */
  static byte[] header(int length) {
    return Frames.frame(LE, ONE, length, new byte[0], false, (byte) 0);
  }

  /** Receives one frame into b from the wildcards, in the given way. */
  static Status receive(String way, ObjectReadBuffer b, int source, int tag) {
    switch (way) {
      case "recv":
        return Comm.WORLD.recv(b, source, tag);
      case "irecv/iwait":
        return Comm.WORLD.irecv(b, source, tag).iwait();
      default:
        return Request.iwaitany(new Request[] {Request.MPI_REQUEST_NULL, Comm.WORLD.irecv(b, source, tag)});
    }
  }

  static void twoSenders(String way) {
    final int tag = 7;
    byte[] d1 = {1, 1, 1, 1}, d2 = {2, 2, 2, 2, 2, 2};
    if (rank == 1) {
      Probe.rawSend(header(d1.length), 0, tag);
      Probe.rawSend(new byte[] {0}, 2, GO);
      Probe.rawRecv(2, GO2);  // rank 2's frame has gone to rank 0
      Probe.rawSend(d1, 0, tag);
    } else if (rank == 2) {
      Probe.rawRecv(1, GO);
      Probe.rawSend(header(d2.length), 0, tag);
      Probe.rawSend(d2, 0, tag);
      Probe.rawSend(new byte[] {0}, 1, GO2);
    } else {
      String what = way + ", two senders, ANY_SOURCE";
      ObjectReadBuffer b = new ObjectReadBuffer(CAPACITY);
      boolean[] seen = new boolean[3];
      for (int i = 0; i < 2; i++) {
        b.ensureCapacity(CAPACITY);
        Status st = receive(way, b, Probe.anySource(), Probe.anyTag());
        Check.isTrue(st.source == 1 || st.source == 2, what + ": source " + st.source);
        Check.eq(tag, st.tag, what + ": tag");
        Check.eq(st.source == 1 ? d1 : d2, b.receivedBytes(), what + ": dynamic bytes of the same sender");
        seen[st.source] = true;
      }
      Check.isTrue(seen[1] && seen[2], what + ": one frame from each");
      b.free();
    }
  }

  static void tagBetween(String way) {
    byte[] d = {3, 3, 3, 3};
    byte[] other = {9, 9, 9};
    if (rank == 1) {
      Probe.rawSend(header(d.length), 0, 7);
      Probe.rawSend(Frames.frame(LE, ONE, other, true, (byte) 0), 0, 8);
      Probe.rawSend(d, 0, 7);
    } else if (rank == 0) {
      String what = way + ", another tag in between, ANY_TAG";
      ObjectReadBuffer b = new ObjectReadBuffer(CAPACITY);
      Status st = receive(way, b, 1, Probe.anyTag());
      Check.eq(7, st.tag, what + ": tag of the first frame");
      Check.eq(d, b.receivedBytes(), what + ": dynamic bytes of the first frame");
      b.ensureCapacity(CAPACITY);
      st = receive(way, b, Probe.anySource(), Probe.anyTag());
      Check.eq(8, st.tag, what + ": tag of the frame in between");
      Check.eq(other, b.receivedBytes(), what + ": its bytes");
      b.free();
    }
  }

  /**
   * A malformed frame: its bytes, the message (OutOfMemoryError when null),
   * and the second message that its sender sends behind it (null: none).
   */
  record Bad(String name, byte[] bytes, String message, byte[] second) {
    Bad(String name, byte[] bytes, String message) { this(name, bytes, message, null); }
  }

  static byte[] raw(int s, int l, int count) {
    byte[] f = new byte[count];
    byte[] w = Frames.words(LE, 1, s);
    System.arraycopy(w, 0, f, 0, Math.min(count, 8));
    if (s >= 0 && (long) s + 16 <= count) System.arraycopy(Frames.words(LE, l), 0, f, 12 + s, 4);
    return f;
  }

  static final Bad[] BAD = {
    new Bad("10 bytes", raw(0, 0, 10), "Received frame too short: 10 bytes arrived, a frame has at least 16."),
    new Bad("0 bytes", raw(0, 0, 0), "Received frame too short: 0 bytes arrived, a frame has at least 16."),
    new Bad("negative S", raw(-8, 0, 16), "Received frame has a negative static section length: -8."),
    new Bad("S past the end", raw(16, 0, 24),
        "Received frame's static section length 16 exceeds the 24 bytes that arrived."),
    new Bad("S of INT_MAX", raw(Integer.MAX_VALUE, 0, 40),
        "Received frame's static section length 2147483647 exceeds the 40 bytes that arrived."),
    new Bad("negative L", raw(8, -1, 24), "Received frame has a negative dynamic section length: -1."),
    new Bad("L past the end", raw(8, 10, 29),
        "Received frame's dynamic section length 10 exceeds the 5 bytes that arrived behind its static section."),
    new Bad("L of INT_MAX in the frame", raw(8, Integer.MAX_VALUE, 48),
        "Received frame's dynamic section length 2147483647 exceeds the 24 bytes that arrived behind its static section."),
    new Bad("L of INT_MAX as a second message", raw(8, Integer.MAX_VALUE, 24), null, new byte[] {7, 7, 7}),
  };

  static void procNull(String way) {
    String what = way + " from MPI_PROC_NULL";
    ObjectReadBuffer b = new ObjectReadBuffer(CAPACITY);
    Probe.fill(b, (byte) 0x33);
    Probe.poke(b, 0, new byte[] {0});  // as a frame from the other byte order would leave it
    byte[] block = Probe.block(b, 0, CAPACITY + 16);
    byte[] before = {1};
    b.byte_buf = before;
    Status st = receive(way, b, Probe.procNull(), 5);
    Check.eq(Probe.procNull(), st.source, what + ": source");
    Check.eq(Probe.anyTag(), st.tag, what + ": tag of the empty status that MPI gives");
    if (way.equals("irecv/iwaitany")) Check.eq(1, st.index, what + ": index");
    Check.eq(block, Probe.block(b, 0, CAPACITY + 16), what + ": block untouched");
    Check.isTrue(b.byte_buf == before, what + ": byte_buf untouched");
    Check.eq(new int[] {CAPACITY, CAPACITY, 0, 0}, Probe.record(b), what + ": record untouched");
    b.free();
  }

  static void malformed(String way) {
    int tag = 20;
    if (rank == 1) {
      for (Bad bad : BAD) {
        Probe.rawSend(bad.bytes, 0, tag);
        if (bad.second != null) Probe.rawSend(bad.second, 0, tag);
      }
      Probe.rawSend(Frames.frame(LE, ONE, new byte[] {5}, true, (byte) 0), 0, tag);
    } else if (rank == 0) {
      ObjectReadBuffer b = new ObjectReadBuffer(CAPACITY);
      for (Bad bad : BAD) {
        String what = way + ", " + bad.name;
        byte[] before = {1};
        b.byte_buf = before;
        Class<? extends Throwable> cls =
            bad.message == null ? OutOfMemoryError.class : ArrayIndexOutOfBoundsException.class;
        Check.throwsExactly(cls, bad.message, () -> receive(way, b, 1, tag), what);
        Check.isTrue(b.byte_buf == before, what + ": byte_buf unchanged");
      }
      // The stream goes on: the next frame is taken whole.
      b.ensureCapacity(CAPACITY);
      receive(way, b, 1, tag);
      Check.eq(new byte[] {5}, b.receivedBytes(), way + ": a good frame after the bad ones");
      b.free();
    }
  }
}
