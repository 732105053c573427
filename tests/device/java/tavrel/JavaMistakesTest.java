package tavrel;

import testkit.Check;

/**
 * Mistakes of the Java side that the device's public natives refuse with the
 * usual Java exception, with nothing sent, posted or changed, on 2 ranks:
 *
 * - a null args array or element (initNative, before MPI starts), Buffer
 *   (send, recv, isend, irecv), ranks array (create) or requests array
 *   (iwaitany): NullPointerException;
 * - every native on a freed Buffer, a second free() included, and the
 *   completion of a receive whose Buffer was freed: IllegalStateException;
 * - iwait, or iwaitany over an array holding a Request that was never
 *   posted: IllegalStateException; the null request itself is waited for as
 *   MPI_REQUEST_NULL even before iwaitany has given it that handle;
 * - null slots in iwaitany's array are inactive requests: never written,
 *   and the index of the finished request is its place in the whole array.
 *
 * Rank 1 shows that rank 0 sent or posted nothing: the first frames it gets
 * are the ones sent after the mistakes, and rank 0's first receives get
 * the frames that rank 1 sends after them. An argument names the one case
 * to run; none runs all.
 */
public final class JavaMistakesTest {
  static final String NPE_BUFFER = "Buffer is null.";
  static final String FREED = "Buffer has been freed.";
  static final int CAPACITY = 32;

  static int rank;

  record Case(String name, Runnable body) {}

  static final Case[] CASES = {
    new Case("null-request-first", JavaMistakesTest::nullRequestFirst),
    new Case("null-arguments", JavaMistakesTest::nullArguments),
    new Case("freed-buffer", JavaMistakesTest::freedBuffer),
    new Case("freed-buffer-in-completion", JavaMistakesTest::freedInCompletion),
    new Case("never-posted", JavaMistakesTest::neverPosted),
    new Case("null-slots", JavaMistakesTest::nullSlots),
  };

  public static void main(String[] args) {
    String only = args.length > 0 ? args[0] : null;
    if (only == null || only.equals("init-arguments")) {
      Check.throwsExactly(NullPointerException.class, "args is null.", () -> Comm.initNative(null),
          "initNative(null)");
      Check.throwsExactly(NullPointerException.class, "args[1] is null.",
          () -> Comm.initNative(new String[] {"a", null, "c"}), "initNative with a null element");
    }
    // MPI did not start: a second MPI_Init would end the job.
    rank = Dev.start();
    for (Case c : CASES) {
      if (only != null && !only.equals(c.name)) continue;
      c.body.run();
      Probe.barrier();
    }
    Dev.end("JavaMistakesTest");
  }

  /** A one-message frame of one object section holding the given dynamic bytes. */
  static ObjectWriteBuffer frame(byte[] bytes) {
    ObjectWriteBuffer b = new ObjectWriteBuffer(CAPACITY);
    b.writeObjectHeader(bytes.length);
    b.setObjectBytes(bytes);
    return b;
  }

  static void sendFrame(byte[] bytes, int dest, int tag) {
    ObjectWriteBuffer b = frame(bytes);
    Comm.WORLD.send(b, dest, tag);
    b.free();
  }

  static void expectFrame(byte[] bytes, int source, int tag, String what) {
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Comm.WORLD.recv(in, source, tag);
    Check.eq(bytes, in.receivedBytes(), what);
    in.readObjectHeader(bytes.length);
    in.free();
  }

  /** Before any iwaitany, the null request holds requestId 0 and is still the null request. */
  static void nullRequestFirst() {
    Check.eq(0, Request.MPI_REQUEST_NULL.requestId, "the null request starts with requestId 0");
    Status st = Request.MPI_REQUEST_NULL.iwait();
    Check.eq(Probe.anySource(), st.source, "iwait on the null request: source of an empty status");
    Check.eq(Probe.anyTag(), st.tag, "iwait on the null request: tag of an empty status");
    Check.eq(Probe.requestNull(), Request.MPI_REQUEST_NULL.requestId, "and it holds MPI_REQUEST_NULL");
  }

  static void nullArguments() {
    int tag = 10;
    Check.throwsExactly(NullPointerException.class, "ranks is null.", () -> Comm.WORLD.create(null),
        "create(null)");
    Check.throwsExactly(NullPointerException.class, "requests is null.", () -> Request.iwaitany(null),
        "iwaitany(null)");
    if (rank == 0) {
      Check.throwsExactly(NullPointerException.class, NPE_BUFFER, () -> Comm.WORLD.send(null, 1, tag), "send(null)");
      Check.throwsExactly(NullPointerException.class, NPE_BUFFER, () -> Comm.WORLD.isend(null, 1, tag),
          "isend(null)");
      Check.throwsExactly(NullPointerException.class, NPE_BUFFER, () -> Comm.WORLD.recv(null, 1, tag), "recv(null)");
      Check.throwsExactly(NullPointerException.class, NPE_BUFFER, () -> Comm.WORLD.irecv(null, 1, tag),
          "irecv(null)");
      sendFrame(new byte[] {1, 2}, 1, tag);
      expectFrame(new byte[] {3}, 1, tag, "null Buffers: the first frame from rank 1 reaches a real receive");
    } else {
      expectFrame(new byte[] {1, 2}, 0, tag, "null Buffers: nothing was sent before this frame");
      sendFrame(new byte[] {3}, 0, tag);
    }
  }

