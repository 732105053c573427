import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import tavrel.Buffer;
import tavrel.Comm;
import tavrel.ObjectReadBuffer;
import tavrel.ObjectWriteBuffer;
import tavrel.Request;
import tavrel.Status;

/**
 * Demonstration of the message device: the ranks of the job stand in a ring
 * and pass buffers to their neighbours, each frame carrying one object
 * section header and some dynamic bytes: a short text, which fits into the
 * buffer and travels as one message, or a larger payload, which does not and
 * travels as two (the frame, then the bytes). The ranks use send/recv,
 * isend/irecv with iwait, and irecv with iwaitany. Each rank notes what it
 * received; at the end the notes travel to rank 0 through the device too,
 * and rank 0 prints them in rank order.
 *
 * <pre>
 *   mpirun -np 3 build/bin/tavrel-java -cp build/jars/examples.jar DeviceDemo
 * </pre>
 */
public final class DeviceDemo {
  /** Capacity of every buffer; a receiving buffer needs at least the sender's. */
  private static final int CAPACITY = 256;
  /** Static section of every frame here: one object section header. */
  private static final int STATIC_BYTES = 8;
  /** Size of the large payload, well beyond the capacity. */
  private static final int BULK_BYTES = 100_000;

  private static final int TAG_TEXT = 1;
  private static final int TAG_BULK = 2;
  private static final int TAG_ANY_LEFT = 3;
  private static final int TAG_ANY_RIGHT = 4;
  private static final int TAG_REPORT = 9;

  private static Comm world;
  private static int rank;
  private static int left;
  private static int right;
  private static final StringBuilder notes = new StringBuilder();

  public static void main(String[] args) {
    Comm.initNative(args);
    world = Comm.WORLD;
    rank = world.id();
    int size = world.size();
    if (size < 2) {
      System.out.println("DeviceDemo needs at least 2 ranks");
      Comm.finish();
      return;
    }
    right = (rank + 1) % size;
    left = (rank + size - 1) % size;

    blockingRing(text(rank), TAG_TEXT, "send/recv");
    blockingRing(bulk(rank), TAG_BULK, "send/recv");
    nonblockingRing();
    waitAnyBothNeighbours();
    printReports(size);
    Comm.finish();
  }

  /** A frame to send: one object header, then the bytes as the dynamic section. */
  private static ObjectWriteBuffer frame(byte[] bytes) {
    ObjectWriteBuffer b = new ObjectWriteBuffer(CAPACITY);
    b.writeObjectHeader(1);
    b.setObjectBytes(bytes);
    return b;
  }

  /**
   * Blocking pass around the ring: rank 0 sends first and receives last, the
   * others receive from the left before sending to the right, so no send
   * waits on a rank that is itself sending.
   */
  private static void blockingRing(byte[] mine, int tag, String how) {
    ObjectWriteBuffer out = frame(mine);
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Status st;
    if (rank == 0) {
      world.send(out, right, tag);
      st = world.recv(in, left, tag);
    } else {
      st = world.recv(in, left, tag);
      world.send(out, right, tag);
    }
    note(how, st, in);
    out.free();
    in.free();
  }

  /** Every rank posts its receive from the left, sends to the right, then waits on both, receive first. */
  private static void nonblockingRing() {
    for (byte[] mine : new byte[][] {text(rank), bulk(rank)}) {
      int tag = mine.length > CAPACITY ? TAG_BULK : TAG_TEXT;
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      ObjectWriteBuffer out = frame(mine);
      Request r = world.irecv(in, left, tag);
      Request s = world.isend(out, right, tag);
      // The receive first: the second message of a two-message frame is
      // received only when the receive completes, so a large send may not
      // finish before that.
      Status st = r.iwait();
      s.iwait();
      note("isend/irecv+iwait", st, in);
      out.free();
      in.free();
    }
  }

