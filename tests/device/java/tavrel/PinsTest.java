package tavrel;

import java.nio.ByteOrder;
import testkit.Check;

/**
 * Pins and up-calls, on 2 ranks (rank 0 sends, rank 1 receives). The test
 * helper counts the byte arrays that this thread pins through
 * GetByteArrayElements and releases.
 *
 * - The dynamic bytes of a two-message isend stay pinned until its data
 *   request completes, by iwait or by iwaitany, and are then released with
 *   JNI_ABORT; requests completed out of order release their own arrays.
 *   A one-message isend releases its array before it returns.
 * - An exception from getObjectByteArray() in send or isend, or from the
 *   header request's iwait() in completion, comes out of the native with no
 *   further MPI or JNI call (-Xcheck:jni reports any) and nothing sent.
 * - A receive whose array cannot be pinned returns with the OutOfMemoryError
 *   pending and byte_buf unchanged; a send or isend whose array cannot be
 *   pinned returns with it pending and sends nothing.
 */
public final class PinsTest {
  static final int CAPACITY = 50;
  static final int TAG = 3;

  /** A Buffer whose dynamic bytes cannot be had. */
  static final class FailingBuffer extends Buffer {
    FailingBuffer() { super(CAPACITY); }
    @Override public byte[] getObjectByteArray() { throw new IllegalStateException("no bytes today"); }
  }

  /** A header request whose wait fails. */
  static final class FailingRequest extends Request {
    @Override public Status iwait() { throw new IllegalStateException("header wait failed"); }
  }

  static int rank;

  public static void main(String[] args) {
    rank = Dev.start();
    Probe.hookJni();
    if (rank == 0) {
      outOfOrder();
      oneMessage();
      manySends();
      refusedSendPins();
      failingUpCalls();
    } else {
      // Whatever rank 0 sends, in order: 2 + 1 + 200 frames, then the
      // frames of failingUpCalls (the failing sends send nothing).
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      byte[][] expected = {Frames.bytes(60, 1), Frames.bytes(200, 2), Frames.bytes(10, 3)};
      for (byte[] e : expected) {
        Comm.WORLD.recv(in, 0, TAG);
        Check.eq(e, in.receivedBytes(), "frame received whole");
      }
      for (int i = 0; i < 200; i++) Comm.WORLD.recv(in, 0, TAG);
      for (int i = 0; i < 4; i++) {
        Comm.WORLD.recv(in, 0, TAG);
        Check.eq(Frames.bytes(60, 10 + i), in.receivedBytes(), "frame " + i + " after the failed up-calls");
      }
      refusedPin(in);
      in.free();
    }
    Check.eq(0, Probe.pinsHeld(), "no array left pinned");
    Probe.unhookJni();
    Dev.end("PinsTest");
  }

  static Buffer sending(byte[] bytes) {
    Buffer b = new Buffer(CAPACITY);
    b.setObjectBytes(bytes);
    return b;
  }

  static void outOfOrder() {
    byte[] a = Frames.bytes(60, 1), b = Frames.bytes(200, 2);
    Buffer ba = sending(a), bb = sending(b);
    int aborts = Probe.abortReleases();
    Request ra = Comm.WORLD.isend(ba, 1, TAG);
    Request rb = Comm.WORLD.isend(bb, 1, TAG);
    Check.isTrue(Probe.isPinned(a) && Probe.isPinned(b), "both arrays pinned while their sends are pending");
    Check.eq(2, Probe.pinsHeld(), "two pins held");
    rb.iwait();
    Check.isTrue(Probe.isPinned(a), "completing the later send keeps the earlier one's array pinned");
    Check.isTrue(!Probe.isPinned(b), "and releases its own");
    Check.eq(Probe.requestNull(), rb.hdrReq.requestId, "its header request finished");
    Status st = Request.iwaitany(new Request[] {Request.MPI_REQUEST_NULL, ra});
    Check.eq(1, st.index, "iwaitany reports the data request");
    Check.isTrue(!Probe.isPinned(a), "completion through iwaitany releases the array");
    Check.eq(aborts + 2, Probe.abortReleases(), "both released with JNI_ABORT");
    ba.free();
    bb.free();
  }

  static void oneMessage() {
    byte[] c = Frames.bytes(10, 3);
    Buffer bc = sending(c);
    int aborts = Probe.abortReleases();
    Request r = Comm.WORLD.isend(bc, 1, TAG);
    Check.isTrue(!Probe.isPinned(c), "a one-message isend releases its array at once");
    Check.eq(aborts + 1, Probe.abortReleases(), "with JNI_ABORT");
    r.iwait();
    bc.free();
  }

