package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import testkit.Check;

/**
 * What the blocking point-to-point calls copy of a Java array, and what
 * they keep: rank 0 of a mixed job, whose rank 1 is the plain C program
 * p2p_inplace_peer (peer/inplacepeer.c), which sends and checks the same
 * messages in the same order.
 *
 * <p>At MPI.THREAD_SINGLE and THREAD_FUNNELED (argument "single", from
 * MPI.Init, or "funneled") a span of an array of at least the services'
 * threshold is lent in place: nothing is copied and no scratch memory is
 * kept; a receive into a boolean[] is copied all the same (the one store
 * path into arrays), and so is the send side of a Sendrecv whose two sides
 * overlap in one array. At THREAD_MULTIPLE ("multiple") every span is
 * copied, exactly the bytes the items reach (and, of a receive of a basic
 * datatype, the bytes that arrived), and scratch memory above what the
 * services keep is given back. Either way the data is what the C peer sent
 * or expects, the elements outside the items and in the holes of a derived
 * datatype keep their values, and a failed receive leaves what MPI wrote,
 * as in a direct buffer. The threshold is set low for the test (1 KiB) and
 * put back for the default's own case.
 */
public class InPlaceTest {
  static final int LIMIT = 1024;
  static final int TAG = 40;
  static final int PEER = 1;

  static Intracomm w;
  static boolean inPlace;

  /** What Java sends: item i. */
  static int f(int i) {
    return 7 * i + 3;
  }

  /** What the C peer sends: item i. */
  static int g(int i) {
    return 1_000_000 + i;
  }

  /** Bytes the services copy while call runs. */
  static long copied(Runnable call) {
    long before = P2PTestHelp.bytesCopied();
    call.run();
    return P2PTestHelp.bytesCopied() - before;
  }

  /** The bytes copied: none where spans are lent in place, else ifCopied. */
  static void expectCopied(long ifCopied, long got, String what) {
    Check.eq(inPlace ? 0 : ifCopied, got, what + ": bytes copied");
  }

