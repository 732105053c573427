package tavrel;

import testkit.Check;

/**
 * Allocations that fail inside the natives, on 2 ranks. The test helper
 * makes a chosen JNI call fail as the JVM does when memory runs out: a
 * NewObject, NewByteArray, GetStringUTFChars or NewStringUTF with an
 * OutOfMemoryError, a pin of a byte or int array likewise, a NewGlobalRef by
 * returning null.
 *
 * - What a native can have before its MPI call, it has before it: a Status
 *   that recv or iwait cannot make, a Request that isend or irecv cannot
 *   make (the data request of a two-message isend too), a global reference
 *   that a two-message isend cannot take, a Comm that dup cannot make, a
 *   ranks array that create cannot pin, an argument that initNative cannot
 *   copy: the OutOfMemoryError comes out with nothing received, waited for,
 *   posted or started, nothing left pinned, and no further JNI call
 *   (-Xcheck:jni would report one). The request or buffer stays usable: the
 *   same call again does the work.
 * - What comes only after an MPI call finishes the transfer first: a header
 *   request whose iwait cannot make its Status leaves its data request
 *   finished and its pin released, and iwait on the data request again
 *   finishes the header; dynamic bytes of a received frame that get no
 *   array, or whose array cannot be pinned, leave byte_buf as it was, and
 *   their second message is received and dropped, so that the next frame
 *   from the sender is taken whole (through recv, iwait and iwaitany; iwait
 *   on the completed request again does nothing); a
 *   String[] that initNative cannot make after MPI has started comes out as
 *   the OutOfMemoryError, and the next initNative starts nothing.
 *
 * Rank 0 makes the allocations fail; rank 1 sends or receives the frames
 * that show the stream intact. An argument names the one case to run.
 */
public final class FailedAllocationsTest {
  static final String REFUSED = "object refused by the test";
  static final String NO_MEMORY = "Out of memory error.";
  static final int CAPACITY = 50;  // 60 dynamic bytes go as a second message

  static int rank;

  record Case(String name, Runnable body) {}

  static final Case[] CASES = {
    new Case("recv-status", () -> receiveStatus("recv")),
    new Case("iwait-status", () -> receiveStatus("irecv/iwait")),
    new Case("send-iwait-status", FailedAllocationsTest::sendIwaitStatus),
    new Case("send-iwait-header-status", FailedAllocationsTest::sendIwaitHeaderStatus),
    new Case("isend-header-request", () -> isendRefused(Probe.NEW_OBJECT, 0, 10, REFUSED)),
    new Case("isend-data-request", () -> isendRefused(Probe.NEW_OBJECT, 1, 60, REFUSED)),
    new Case("isend-request-ref", () -> isendRefused(Probe.GLOBAL_REF, 0, 60, NO_MEMORY)),
    new Case("isend-array-ref", () -> isendRefused(Probe.GLOBAL_REF, 1, 60, NO_MEMORY)),
    new Case("irecv-request", FailedAllocationsTest::irecvRequest),
    new Case("received-array", () -> receivedBytes(Probe.NEW_BYTE_ARRAY, "array refused by the test")),
    new Case("received-pin", () -> receivedBytes(Probe.BYTE_PIN, "pin refused by the test")),
    new Case("dup", FailedAllocationsTest::dup),
    new Case("create-pin", () -> create(true)),
    new Case("create-comm", () -> create(false)),
  };

  public static void main(String[] args) {
    String only = args.length > 0 ? args[0] : null;
    Probe.hookJni();
    if (only == null || only.equals("init")) init();
    rank = Dev.start();
    int tag = 0;
    for (Case c : CASES) {
      tag++;
      if (only != null && !only.equals(c.name)) continue;
      caseTag = 100 * tag;
      c.body.run();
      for (int f = Probe.BYTE_PIN; f <= Probe.GLOBAL_REF; f++) {
        Check.eq(-1, Probe.toPass(f), c.name + ": the refused call " + f + " was reached");
      }
      Check.eq(0, Probe.pinsHeld(), c.name + ": nothing left pinned");
      Probe.barrier();
    }
    Probe.unhookJni();
    Dev.end("FailedAllocationsTest");
  }