  static void manySends() {
    Buffer b = sending(Frames.bytes(100, 0));
    for (int i = 0; i < 200; i++) {
      Comm.WORLD.isend(b, 1, TAG).iwait();
      Check.eq(0, Probe.pinsHeld(), "no pin left after send " + i);
    }
    b.free();
  }

  static void failingUpCalls() {
    FailingBuffer fb = new FailingBuffer();
    Check.throwsExactly(IllegalStateException.class, "no bytes today", () -> Comm.WORLD.send(fb, 1, TAG),
        "send with a failing getObjectByteArray");
    Check.throwsExactly(IllegalStateException.class, "no bytes today", () -> Comm.WORLD.isend(fb, 1, TAG),
        "isend with a failing getObjectByteArray");
    fb.free();

    // Two-message sends whose data request names a header request that fails.
    for (int i = 0; i < 2; i++) {
      byte[] bytes = Frames.bytes(60, 10 + i);
      Buffer b = sending(bytes);
      Request data = Comm.WORLD.isend(b, 1, TAG);
      Request header = data.hdrReq;
      data.hdrReq = new FailingRequest();
      String what = i == 0 ? "iwait" : "iwaitany";
      Check.throwsExactly(IllegalStateException.class, "header wait failed",
          () -> {
            if (what.equals("iwait")) data.iwait(); else Request.iwaitany(new Request[] {data});
          },
          what + " with a failing header iwait");
      Check.isTrue(!Probe.isPinned(bytes), what + ": the pin is released all the same");
      header.iwait();
      b.free();
    }

    // The stream is intact: these frames are the next ones rank 1 sees.
    for (int i = 2; i < 4; i++) {
      Buffer b = sending(Frames.bytes(60, 10 + i));
      Comm.WORLD.send(b, 1, TAG);
      b.free();
    }

    // Completion of a hand-made data request whose header request fails,
    // with nothing pinned for it.
    Request lone = new Request();
    lone.typeTag = 1;
    lone.opTag = 0;
    lone.requestId = Probe.requestNull();
    lone.hdrReq = new FailingRequest();
    Check.throwsExactly(IllegalStateException.class, "header wait failed", lone::iwait,
        "iwait on a data request with no pinned bytes");

    // Tell rank 1 to go on with the refused pins.
    Probe.rawSend(Frames.frame(ByteOrder.LITTLE_ENDIAN, new int[0], new byte[] {7}, true, (byte) 0), 1, TAG);
    Probe.rawSend(Frames.frame(ByteOrder.LITTLE_ENDIAN, new int[0], new byte[] {8}, true, (byte) 0), 1, TAG);
  }

  /**
   * A send or isend whose dynamic bytes cannot be pinned returns with the
   * OutOfMemoryError pending, in both forms, and sends nothing (rank 1's
   * next frames show it).
   */
  static void refusedSendPins() {
    int held = Probe.pinsHeld();
    for (int length : new int[] {10, 60}) {  // one message, two messages
      Buffer b = sending(Frames.bytes(length, 9));
      Probe.refuseNextPin();
      Check.throwsExactly(OutOfMemoryError.class, "pin refused by the test", () -> Comm.WORLD.send(b, 1, TAG),
          "send of " + length + " bytes that cannot be pinned");
      Probe.refuseNextPin();
      Check.throwsExactly(OutOfMemoryError.class, "pin refused by the test", () -> Comm.WORLD.isend(b, 1, TAG),
          "isend of " + length + " bytes that cannot be pinned");
      b.free();
    }
    Check.eq(held, Probe.pinsHeld(), "nothing left pinned by the refused sends");
  }

  static void refusedPin(ObjectReadBuffer in) {
    for (String way : new String[] {"recv", "irecv/iwait"}) {
      byte[] before = {1};
      in.byte_buf = before;
      Probe.refuseNextPin();
      Check.throwsExactly(OutOfMemoryError.class, "pin refused by the test", () -> {
        if (way.equals("recv")) Comm.WORLD.recv(in, 0, TAG); else Comm.WORLD.irecv(in, 0, TAG).iwait();
      }, way + " whose array cannot be pinned");
      Check.isTrue(in.byte_buf == before, way + ": byte_buf unchanged");
    }
  }
}
