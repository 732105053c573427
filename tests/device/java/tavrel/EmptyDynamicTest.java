package tavrel;

import java.nio.ByteOrder;
import testkit.Check;

/**
 * A frame with L = 0 after a frame with dynamic bytes, into the same
 * receiving buffer, on 2 ranks (rank 0 sends, rank 1 receives): receivedBytes()
 * is null after it, never the earlier frame's array, through recv, irecv +
 * iwait and irecv + iwaitany, after an earlier frame of either form.
 *
 * The frames with L = 0: a sender without dynamic bytes (null), one with an
 * empty array, one whose static section fills its capacity with an empty
 * array (one message of S + 16 bytes, no empty second message), a frame of
 * the other byte order, and a frame with bytes behind an L of 0. After each,
 * a marker frame arrives whole: nothing else was sent or left queued.
 */
public final class EmptyDynamicTest {
  static final int CAPACITY = 100;
  static int rank, tag;
  static final String[] WAYS = {"recv", "irecv/iwait", "irecv/iwaitany"};
  static final byte[] MARKER = {42, 43};

  /** The earlier frame: its dynamic bytes, in one message (20) or two (200). */
  static final int[] PRIOR = {20, 200};

  /** A frame with L = 0: how rank 0 sends it, and the section sizes rank 1 reads. */
  record Empty(String name, int[] sizes, Runnable send) {}

  static final Empty[] EMPTIES = {
    new Empty("no array", new int[] {1}, () -> send(CAPACITY, null, 1)),
    new Empty("empty array", new int[] {2}, () -> send(CAPACITY, new byte[0], 2)),
    new Empty("static section full, empty array", new int[] {3, 4}, () -> send(16, new byte[0], 3, 4)),
    new Empty("big-endian frame", new int[] {5},
        () -> Probe.rawSend(Frames.frame(ByteOrder.BIG_ENDIAN, new int[] {5}, new byte[0], true, (byte) 0), 1, tag)),
    new Empty("bytes behind an L of 0", new int[] {6},
        () -> Probe.rawSend(Frames.frame(ByteOrder.LITTLE_ENDIAN, new int[] {6}, 0, new byte[] {9, 9}, true, (byte) 7),
            1, tag)),
  };

  public static void main(String[] args) {
    rank = Dev.start();
    ObjectReadBuffer in = rank == 1 ? new ObjectReadBuffer(CAPACITY) : null;
    for (String way : WAYS) {
      for (int prior : PRIOR) {
        for (Empty e : EMPTIES) {
          tag++;
          byte[] bytes = Frames.bytes(prior, tag);
          if (rank == 0) {
            send(CAPACITY, bytes, 9);
            e.send.run();
            send(CAPACITY, MARKER, 10);
          } else {
            String what = way + ", after " + prior + " bytes, " + e.name;
            receive(in, way, 9);
            Check.eq(bytes, in.receivedBytes(), what + ": the earlier frame's bytes");
            receive(in, way, e.sizes);
            Check.isTrue(in.receivedBytes() == null, what + ": no bytes left from the earlier frame");
            receive(in, way, 10);
            Check.eq(MARKER, in.receivedBytes(), what + ": the next frame arrives whole");
          }
        }
      }
    }
    if (in != null) in.free();
    Dev.end("EmptyDynamicTest");
  }

  /** Sends a frame of the given section sizes and dynamic bytes from a buffer of the capacity. */
  static void send(int capacity, byte[] dynamic, int... sizes) {
    ObjectWriteBuffer b = new ObjectWriteBuffer(capacity);
    Frames.writeHeaders(b, sizes);
    b.setObjectBytes(dynamic);
    if (tag % 2 == 0) {
      Comm.WORLD.send(b, 1, tag);
    } else {
      Comm.WORLD.isend(b, 1, tag).iwait();
    }
    b.free();
  }

  /** Receives the next frame into in, in the given way, and reads its headers. */
  static void receive(ObjectReadBuffer in, String way, int... sizes) {
    in.ensureCapacity(CAPACITY);
    Status st;
    if (way.equals("recv")) {
      st = Comm.WORLD.recv(in, 0, tag);
    } else {
      Request r = Comm.WORLD.irecv(in, 0, tag);
      st = way.equals("irecv/iwait") ? r.iwait() : Request.iwaitany(new Request[] {Request.MPI_REQUEST_NULL, r});
    }
    Check.eq(0, st.source, way + ": source");
    Check.eq(tag, st.tag, way + ": tag");
    for (int size : sizes) in.readObjectHeader(size);
  }
}
