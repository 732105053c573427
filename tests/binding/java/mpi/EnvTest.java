package mpi;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import testkit.Check;

/**
 * Start and end of MPI, the constants, timers, the processor name and the
 * buffer of buffered sends. The job's arguments go to MPI.Init (none, or
 * several), and must come back unchanged.
 */
public class EnvTest {
  public static void main(String[] args) {
    TestLib.allCalls();
    Check.isTrue(!MPI.Initialized(), "Initialized before Init");

    int[] constants = {MPI.ANY_SOURCE, MPI.ANY_TAG, MPI.PROC_NULL, MPI.GRAPH, MPI.CART,
        MPI.BSEND_OVERHEAD, MPI.UNDEFINED, MPI.IDENT, MPI.CONGRUENT, MPI.SIMILAR, MPI.UNEQUAL,
        MPI.TAG_UB, MPI.HOST, MPI.IO};
    Check.eq(new int[] {-1, -1, -2, 2, 1, 132, -32766, 0, 1, 2, 3, 0, 1, 2}, constants,
        "the fourteen constants");

    // The signal-handler natives do nothing, however often they run.
    for (int i = 0; i < 5; i++) {
      MPI.saveSignalHandlers();
      MPI.restoreSignalHandlers();
    }

    TestLib.probe(false);
    String[] given = args.clone();
    String[] left = MPI.Init(args);
    Check.eq(given, left, "Init returns the arguments MPI left");
    Check.eq(0, TestLib.freeListCalls, "InitNative calls no clearFreeList");
    Check.eq(1, TestLib.calls("MPI_Init"), "one MPI_Init");
    TestLib.unprobe();

    Check.isTrue(MPI.Initialized(), "Initialized after Init");
    int rank = MPI.COMM_WORLD.Rank();
    Check.rank(rank);
    Check.isTrue(MPI.COMM_WORLD.Size() >= 2, "world of at least 2");
    Check.eq(1, MPI.COMM_SELF.Size(), "size of COMM_SELF");
    Check.eq(0, MPI.COMM_SELF.Rank(), "rank in COMM_SELF");

    timers();
    processorName();
    bufferedSend(rank);

    TestLib.probe(false);
    long finalizes = TestLib.calls("MPI_Finalize");
    MPI.Finalize();
    Check.eq(1, TestLib.freeListCalls, "Finalize calls clearFreeList once");
    Check.eq(finalizes + 1, TestLib.calls("MPI_Finalize"), "one MPI_Finalize");
    Check.done("EnvTest " + Arrays.toString(args));
  }

  static void timers() {
    double tick = MPI.Wtick();
    Check.isTrue(tick > 0 && tick < 1, "Wtick is a positive fraction of a second: " + tick);
    double t0 = MPI.Wtime();
    double t1 = t0;
    long spins = 0;
    while (t1 <= t0 && spins++ < 100_000_000L) {
      t1 = MPI.Wtime();
    }
    Check.isTrue(t1 > t0, "Wtime advances");
    Check.isTrue(t1 - t0 < 1, "Wtime counts seconds");
  }

  /** The name MPI gives, in arrays of every interesting length. */
  static void processorName() {
    byte[] expected = TestLib.processorName().getBytes(StandardCharsets.UTF_8);
    int n = expected.length;
    Check.isTrue(n > 0, "a processor name");
    Check.eq(TestLib.processorName(), MPI.Get_processor_name(), "Get_processor_name()");
    int[] lengths = {256, n + 2, n + 1, n, Math.max(n - 1, 0), 1, 0};
    for (int length : lengths) {
      byte[] name = new byte[length];
      Arrays.fill(name, (byte) 0x7f);
      Check.eq(n, MPI.Get_processor_name(name), "length returned, array of " + length);
      int fits = Math.min(length, n);
      Check.eq(Arrays.copyOf(expected, fits), Arrays.copyOf(name, fits),
          "the name's bytes that fit an array of " + length);
      if (length > n) {
        Check.eq(0, name[n], "the NUL in an array of " + length);
      }
      for (int i = n + 1; i < length; i++) {
        Check.eq(0x7f, name[i], "byte " + i + " after the NUL is untouched, array of " + length);
      }
    }
  }