  /** Every native that works on a Buffer, as one call each, on the given Buffer. */
  record Use(String name, java.util.function.Consumer<ObjectReadBuffer> call) {}

  static final int FREED_TAG = 20;

  static final Use[] USES = {
    new Use("free", Buffer::free),
    new Use("ensureCapacity", b -> b.ensureCapacity(64)),
    new Use("restoreCapacity", Buffer::restoreCapacity),
    new Use("readObjectHeader", b -> b.readObjectHeader(1)),
    new Use("send", b -> Comm.WORLD.send(b, 1, FREED_TAG)),
    new Use("isend", b -> Comm.WORLD.isend(b, 1, FREED_TAG)),
    new Use("recv", b -> Comm.WORLD.recv(b, 1, FREED_TAG)),
    new Use("irecv", b -> Comm.WORLD.irecv(b, 1, FREED_TAG)),
  };

  static void freedBuffer() {
    if (rank == 0) {
      ObjectReadBuffer b = new ObjectReadBuffer(CAPACITY);
      b.setObjectBytes(new byte[] {9});
      b.free();
      Check.eq(0, b.buffId, "free leaves buffId 0");
      for (Use u : USES) {
        Check.throwsExactly(IllegalStateException.class, FREED, () -> u.call.accept(b), u.name + " on a freed Buffer");
        Check.eq(0, b.buffId, u.name + " on a freed Buffer: buffId still 0");
      }
      ObjectWriteBuffer w = new ObjectWriteBuffer(CAPACITY);
      w.free();
      Check.throwsExactly(IllegalStateException.class, FREED, () -> w.writeObjectHeader(1),
          "writeObjectHeader on a freed Buffer");
      sendFrame(new byte[] {4, 5, 6}, 1, FREED_TAG);
      expectFrame(new byte[] {7}, 1, FREED_TAG, "freed Buffer: the first frame from rank 1 reaches a real receive");
    } else {
      expectFrame(new byte[] {4, 5, 6}, 0, FREED_TAG, "freed Buffer: nothing was sent before this frame");
      sendFrame(new byte[] {7}, 0, FREED_TAG);
    }
  }

  /** A receive whose request names a freed Buffer at completion raises instead of using it. */
  static void freedInCompletion() {
    int tag = 30;
    if (rank == 0) {
      for (String way : new String[] {"iwait", "iwaitany"}) {
        ObjectReadBuffer live = new ObjectReadBuffer(CAPACITY);
        Request r = Comm.WORLD.irecv(live, 1, tag);
        Buffer freed = new Buffer(8);
        freed.free();
        r.buf = freed;
        Check.throwsExactly(IllegalStateException.class, FREED, () -> {
          if (way.equals("iwait")) r.iwait(); else Request.iwaitany(new Request[] {r});
        }, way + ": completion of a receive into a freed Buffer");
        Check.eq(Probe.requestNull(), r.requestId, way + ": the MPI receive itself finished");
        live.free();
      }
    } else {
      sendFrame(new byte[] {8}, 0, tag);
      sendFrame(new byte[] {8}, 0, tag);
    }
  }

  static void neverPosted() {
    int tag = 40;
    Check.throwsExactly(IllegalStateException.class, "Request has not been posted.", () -> new Request().iwait(),
        "iwait on a new Request");
    Check.throwsExactly(IllegalStateException.class, "Request at index 1 has not been posted.",
        () -> Request.iwaitany(new Request[] {Request.MPI_REQUEST_NULL, new Request()}),
        "iwaitany with a new Request");
    if (rank == 0) {
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      Request posted = Comm.WORLD.irecv(in, 1, tag);
      long id = posted.requestId;
      Request fresh = new Request();
      Check.throwsExactly(IllegalStateException.class, "Request at index 2 has not been posted.",
          () -> Request.iwaitany(new Request[] {null, posted, fresh}), "iwaitany with a posted and a new Request");
      Check.eq(id, posted.requestId, "the posted request was not waited for");
      Check.eq(0, fresh.requestId, "the new Request was not written");
      Probe.rawSend(new byte[] {0}, 1, tag);  // now rank 1 sends
      posted.iwait();
      Check.eq(new byte[] {9, 9}, in.receivedBytes(), "the posted receive gets its frame afterwards");
      in.free();
    } else {
      Probe.rawRecv(0, tag);
      sendFrame(new byte[] {9, 9}, 0, tag);
    }
  }

  static void nullSlots() {
    int tag = 50;
    if (rank == 0) {
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      Request[] set = {null, Request.MPI_REQUEST_NULL, null, Comm.WORLD.irecv(in, 1, tag), null};
      Status st = Request.iwaitany(set);
      Check.eq(3, st.index, "the index is the place in the whole array");
      Check.eq(1, st.source, "source");
      Check.eq(tag, st.tag, "tag");
      Check.isTrue(set[0] == null && set[2] == null && set[4] == null, "null slots stay null");
      Check.eq(Probe.requestNull(), set[3].requestId, "the finished request");
      Check.eq(new byte[] {1, 1, 1}, in.receivedBytes(), "its frame");
      Check.eq(Probe.undefined(), Request.iwaitany(set).index, "nothing left active");
      Check.eq(Probe.undefined(), Request.iwaitany(new Request[3]).index, "an array of null slots only");
      in.free();
    } else {
      sendFrame(new byte[] {1, 1, 1}, 0, tag);
      Check.eq(Probe.undefined(), Request.iwaitany(new Request[] {null}).index, "one null slot");
    }
  }
}
