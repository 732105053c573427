package tavrel;

import java.nio.ByteOrder;
import testkit.Check;

/**
 * Frames from a host of the other byte order: rank 0 plays a big-endian host
 * and sends raw frames with plain MPI; rank 1 receives them through the
 * device with recv, irecv + iwait and irecv + iwaitany. The same buffer gets
 * frames of both orders in a row without being reset in between, so byte 0
 * holds the previous sender's code when the next frame comes in: the sizes
 * must be read by the new frame's code against this host's, not against the
 * byte that was there before.
 */
public final class ByteOrderTest {
  static final ByteOrder BE = ByteOrder.BIG_ENDIAN;
  static final ByteOrder LE = ByteOrder.LITTLE_ENDIAN;
  static final int[] SIZES = {3, 70000};  // S = 16; both sizes change when reversed
  static final int CAPACITY = 100;

  /** A frame: its byte order, dynamic length (-1 none), and whether the buffer is reset before it. */
  record Row(ByteOrder order, int length, boolean reset) {
    boolean inFrame() { return length >= 0 && 16 + length < CAPACITY; }
    String name() { return (order == BE ? "big-endian" : "little-endian") + ", L " + length + (reset ? ", reset" : ", reused"); }
  }

  static final Row[] ROWS = {
    new Row(BE, 5, true),
    new Row(LE, 7, false),
    new Row(BE, 300, false),
    new Row(BE, 9, false),
    new Row(BE, -1, false),
    new Row(LE, 301, false),
    new Row(BE, 302, true),
  };

  static final String[] WAYS = {"recv", "irecv/iwait", "irecv/iwaitany"};

  public static void main(String[] args) {
    int rank = Dev.start();
    int tag = 0;
    ObjectReadBuffer in = rank == 1 ? new ObjectReadBuffer(CAPACITY) : null;
    for (String way : WAYS) {
      for (Row row : ROWS) {
        tag++;
        byte[] dynamic = row.length < 0 ? null : Frames.bytes(row.length, tag);
        if (rank == 0) {
          Probe.rawSend(Frames.frame(row.order, SIZES, dynamic, row.inFrame(), (byte) 0), 1, tag);
          if (dynamic != null && !row.inFrame()) Probe.rawSend(dynamic, 1, tag);
        } else {
          receive(in, way, row, dynamic, tag);
        }
      }
    }
    if (in != null) in.free();
    Dev.end("ByteOrderTest");
  }

  static void receive(ObjectReadBuffer in, String way, Row row, byte[] dynamic, int tag) {
    String what = way + ", " + row.name();
    if (row.reset) {
      in.ensureCapacity(CAPACITY);
      Check.eq(1, Probe.block(in, 0, 1)[0], what + ": ensureCapacity stamps the local code");
    }
    byte[] before = new byte[] {1};
    in.byte_buf = before;
    Status st;
    if (way.equals("recv")) {
      st = Comm.WORLD.recv(in, 0, tag);
    } else {
      Request r = Comm.WORLD.irecv(in, 0, tag);
      st = way.equals("irecv/iwait") ? r.iwait() : Request.iwaitany(new Request[] {r});
    }
    Check.eq(0, st.source, what + ": source");
    Check.eq(tag, st.tag, what + ": tag");
    if (dynamic == null) {
      Check.isTrue(in.receivedBytes() == null, what + ": L = 0 leaves no bytes (null)");
    } else {
      Check.eq(dynamic, in.receivedBytes(), what + ": byte_buf");
    }
    Check.eq(row.order == BE ? 0 : 1, Probe.block(in, 0, 1)[0], what + ": byte 0 holds the sender's code");
    if (!row.reset) return;
    // The static section stays in the sender's order; the reader corrects it.
    Check.throwsExactly(SectionSizeMismatchException.class,
        "Trying to read a section with different size of array.\nA section Size: 3\n Destination size: 4.\n",
        () -> in.readObjectHeader(4), what + ": size read in the sender's order");
    for (int size : SIZES) in.readObjectHeader(size);
    Check.eq(16, Probe.record(in)[3], what + ": both headers read");
  }
}