  /**
   * Every rank receives from both neighbours at once (a text from the left,
   * a payload from the right) and takes the frames in the order they finish.
   */
  private static void waitAnyBothNeighbours() {
    ObjectReadBuffer fromLeft = new ObjectReadBuffer(CAPACITY);
    ObjectReadBuffer fromRight = new ObjectReadBuffer(CAPACITY);
    Request[] recvs = {world.irecv(fromLeft, left, TAG_ANY_LEFT), world.irecv(fromRight, right, TAG_ANY_RIGHT)};
    ObjectReadBuffer[] into = {fromLeft, fromRight};
    ObjectWriteBuffer toRight = frame(text(rank));
    ObjectWriteBuffer toLeft = frame(bulk(rank));
    Request s1 = world.isend(toRight, right, TAG_ANY_LEFT);
    Request s2 = world.isend(toLeft, left, TAG_ANY_RIGHT);
    for (int k = 0; k < recvs.length; k++) {
      Status st = Request.iwaitany(recvs);
      // The shared Status is overwritten by the next iwaitany: read it now.
      note("irecv+iwaitany[" + st.index + "]", st, into[st.index]);
    }
    s1.iwait();
    s2.iwait();
    for (Buffer b : new Buffer[] {fromLeft, fromRight, toRight, toLeft}) {
      b.free();
    }
  }

  /** Notes one received frame: who sent it, in which form, what it carried. */
  private static void note(String how, Status st, ObjectReadBuffer in) {
    in.readObjectHeader(1);
    byte[] got = in.receivedBytes();
    int length = got == null ? 0 : got.length;
    String form = STATIC_BYTES + length < CAPACITY ? "1 message" : "2 messages";
    String what;
    if (got == null) {
      what = "(no dynamic bytes)";
    } else if (length <= CAPACITY) {
      what = "\"" + new String(got, StandardCharsets.UTF_8) + "\"";
    } else {
      String head = new String(got, 0, 24, StandardCharsets.UTF_8).trim();
      what = "\"" + head + "...\" " + (Arrays.equals(got, bulk(st.source)) ? "(content intact)" : "(CONTENT WRONG)");
    }
    notes.append(String.format("  %-20s from rank %d, tag %d, %-11s %6d B: %s%n", how, st.source, st.tag, form + ",",
        length, what));
  }

  private static byte[] text(int who) {
    return ("hello from rank " + who).getBytes(StandardCharsets.UTF_8);
  }

  /** A payload of BULK_BYTES that the receiver can check: a heading, then a pattern of the sender's rank. */
  private static byte[] bulk(int who) {
    byte[] b = new byte[BULK_BYTES];
    byte[] head = String.format("bulk of rank %-11d", who).getBytes(StandardCharsets.UTF_8);
    System.arraycopy(head, 0, b, 0, head.length);
    for (int i = head.length; i < b.length; i++) {
      b[i] = (byte) (i * 7 + who);
    }
    return b;
  }

  /** Rank 0 prints its notes, then those of every other rank, which arrive through the device. */
  private static void printReports(int size) {
    if (rank == 0) {
      System.out.printf("DeviceDemo: %d ranks in a ring; buffers of capacity %d B: a frame of %d B static "
          + "section plus L dynamic bytes goes as one message when %d + L < %d, else as two%n",
          size, CAPACITY, STATIC_BYTES, STATIC_BYTES, CAPACITY);
      System.out.print("rank 0 received:\n" + notes);
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      for (int from = 1; from < size; from++) {
        world.recv(in, from, TAG_REPORT);
        in.readObjectHeader(1);
        System.out.print("rank " + from + " received:\n" + new String(in.receivedBytes(), StandardCharsets.UTF_8));
        in.ensureCapacity(CAPACITY); // empty again for the next frame's header
      }
      in.free();
    } else {
      ObjectWriteBuffer out = frame(notes.toString().getBytes(StandardCharsets.UTF_8));
      world.send(out, 0, TAG_REPORT);
      out.free();
    }
  }
}
