package mpi;

import testkit.Check;

/**
 * Sends freed while still in flight: each binding call tests a few of them,
 * the oldest first, so that posting many costs O(1) per call, and all of
 * them still end. Rank 0 posts sends of 256 KiB (more than any transport
 * here sends eagerly: shared memory 4 KiB, TCP 64 KiB between hosts, so they
 * stay in flight until rank 1 receives them) and frees each at once;
 * one more, posted first on its own tag, rank 1 receives only at the very
 * end. Once rank 1 has received the others, rank 0's records of them all end
 * within a few calls each, though the oldest record never completes
 * meanwhile; then it ends too.
 */
public class InFlightTest {
  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank();
    int n = Integer.parseInt(args[0]);
    int bytes = 256 << 10;
    byte[] out = new byte[bytes], in = new byte[bytes];
    int base = P2PTestHelp.recordsAlive();
    if (rank == 0) {
      w.Isend(out, 0, bytes, MPI.BYTE, 1, 7).Free();  // the oldest, received last
      for (int i = 0; i < n; i++) {
        out[0] = (byte) i;
        w.Isend(out, 0, bytes, MPI.BYTE, 1, 8).Free();
      }
      Check.isTrue(P2PTestHelp.recordsAlive() > base + n / 2,
                   "the freed sends stay in flight until they are received: " + P2PTestHelp.recordsAlive());
    }
    w.Barrier();
    if (rank == 1) {
      for (int i = 0; i < n; i++) {
        w.Recv(in, 0, bytes, MPI.BYTE, 0, 8);
        Check.eq((byte) i, in[0], "freed send " + i + " arrives, in order");
      }
    }
    w.Barrier();
    if (rank == 0) {
      // Each call tests a few records; n of them end in about n / 4 calls,
      // the stuck oldest one going back behind the others each time.
      int calls = 0;
      while (P2PTestHelp.recordsAlive() > base + 1 && calls < n) {
        w.Iprobe(1, 99);
        calls++;
      }
      Check.eq(base + 1, P2PTestHelp.recordsAlive(), "every received send's record ended in " + calls + " calls");
      Check.isTrue(calls <= n / 2 + 4, "a few records tested per call: " + calls + " calls for " + n);
      System.out.println("in flight: " + n + " records ended in " + calls + " calls");
    }
    w.Barrier();
    if (rank == 1) {
      w.Recv(in, 0, bytes, MPI.BYTE, 0, 7);
    }
    w.Barrier();
    if (rank == 0) {
      int calls = 0;
      while (P2PTestHelp.recordsAlive() > base && calls < 1000) {
        w.Iprobe(1, 99);
        calls++;
      }
      Check.eq(base, P2PTestHelp.recordsAlive(), "the oldest freed send's record ended once received");
    }
    MPI.Finalize();
    Check.done("InFlightTest");
  }
}