  static void sleep(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  static int[] marked(int n) {
    int[] a = new int[n];
    for (int i = 0; i < n; i++) {
      a[i] = -1 - i;
    }
    return a;
  }

  public static void main(String[] args) {
    String level = args.length > 0 ? args[0] : "single";
    int provided;
    if (level.equals("single")) {
      MPI.Init(args);
      provided = MPI.THREAD_SINGLE;
    } else {
      provided = MPI.Init_thread(args, level.equals("funneled") ? MPI.THREAD_FUNNELED : MPI.THREAD_MULTIPLE);
    }
    w = MPI.COMM_WORLD;
    Check.rank(w.Rank());
    inPlace = provided == MPI.THREAD_SINGLE || provided == MPI.THREAD_FUNNELED;
    long defaultLimit = P2PTestHelp.inPlaceBytes();
    Check.eq(16 << 10, defaultLimit, "the default threshold");
    P2PTestHelp.setInPlaceBytes(LIMIT);

    // 1. Send from an int[] at an offset: 2000 ints, 8000 bytes.
    int[] a = new int[2100];
    for (int i = 0; i < 2000; i++) a[50 + i] = f(i);
    long kept = P2PTestHelp.scratchBytes();
    expectCopied(8000, copied(() -> w.Send(a, 50, 2000, MPI.INT, PEER, TAG)), "Send");
    if (inPlace) {
      Check.eq(kept, P2PTestHelp.scratchBytes(), "Send in place: no scratch memory kept");
    } else {
      Check.isTrue(P2PTestHelp.scratchBytes() >= 8000, "a copied Send keeps its slot for the next call");
    }

    // 2. Recv of 1500 ints into room for 2000 at offset 100: only what arrives is written.
    int[] r = marked(3000);
    Status s = new Status();
    expectCopied(6000, copied(() -> w.Recv(r, 100, 2000, MPI.INT, PEER, TAG + 1, s)), "Recv");
    Check.eq(1500, s.Get_count(MPI.INT), "Recv: count");
    for (int i = 0; i < 3000; i++) {
      Check.eq(i >= 100 && i < 1600 ? g(i - 100) : -1 - i, r[i], "Recv: element " + i);
    }

    // 3. Recv into every other element (a vector): the holes keep their values.
    Datatype every2 = Datatype.Vector(1000, 1, 2, MPI.INT);
    int[] v = marked(2002);
    expectCopied(2 * 1999 * 4, copied(() -> w.Recv(v, 1, 1, every2, PEER, TAG + 2, s)), "Recv of a vector");
    for (int i = 0; i < 2002; i++) {
      boolean item = i >= 1 && i < 2000 && (i - 1) % 2 == 0;
      Check.eq(item ? g((i - 1) / 2) : -1 - i, v[i], "Recv of a vector: element " + i);
    }
    every2.Free();

    // 4. Sendrecv of two arrays: 1500 ints out, 1200 in (room for 1500).
    int[] out = new int[1500], in = marked(1520);
    for (int i = 0; i < 1500; i++) out[i] = f(i);
    expectCopied(6000 + 4800,
                 copied(() -> w.Sendrecv(out, 0, 1500, MPI.INT, PEER, TAG + 3, in, 10, 1500, MPI.INT, PEER, TAG + 3)),
                 "Sendrecv of two arrays");
    for (int i = 0; i < 1520; i++) {
      Check.eq(i >= 10 && i < 1210 ? g(i - 10) : -1 - i, in[i], "Sendrecv of two arrays: element " + i);
    }

    // 5. Sendrecv within one array, the two spans apart.
    int[] u = marked(4000);
    for (int i = 0; i < 1500; i++) u[i] = f(i);
    expectCopied(6000 + 6000,
                 copied(() -> w.Sendrecv(u, 0, 1500, MPI.INT, PEER, TAG + 4, u, 2000, 1500, MPI.INT, PEER, TAG + 4)),
                 "Sendrecv within one array");
    for (int i = 0; i < 4000; i++) {
      int expected = i < 1500 ? f(i) : i >= 2000 && i < 3500 ? g(i - 2000) : -1 - i;
      Check.eq(expected, u[i], "Sendrecv within one array: element " + i);
    }

    // 6. Sendrecv within one array, the spans overlapping: the peer gets the
    // elements as they were, and the send side is copied in every case.
    int[] o = new int[3000];
    for (int i = 0; i < 2000; i++) o[i] = f(i);
    long c = copied(() -> w.Sendrecv(o, 0, 2000, MPI.INT, PEER, TAG + 5, o, 1000, 2000, MPI.INT, PEER, TAG + 5));
    Check.eq(inPlace ? 8000 : 8000 + 8000, c, "Sendrecv of overlapping spans: bytes copied");
    for (int i = 0; i < 3000; i++) {
      Check.eq(i < 1000 ? f(i) : g(i - 1000), o[i], "Sendrecv of overlapping spans: element " + i);
    }

    // 7. Sendrecv_replace: the span copied in and stored back whole when copied.
    int[] x = marked(1510);
    for (int i = 0; i < 1500; i++) x[5 + i] = f(i);
    expectCopied(6000 + 6000, copied(() -> w.Sendrecv_replace(x, 5, 1500, MPI.INT, PEER, TAG + 6, PEER, TAG + 6)),
                 "Sendrecv_replace");
    for (int i = 0; i < 1510; i++) {
      Check.eq(i >= 5 && i < 1505 ? g(i - 5) : -1 - i, x[i], "Sendrecv_replace: element " + i);
    }

    // 8. A boolean[] received: always through the store path, never in place.
    boolean[] flags = new boolean[2000];
    Arrays.fill(flags, true);
    Check.eq(2000, copied(() -> w.Recv(flags, 0, 2000, MPI.BOOLEAN, PEER, TAG + 7)),
             "Recv into a boolean[]: bytes copied");
    for (int i = 0; i < 2000; i++) {
      Check.isTrue(flags[i] == (i % 3 == 0), "Recv into a boolean[]: element " + i);
    }
    // ... and one sent: in place where the level allows.
    boolean[] sent = new boolean[2000];
    for (int i = 0; i < 2000; i++) sent[i] = i % 5 == 0;
    expectCopied(2000, copied(() -> w.Send(sent, 0, 2000, MPI.BOOLEAN, PEER, TAG + 8)), "Send of a boolean[]");

    // 9. Below the threshold: copied at every level.
    Check.eq(800, copied(() -> w.Send(a, 50, 200, MPI.INT, PEER, TAG + 9)), "Send of 800 bytes: bytes copied");

    // 10. A direct buffer: never copied.
    ByteBuffer d = ByteBuffer.allocateDirect(8000).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 2000; i++) d.putInt(4 * i, f(i));
    Check.eq(0, copied(() -> w.Send(d, 0, 2000, MPI.INT, PEER, TAG + 10)), "Send of a direct buffer: bytes copied");

    // 11. A failed receive (a truncated message) under a handler that
    // returns: the array holds what MPI wrote, as the direct buffer does.
    Intracomm er = w.Dup();
    er.Set_errhandler(MPI.ERRORS_RETURN);
    int[] cut = marked(700);
    ByteBuffer cutDirect = ByteBuffer.allocateDirect(4 * 700).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 700; i++) cutDirect.putInt(4 * i, -1 - i);
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
        () -> er.Recv(cut, 0, 500, MPI.INT, PEER, TAG + 11, s), "truncated Recv");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "truncated Recv: error class");
    Check.eq(P2PTestHelp.errTruncate(), s.Get_error(), "truncated Recv: the status's error");
    Check.throwsExactly(MPIException.class, null, () -> er.Recv(cutDirect, 0, 500, MPI.INT, PEER, TAG + 12, s),
                        "truncated Recv into a direct buffer");
    for (int i = 0; i < 700; i++) {
      Check.eq(cutDirect.getInt(4 * i), cut[i], "truncated Recv: element " + i + " as in the direct buffer");
    }
    for (int i = 500; i < 700; i++) {
      Check.eq(-1 - i, cut[i], "truncated Recv: element " + i + " beyond the items");
    }
    er.Free();

    // 12. The default threshold: 16 KiB lent in place, 4 bytes less copied.
    P2PTestHelp.setInPlaceBytes(defaultLimit);
    int[] big = new int[4096];
    for (int i = 0; i < big.length; i++) big[i] = f(i);
    expectCopied(16384, copied(() -> w.Send(big, 0, 4096, MPI.INT, PEER, TAG + 13)), "Send of 16 KiB");
    Check.eq(16380, copied(() -> w.Send(big, 0, 4095, MPI.INT, PEER, TAG + 14)), "Send of 16 KiB - 4: bytes copied");

    // 13. A span larger than the services keep for ever (8 MiB): lent in
    // place, or copied through scratch memory that stays for the next call
    // of that size, and is given back once it has not served for a second
    // or after a collection of the heap, and at the end of MPI.
    int[] huge = new int[3 << 20];
    for (int i = 0; i < huge.length; i += 4096) huge[i] = f(i);
    huge[huge.length - 1] = f(huge.length - 1);
    long before = P2PTestHelp.scratchBytes();
    expectCopied(12L << 20, copied(() -> w.Send(huge, 0, huge.length, MPI.INT, PEER, TAG + 15)), "Send of 12 MiB");
    long afterOne = P2PTestHelp.scratchBytes();
    if (inPlace) {
      Check.eq(before, afterOne, "after a Send of 12 MiB in place: the scratch memory as before");
    } else {
      Check.isTrue(afterOne >= 12L << 20, "after a Send of 12 MiB: its scratch kept for the next, " + afterOne);
    }
    expectCopied(12L << 20, copied(() -> w.Send(huge, 0, huge.length, MPI.INT, PEER, TAG + 16)),
                 "Send of 12 MiB again");
    Check.eq(afterOne, P2PTestHelp.scratchBytes(), "the next Send of 12 MiB reuses the scratch memory");
    sleep(1100);
    w.Send(a, 50, 300, MPI.INT, PEER, TAG + 17);  // a copied span (1200 bytes): the loan that finds it stale
    Check.isTrue(P2PTestHelp.scratchBytes() <= 16L << 20, "after a second without a large call: the large scratch "
        + "given back, " + P2PTestHelp.scratchBytes() + " bytes kept");
    w.Send(huge, 0, huge.length, MPI.INT, PEER, TAG + 18);
    P2PTestHelp.collect();
    w.Send(a, 50, 1, MPI.INT, PEER, TAG + 19);  // a call: the free list's drain sees the collection
    Check.isTrue(P2PTestHelp.scratchBytes() <= 16L << 20, "after a collection: the large scratch given back, "
        + P2PTestHelp.scratchBytes() + " bytes kept");

    w.Barrier();
    MPI.Finalize();
    Check.eq(0, P2PTestHelp.scratchBytes(), "after MPI.Finalize: no scratch memory kept");
    Check.done("InPlaceTest " + level);
  }
}
