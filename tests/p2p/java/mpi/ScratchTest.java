package mpi;

import testkit.Check;

/**
 * The buffer services keep scratch memory between calls only up to a
 * modest size: after collectives on large arrays lent whole (the older
 * natives, from the offset to the end) and a broadcast of a large derived
 * datatype packed by the older native (staged), the memory they hold on to
 * stays small, while calls of ordinary sizes go on reusing theirs. The copy
 * of a large exact span (a collective of the front, which plans its loans)
 * stays for the next call of that size, and is given back once it has not
 * served for a second, after a collection of the heap, and at the end of
 * MPI; one of a loan lent to the end of an array (no plan) goes at once.
 *
 * <p>Argument "multiple" (MPI.THREAD_MULTIPLE): the front's collectives copy
 * arrays, as above. Argument "single" (MPI.Init): they lend the spans of
 * 16 KiB and more in place, copying nothing and keeping no scratch memory;
 * the older natives copy as at every level.
 */
public class ScratchTest {
  static final long KEPT = 8L << 20;

  static boolean copies;

  /** Bytes the services copy while call runs. */
  static long copied(Runnable call) {
    long before = P2PTestHelp.bytesCopied();
    call.run();
    return P2PTestHelp.bytesCopied() - before;
  }

  public static void main(String[] args) {
    copies = args.length > 0 && args[0].equals("multiple");
    if (copies) {
      Check.eq(MPI.THREAD_MULTIPLE, MPI.Init_thread(args, MPI.THREAD_MULTIPLE), "the level provided");
    } else {
      MPI.Init(args);
    }
    Intracomm w = MPI.COMM_WORLD;
    Check.rank(w.Rank());
    int n = 24 << 20;  // 96 MiB of ints on each side
    int[] send = new int[n], recv = new int[n];
    send[0] = w.Rank() + 1;
    w.Allreduce(send, 0, recv, 0, 1, MPI.INT, MPI.SUM);
    int size = w.Size();
    Check.eq(size * (size + 1) / 2, recv[0], "Allreduce of one int from large arrays");
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after a large loan the services keep " + P2PTestHelp.scratchBytes() + " bytes");

    long[] big = new long[3 << 20];
    Datatype every2 = Datatype.Vector(1 << 20, 1, 2, MPI.LONG);
    w.bcast(big, 0, 1, every2, 0);
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after a large staged broadcast the services keep " + P2PTestHelp.scratchBytes() + " bytes");
    every2.Free();

    int[] small = new int[1 << 16];
    long before = P2PTestHelp.scratchBytes();
    long c = copied(() -> w.Allreduce(small, 0, new int[1 << 16], 0, 1 << 16, MPI.INT, MPI.MAX));
    long kept = P2PTestHelp.scratchBytes();
    if (copies) {
      Check.eq(2L * (4 << 16), c, "an Allreduce of 256 KiB spans copies them");
      Check.isTrue(kept >= 4L << 16, "an ordinary loan's scratch memory is kept for the next call");
    } else {
      Check.eq(0, c, "an Allreduce of 256 KiB spans lends them in place");
      Check.eq(before, kept, "arrays lent in place: no scratch memory");
    }
    w.Allreduce(small, 0, new int[1 << 16], 0, 1 << 16, MPI.INT, MPI.MAX);
    Check.eq(kept, P2PTestHelp.scratchBytes(), "the next call of that size reuses it");

    // The same arrays lent to their end (no plan: the older native alone):
    // the copies of 96 MiB each go when the call ends, at every level.
    c = copied(() -> w.allreduce(send, 0, recv, 0, 1, MPI.INT, MPI.SUM));
    Check.eq(3L * 4 * n, c, "the older native copies both arrays to their end, the receive side back");
    Check.eq(size * (size + 1) / 2, recv[0], "Allreduce lent to the end of the arrays");
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after loans lent to the end: " + P2PTestHelp.scratchBytes() + " bytes kept");

    // 3 Mi ints on each side, planned: 12 MiB copies that stay for the next
    // (or, lent in place, no copy at all).
    int m = 3 << 20;
    c = copied(() -> w.Allreduce(send, 0, recv, 0, m, MPI.INT, MPI.SUM));
    long large = P2PTestHelp.scratchBytes();
    if (copies) {
      Check.isTrue(large >= 2 * (4L * m), "the copies of 12 MiB spans stay: " + large + " bytes kept");
    } else {
      Check.eq(0, c, "12 MiB spans lent in place");
      Check.isTrue(large <= 2 * KEPT, "12 MiB spans lent in place: " + large + " bytes kept");
    }
    w.Allreduce(send, 0, recv, 0, m, MPI.INT, MPI.SUM);
    Check.eq(large, P2PTestHelp.scratchBytes(), "the next call of 12 MiB reuses them");
    Check.eq(size * (size + 1) / 2, recv[0], "Allreduce of 12 MiB spans: result");
    // ... given back after a collection, at the next call that drains the free list
    P2PTestHelp.collect();
    w.Barrier();
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after a collection: " + P2PTestHelp.scratchBytes() + " bytes kept");
    // ... and after a second without a large loan, at the loans that do not need them
    w.Allreduce(send, 0, recv, 0, m, MPI.INT, MPI.SUM);
    try {
      Thread.sleep(1100);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    for (int i = 0; i < 2; i++) {
      w.Allreduce(small, 0, new int[1 << 16], 0, 1 << 16, MPI.INT, MPI.MAX);
    }
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after a second of small calls: " + P2PTestHelp.scratchBytes() + " bytes kept");
    MPI.Finalize();
    Check.eq(0, P2PTestHelp.scratchBytes(), "after MPI.Finalize: no scratch memory kept");
    Check.done("ScratchTest");
  }
}