  /**
   * Rank 0 attaches a buffer and sends rank 1 two messages with MPI_Bsend:
   * 64 KiB, then 1000 bytes under another tag. Rank 1 takes the short one
   * first and the long one only after a pause, so that on a transport that
   * holds a long message until its receiver is ready, the detach has to wait
   * for it. How much of a message is still in the buffer at the detach
   * depends on the transport (its eager limit), so the test holds only to
   * what MPI promises on any transport:
   * - the bytes arrive intact, although the test's wrapper of
   *   MPI_Buffer_detach inverts every byte of the memory MPI gives back as
   *   soon as the detach returns: a detach that returned before the messages
   *   left would send inverted bytes;
   * - MPI gives back the attached memory, and the array then holds that
   *   memory as it was when the binding released it: the bytes MPI left,
   *   each inverted by the wrapper.
   */
  static void bufferedSend(int rank) {
    byte[] payload = new byte[64 * 1024];
    for (int i = 0; i < payload.length; i++) {
      payload[i] = (byte) (7 * i + 3);
    }
    byte[] shortPayload = new byte[1000];
    for (int i = 0; i < shortPayload.length; i++) {
      shortPayload[i] = (byte) (5 * i + 1);
    }
    if (rank == 0) {
      byte[] buf = new byte[payload.length + shortPayload.length + 2 * MPI.BSEND_OVERHEAD];
      Arrays.fill(buf, (byte) 0x5a);
      MPI.Buffer_attach(buf);
      Check.eq(0, TestLib.bsend(payload.clone(), 0, 1, 7), "MPI_Bsend of 64 KiB");
      Check.eq(0, TestLib.bsend(shortPayload.clone(), 0, 1, 8), "MPI_Bsend of 1000 bytes");
      TestLib.invertOnDetach(true);
      byte[] back = MPI.Buffer_detach();
      TestLib.invertOnDetach(false);
      Check.isTrue(back == buf, "Buffer_detach gives back the attached array");
      byte[] left = TestLib.detached();
      Check.isTrue(left != null, "MPI gives back the attached memory and size");
      byte[] inverted = new byte[left.length];
      for (int i = 0; i < left.length; i++) {
        inverted[i] = (byte) ~left[i];
      }
      Check.eq(-1, firstDifference(inverted, buf),
          "first byte where the array differs from the memory MPI gave back, as released");

      // A detach with no array to release still detaches: a new attach works.
      byte[] other = new byte[256];
      MPI.Buffer_attach_native(other);
      MPI.Buffer_detach_native(null);
      byte[] third = new byte[256];
      MPI.Buffer_attach(third);
      Check.isTrue(MPI.Buffer_detach() == third, "attach after a detach without array");

      // One buffer at a time: a second attach is refused and the first stays.
      byte[] fourth = new byte[256];
      MPI.Buffer_attach(fourth);
      Check.throwsExactly(IllegalStateException.class, null, () -> MPI.Buffer_attach(new byte[256]),
          "a second Buffer_attach");
      Check.isTrue(MPI.Buffer_detach() == fourth, "the first buffer is still the attached one");

      emptyBuffer();
    } else if (rank == 1) {
      byte[] gotShort = new byte[shortPayload.length];
      Check.eq(0, TestLib.bsend(gotShort, 0, 1, 8), "MPI_Recv of the short buffered send");
      Check.eq(-1, firstDifference(shortPayload, gotShort), "first wrong byte of the short send");
      try {
        Thread.sleep(200);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      byte[] got = new byte[payload.length];
      Check.eq(0, TestLib.bsend(got, 0, 1, 7), "MPI_Recv of the long buffered send");
      Check.eq(-1, firstDifference(payload, got), "first wrong byte of the long send");
    }
    TestLib.barrier();
  }

  /**
   * An empty array holds no buffer: the front refuses it before any native
   * runs. Straight through the natives, MPI refuses it without its error
   * handler, and the native raises MPIException (after releasing the
   * array); the detach then gets no address back and releases nothing
   * (under -Xcheck:jni a release of no elements ends the JVM). A real attach
   * works afterwards.
   */
  static void emptyBuffer() {
    TestLib.probe(false);
    long calls = TestLib.allCalls();
    Check.throwsExactly(IllegalArgumentException.class, "buf is empty: MPI takes no buffer of 0 bytes",
        () -> MPI.Buffer_attach(new byte[0]), "Buffer_attach of an empty array");
    Check.eq(0, TestLib.freeListCalls, "no native ran for the empty array");
    Check.eq(calls, TestLib.allCalls(), "no MPI call for the empty array");
    TestLib.unprobe();
    Check.isTrue(MPI.Buffer_detach() == null, "nothing was recorded as attached");

    byte[] empty = new byte[0];
    Check.throwsExactly(MPIException.class, null, () -> MPI.Buffer_attach_native(empty),
        "MPI refuses an empty buffer: the native says so");
    MPI.Buffer_detach_native(empty);
    byte[] after = new byte[256];
    MPI.Buffer_attach(after);
    Check.isTrue(MPI.Buffer_detach() == after, "attach after the empty array");
  }

  /** The first index where the arrays differ (the shorter length if one is a prefix); -1 if none. */
  static int firstDifference(byte[] expected, byte[] actual) {
    int n = Math.min(expected.length, actual.length);
    for (int i = 0; i < n; i++) {
      if (expected[i] != actual[i]) {
        return i;
      }
    }
    return expected.length == actual.length ? -1 : n;
  }
}
