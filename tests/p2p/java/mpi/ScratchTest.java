package mpi;

import testkit.Check;

/**
 * The buffer services keep scratch memory between calls only up to a
 * modest size: after collectives on large arrays (lent whole, from the
 * offset to the end) and a broadcast of a large derived datatype (staged),
 * the memory they hold on to stays small, while calls of ordinary sizes go
 * on reusing theirs.
 */
public class ScratchTest {
  static final long KEPT = 8L << 20;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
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
    w.Bcast(big, 0, 1, every2, 0);
    Check.isTrue(P2PTestHelp.scratchBytes() <= 2 * KEPT,
                 "after a large staged broadcast the services keep " + P2PTestHelp.scratchBytes() + " bytes");
    every2.Free();

    int[] small = new int[1 << 16];
    w.Allreduce(small, 0, new int[1 << 16], 0, 1 << 16, MPI.INT, MPI.MAX);
    long kept = P2PTestHelp.scratchBytes();
    Check.isTrue(kept >= 4L << 16, "an ordinary loan's scratch memory is kept for the next call");
    w.Allreduce(small, 0, new int[1 << 16], 0, 1 << 16, MPI.INT, MPI.MAX);
    Check.eq(kept, P2PTestHelp.scratchBytes(), "the next call of that size reuses it");
    MPI.Finalize();
    Check.done("ScratchTest");
  }
}