  static int caseTag;

  /**
   * Before MPI starts: an argument whose characters cannot be had starts
   * nothing; a result that cannot be made comes out after MPI has started,
   * and the next start returns the arguments as given.
   */
  static void init() {
    String[] args = {"one", "two", "three"};
    Probe.refuse(Probe.STRING_CHARS, 1);
    Check.throwsExactly(OutOfMemoryError.class, "chars refused by the test", () -> Comm.initNative(args.clone()),
        "initNative whose second argument cannot be copied");
    Check.isTrue(!Probe.mpiInitialized(), "initNative that could not copy its arguments starts no MPI");
    Probe.refuse(Probe.NEW_STRING, 2);
    Check.throwsExactly(OutOfMemoryError.class, "string refused by the test", () -> Comm.initNative(args.clone()),
        "initNative whose result cannot be made");
    Check.isTrue(Probe.mpiInitialized(), "MPI has started all the same");
    Check.eq(args, Comm.initNative(args.clone()), "the next initNative starts nothing and returns the arguments");
  }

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

  /**
   * A receive whose Status cannot be made receives nothing, nor does it post
   * or wait: the same call again gets the first frame, the next the second.
   */
  static void receiveStatus(String way) {
    byte[] first = Frames.bytes(60, 1), second = Frames.bytes(70, 2);
    if (rank == 1) {
      sendFrame(first, caseTag);
      sendFrame(second, caseTag);
      return;
    }
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    byte[] before = {1};
    in.byte_buf = before;
    boolean blocking = way.equals("recv");
    Request r = blocking ? null : Comm.WORLD.irecv(in, 1, caseTag);
    long posted = blocking ? 0 : r.requestId;
    Probe.refuseNewObject(0);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, () -> {
      if (blocking) Comm.WORLD.recv(in, 1, caseTag); else r.iwait();
    }, way + " whose Status cannot be made");
    Check.isTrue(in.byte_buf == before, way + ": nothing received yet");
    if (!blocking) Check.eq(posted, r.requestId, way + ": the request is still pending");
    Status st = blocking ? Comm.WORLD.recv(in, 1, caseTag) : r.iwait();
    Check.eq(1, st.source, way + ": the call again: source");
    Check.eq(first, in.receivedBytes(), way + ": the call again gets the first frame");
    in.ensureCapacity(CAPACITY);
    Comm.WORLD.recv(in, 1, caseTag);
    Check.eq(second, in.receivedBytes(), way + ": the next frame is taken whole");
    in.free();
  }

  /** A two-message isend whose iwait cannot make its Status: nothing is waited for, the pin stays. */
  static void sendIwaitStatus() {
    byte[] bytes = Frames.bytes(60, 3);
    if (rank == 1) {
      expectFrame(bytes, caseTag, "the frame of the send whose iwait failed");
      return;
    }
    ObjectWriteBuffer b = frame(bytes);
    Request data = Comm.WORLD.isend(b, 1, caseTag);
    long posted = data.requestId;
    Probe.refuseNewObject(0);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, data::iwait, "iwait of a data request whose Status cannot be made");
    Check.isTrue(Probe.isPinned(bytes), "the dynamic bytes stay pinned");
    Check.eq(posted, data.requestId, "the data request is still pending");
    data.iwait();
    Check.isTrue(!Probe.isPinned(bytes), "iwait again releases the pin");
    Check.eq(Probe.requestNull(), data.requestId, "and finishes the data request");
    Check.eq(Probe.requestNull(), data.hdrReq.requestId, "and the header request");
    b.free();
  }

  /**
   * A two-message isend whose header request's iwait cannot make its Status:
   * the data request is finished and its pin released, the header request
   * still pending; iwait on the data request again finishes it.
   */
  static void sendIwaitHeaderStatus() {
    byte[] bytes = Frames.bytes(60, 3);
    if (rank == 1) {
      expectFrame(bytes, caseTag, "the frame of the send whose header's iwait failed");
      return;
    }
    ObjectWriteBuffer b = frame(bytes);
    Request data = Comm.WORLD.isend(b, 1, caseTag);
    long header = data.hdrReq.requestId;
    Probe.refuseNewObject(1);
    Check.throwsExactly(OutOfMemoryError.class, REFUSED, data::iwait,
        "iwait of a data request whose header's Status cannot be made");
    Check.isTrue(!Probe.isPinned(bytes), "the pin is released");
    Check.eq(Probe.requestNull(), data.requestId, "the data request finished");
    Check.eq(header, data.hdrReq.requestId, "the header request is still pending");
    data.iwait();
    Check.eq(Probe.requestNull(), data.hdrReq.requestId, "iwait again finishes the header request");
    b.free();
  }

  /**
   * An isend of length dynamic bytes whose call of function fails after
   * pass calls (the header request, the data request, the global reference
   * to the data request or to the array): nothing is posted, nothing stays
   * pinned. Rank 1 then gets the next frame.
   */
  static void isendRefused(int function, int pass, int length, String message) {
    byte[] bytes = Frames.bytes(length, 4), next = Frames.bytes(5, 5);
    if (rank == 1) {
      expectFrame(next, caseTag, "the frame after the failed isend");
      return;
    }
    ObjectWriteBuffer b = frame(bytes);
    Probe.refuse(function, pass);
    Check.throwsExactly(OutOfMemoryError.class, message, () -> Comm.WORLD.isend(b, 1, caseTag),
        "isend whose call " + function + " fails after " + pass);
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

  static final String[] WAYS = {"recv", "irecv/iwait", "irecv/iwaitany"};

  /**
   * Frames of one message (10 bytes) and of two (60 bytes) whose dynamic
   * bytes cannot be kept, through each way: byte_buf stays as it was, and
   * the frame that follows each is taken whole.
   */
  static void receivedBytes(int function, String message) {
    int[] lengths = {10, 60};
    if (rank == 1) {
      for (int i = 0; i < WAYS.length; i++) {
        for (int length : lengths) {
          sendFrame(Frames.bytes(length, 7 + i), caseTag);
          sendFrame(Frames.bytes(length + 1, 8 + i), caseTag);
        }
      }
      return;
    }
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    for (int i = 0; i < WAYS.length; i++) {
      String way = WAYS[i];
      for (int length : lengths) {
        String what = way + ", " + length + " bytes that cannot be kept";
        byte[] before = {1};
        in.ensureCapacity(CAPACITY);
        in.byte_buf = before;
        Request r = way.equals("recv") ? null : Comm.WORLD.irecv(in, 1, caseTag);
        Probe.refuse(function, 0);
        Check.throwsExactly(OutOfMemoryError.class, message, () -> complete(in, way, r), what);
        Check.isTrue(in.byte_buf == before, what + ": byte_buf unchanged");
        if (r != null) {
          Status again = r.iwait();
          Check.eq(Probe.anySource(), again.source, what + ": iwait again returns an empty status");
          Check.isTrue(in.byte_buf == before, what + ": and takes nothing");
        }
        in.ensureCapacity(CAPACITY);
        complete(in, way, way.equals("recv") ? null : Comm.WORLD.irecv(in, 1, caseTag));
        Check.eq(Frames.bytes(length + 1, 8 + i), in.receivedBytes(), what + ": the next frame is taken whole");
        in.readObjectHeader(length + 1);
      }
    }
    in.free();
  }

  /** Receives a frame into in by recv (r null), or completes r in the given way. */
  static void complete(ObjectReadBuffer in, String way, Request r) {
    if (way.equals("recv")) {
      Comm.WORLD.recv(in, 1, caseTag);
    } else if (way.equals("irecv/iwait")) {
      r.iwait();
    } else {
      Request.iwaitany(new Request[] {r});
    }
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
