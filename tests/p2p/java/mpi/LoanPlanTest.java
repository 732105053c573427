package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * The collectives' loans of Java arrays copy only what the call's items
 * reach, and nothing in where MPI writes every element: the bytes the
 * services copy are counted. A loan whose plan does not match falls back
 * to lending the array from the offset to its end, with the same results.
 */
public class LoanPlanTest {
  static Intracomm w;
  static int rank, size;

  /** Bytes the services copy while call runs. */
  static long copied(Runnable call) {
    long before = P2PTestHelp.bytesCopied();
    call.run();
    return P2PTestHelp.bytesCopied() - before;
  }

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    w = MPI.COMM_WORLD;
    rank = w.Rank();
    size = w.Size();
    int n = 1 << 20;
    int[] big = new int[n], bigOut = new int[n];
    big[5] = rank + 1;
    Arrays.fill(bigOut, -7);

    // One int from large arrays: 4 bytes in, 4 bytes back.
    long c = copied(() -> w.Allreduce(big, 5, bigOut, 9, 1, MPI.INT, MPI.SUM));
    Check.eq(8, c, "Allreduce of one int copies 8 bytes");
    Check.eq(size * (size + 1) / 2, bigOut[9], "Allreduce of one int: result");
    Check.eq(-7, bigOut[10], "Allreduce of one int: the rest untouched");

    // Alltoall: the send side in, the receive side only back (MPI writes it all).
    int per = 3;
    int[] s = new int[2 + per * size], r = new int[1 + per * size + 4];
    Arrays.fill(r, -9);
    for (int k = 0; k < per * size; k++) s[2 + k] = 100 * rank + k;
    c = copied(() -> w.Alltoall(s, 2, per, MPI.INT, r, 1, per, MPI.INT));
    Check.eq(2L * 4 * per * size, c, "Alltoall copies the send side in and the receive side back");
    for (int k = 0; k < size; k++) {
      for (int j = 0; j < per; j++) Check.eq(100 * k + per * rank + j, r[1 + per * k + j], "Alltoall: data");
    }
    Check.eq(-9, r[0], "Alltoall: before the offset");
    Check.eq(-9, r[1 + per * size], "Alltoall: after the items");

    // Allgatherv leaves gaps between the blocks: the receive side is copied in too.
    int[] counts = new int[size], displs = new int[size];
    for (int k = 0; k < size; k++) {
      counts[k] = 2;
      displs[k] = 3 * k;
    }
    int[] gathered = new int[3 * size + 2];
    Arrays.fill(gathered, -5);
    c = copied(() -> w.Allgatherv(new int[] {rank, -rank}, 0, 2, MPI.INT, gathered, 1, counts, displs, MPI.INT));
    long reach = 3L * (size - 1) + 2;
    Check.eq(4 * 2 + 2 * 4 * reach, c, "Allgatherv copies the receive span in and back");
    for (int k = 0; k < size; k++) {
      Check.eq(k, gathered[1 + 3 * k], "Allgatherv: block " + k);
      Check.eq(-5, gathered[3 + 3 * k], "Allgatherv: the gap after block " + k + " kept");
    }

    // A derived receive type has holes: copied in too.
    Datatype every2 = Datatype.Vector(2, 1, 2, MPI.INT);
    int[] spaced = new int[1 + 4 * size];
    Arrays.fill(spaced, -3);
    w.Allgather(new int[] {rank, rank + 10}, 0, 2, MPI.INT, spaced, 1, 1, every2);
    for (int k = 0; k < size; k++) {
      Check.eq(k, spaced[1 + 3 * k], "Allgather into a vector: first of " + k);
    }
    Check.eq(-3, spaced[2 + 3 * (size - 1)], "Allgather into a vector: a hole kept");
    every2.Free();

    // A plan that is not this call's: the natives lend the arrays whole and
    // the result is the same.
    int[] other = new int[8], otherOut = new int[8];
    other[2] = rank;
    LoanPlan plan = LoanPlan.start().items(big, 0, 1, MPI.INT, true).items(big, 0, 1, MPI.INT, false);
    plan.arm();
    c = copied(() -> w.allreduce(other, 2, otherOut, 2, 1, MPI.INT, MPI.MAX));
    plan.disarm();
    Check.eq(size - 1, otherOut[2], "a stale plan: result");
    Check.eq(4L * 6 * 3, c, "a stale plan: the arrays lent from the offset to the end, in and back");

    // Rooted calls plan only the root's receive side.
    int[] atRoot = new int[size + 2];
    int root = size - 1;
    c = copied(() -> w.Gather(new int[] {rank + 20}, 0, 1, MPI.INT, rank == root ? atRoot : null, 1, 1, MPI.INT, root));
    Check.eq(rank == root ? 4L + 4L * size : 4L, c, "Gather copies the root's receive side back only");
    if (rank == root) {
      for (int k = 0; k < size; k++) Check.eq(k + 20, atRoot[1 + k], "Gather: item " + k);
    }
    MPI.Finalize();
    Check.done("LoanPlanTest");
  }
}
