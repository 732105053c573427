package tavrel;

import testkit.Check;

/**
 * Allocations that fail inside the natives, on 2 ranks. The test helper
 * makes a chosen NewObject, or the pin of the ranks array, fail with an
 * OutOfMemoryError, as the JVM does when memory runs out.
 *
 * - A Status that cannot be made in recv or iwait still lets the transfer
 *   finish: a receive takes its frame's second message (the next frame is
 *   taken whole), a two-message send releases its pin and waits for its
 *   header request. The OutOfMemoryError comes out afterwards.
 * - A Request that isend or irecv cannot make, a Comm that dup or create
 *   cannot make, and a ranks array that create cannot pin: the native
 *   returns with the OutOfMemoryError pending and no further JNI call
 *   (-Xcheck:jni would report one); isend and irecv post nothing, dup and
 *   create make no communicator, or free the one made. When the data
 *   request of a two-message isend cannot be made, both of its messages
 *   still go and its pin is released.
 *
 * Rank 0 makes the allocations fail; rank 1 sends or receives the frames
 * that show the stream intact. An argument names the one case to run.
 */
public final class FailedAllocationsTest {
  static final String REFUSED = "object refused by the test";
  static final int CAPACITY = 50;  // 60 dynamic bytes go as a second message

  static int rank;

  record Case(String name, Runnable body) {}

  static final Case[] CASES = {
    new Case("recv-status", () -> receiveStatus("recv")),
    new Case("iwait-status", () -> receiveStatus("irecv/iwait")),
    new Case("send-iwait-status", () -> sendIwaitStatus(0)),
    new Case("send-iwait-header-status", () -> sendIwaitStatus(1)),
    new Case("isend-header-request", () -> isendRequest(0, 10)),
    new Case("isend-data-request", () -> isendRequest(1, 60)),
    new Case("irecv-request", FailedAllocationsTest::irecvRequest),
    new Case("dup", FailedAllocationsTest::dup),
    new Case("create-pin", () -> create(true)),
    new Case("create-comm", () -> create(false)),
  };

  public static void main(String[] args) {
    rank = Dev.start();
    Probe.hookJni();
    String only = args.length > 0 ? args[0] : null;
    int tag = 0;
    for (Case c : CASES) {
      tag++;
      if (only != null && !only.equals(c.name)) continue;
      caseTag = 100 * tag;
      c.body.run();
      Check.eq(-1, Probe.newObjectsToPass(), c.name + ": the refused NewObject was reached");
      Check.eq(0, Probe.pinsHeld(), c.name + ": nothing left pinned");
      Probe.barrier();
    }
    Probe.unhookJni();
    Dev.end("FailedAllocationsTest");
  }

  static int caseTag;

  static ObjectWriteBuffer frame(byte[] bytes) {
    ObjectWriteBuffer b = new ObjectWriteBuffer(CAPACITY);
    b.writeObjectHeader(bytes.length);
    b.setObjectBytes(bytes);
    return b;
  }

  static void sendFrame(byte[] bytes, int tag) {
    ObjectWriteBuffer b = frame(bytes);
    Comm.WORLD.send(b, 1 - rank, tag);
    b.free();
  }

  static void expectFrame(byte[] bytes, int tag, String what) {
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Comm.WORLD.recv(in, 1 - rank, tag);
    Check.eq(bytes, in.receivedBytes(), what);
    in.readObjectHeader(bytes.length);
    in.free();
  }

  /** Two two-message frames; the first is received with its Status refused. */
  static void receiveStatus(String way) {
    byte[] first = Frames.bytes(60, 1), second = Frames.bytes(70, 2);
    if (rank == 1) {
      sendFrame(first, caseTag);
      sendFrame(second, caseTag);
      return;
    }
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Probe.refuseNewObject(way.equals("recv") ? 0 : 1);  // irecv makes its Request first
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, () -> {
      if (way.equals("recv")) Comm.WORLD.recv(in, 1, caseTag); else Comm.WORLD.irecv(in, 1, caseTag).iwait();
    }, way + " whose Status cannot be made");
    Check.eq(first, in.receivedBytes(), way + ": the frame was finished all the same");
    in.ensureCapacity(CAPACITY);
    Comm.WORLD.recv(in, 1, caseTag);
    Check.eq(second, in.receivedBytes(), way + ": the next frame is taken whole");
    in.free();
  }

  /**
   * A two-message isend whose iwait cannot make its Status (pass 0), or whose
   * header request's iwait cannot (pass 1): the pin is released and the
   * header request finished.
   */
  static void sendIwaitStatus(int pass) {
    byte[] bytes = Frames.bytes(60, 3);
    if (rank == 1) {
      expectFrame(bytes, caseTag, "the frame of the send whose iwait failed");
      return;
    }
    ObjectWriteBuffer b = frame(bytes);
    Request data = Comm.WORLD.isend(b, 1, caseTag);
    Check.isTrue(Probe.isPinned(bytes), "the dynamic bytes are pinned while the send is pending");
    Probe.refuseNewObject(pass);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, data::iwait,
        "iwait of a data request whose " + (pass == 0 ? "" : "header's ") + "Status cannot be made");
    Check.isTrue(!Probe.isPinned(bytes), "the pin is released all the same");
    Check.eq(Probe.requestNull(), data.requestId, "the data request finished");
    Check.eq(Probe.requestNull(), data.hdrReq.requestId, "the header request finished");
    b.free();
  }

  /**
   * An isend whose header request (pass 0) or data request (pass 1) cannot
   * be made. Without a header request nothing is posted; without the data
   * request both messages still go. Rank 1 then gets the next frame.
   */
  static void isendRequest(int pass, int length) {
    byte[] bytes = Frames.bytes(length, 4), next = Frames.bytes(5, 5);
    boolean goes = pass == 1;
    if (rank == 1) {
      if (goes) expectFrame(bytes, caseTag, "the frame whose data request could not be made");
      expectFrame(next, caseTag, "the frame after the failed isend");
      return;
    }
    ObjectWriteBuffer b = frame(bytes);
    Probe.refuseNewObject(pass);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, () -> Comm.WORLD.isend(b, 1, caseTag),
        "isend whose " + (pass == 0 ? "header" : "data") + " request cannot be made");
    Check.isTrue(!Probe.isPinned(bytes), "no pin kept");
    b.free();
    sendFrame(next, caseTag);
  }

  /** An irecv whose Request cannot be made posts nothing: the next receive gets the frame. */
  static void irecvRequest() {
    byte[] bytes = Frames.bytes(60, 6);
    if (rank == 1) {
      Probe.rawRecv(0, caseTag);  // go
      sendFrame(bytes, caseTag);
      return;
    }
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Probe.refuseNewObject(0);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, () -> Comm.WORLD.irecv(in, 1, caseTag),
        "irecv whose Request cannot be made");
    Probe.rawSend(new byte[] {0}, 1, caseTag);
    Comm.WORLD.recv(in, 1, caseTag);
    Check.eq(bytes, in.receivedBytes(), "the frame reaches the next receive");
    in.free();
  }

  /** Both ranks: dup whose Comm cannot be made makes no communicator; the next dup works. */
  static void dup() {
    Probe.refuseNewObject(0);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, Comm.WORLD::dup, "dup whose Comm cannot be made");
    Comm d = Comm.WORLD.dup();
    Check.eq(2, d.size(), "the next dup works");
    ring(d);
    d.free();
  }

  /** Both ranks: create whose ranks cannot be pinned, or whose Comm cannot be made. */
  static void create(boolean pin) {
    int[] ranks = {1, 0};
    if (pin) Probe.refuseNextIntPin(); else Probe.refuseNewObject(0);
    Check.throwsExactly(OutOfMemoryError.class, pin ? "int pin refused by the test" : REFUSED,
        () -> Comm.WORLD.create(ranks), "create whose " + (pin ? "ranks cannot be pinned" : "Comm cannot be made"));
    Comm c = Comm.WORLD.create(ranks);
    Check.eq(1 - rank, c.id(), "the next create works");
    ring(c);
    c.free();
  }

  /** One frame each way over c. */
  static void ring(Comm c) {
    byte[] bytes = {(byte) c.id()};
    ObjectWriteBuffer out = frame(bytes);
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Request r = c.irecv(in, 1 - c.id(), 1);
    c.send(out, 1 - c.id(), 1);
    r.iwait();
    Check.eq(new byte[] {(byte) (1 - c.id())}, in.receivedBytes(), "a frame over the new communicator");
    out.free();
    in.free();
  }
}
