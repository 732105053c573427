package mpi;

import testkit.Check;

/**
 * The worked examples of the collectives and reductions, each on a
 * communicator of the ranks it needs (split off the world of 4): gatherv at
 * offset 10 with counts {2, 2} and displacements {0, 4}; allgather of 3 items
 * on 4 ranks; allreduce and scan of {1, 2}, {3, 4}, {5, 6} on 3 ranks;
 * reduce_scatter with counts {1, 2} on 2 ranks.
 */
public class ExamplesTest {
  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm world = MPI.COMM_WORLD;
    int wr = world.Rank();
    Check.eq(4, world.Size(), "world of 4");

    Intracomm two = world.Split(wr < 2 ? 0 : MPI.UNDEFINED, wr);
    Intracomm three = world.Split(wr < 3 ? 0 : MPI.UNDEFINED, wr);

    if (two != null) {
      int r = two.Rank();
      // Rank 0's two items land at 10 and 11, rank 1's at 14 and 15: the
      // displacements are items from the offset, not scaled again.
      int[] send = {100 + 2 * r, 101 + 2 * r};
      int[] counts = {2, 2}, displs = {0, 4};
      if (r == 0) {
        int[] recv = new int[20];
        two.Gatherv(send, 0, 2, MPI.INT, recv, 10, counts, displs, MPI.INT, 0);
        int[] want = new int[20];
        want[10] = 100; want[11] = 101; want[14] = 102; want[15] = 103;
        Check.eq(want, recv, "gatherv at offset 10");
        Check.eq(new int[] {2, 2}, counts, "gatherv counts unchanged");
        Check.eq(new int[] {0, 4}, displs, "gatherv displacements unchanged");
      } else {
        two.Gatherv(send, 0, 2, MPI.INT, null, 0, null, null, null, 0);
      }

      // Each rank sends 3 items; rank 0 gets item 0 of the sum, rank 1 items 1 and 2.
      int[] rs = {1 + r, 10 + r, 100 + r};
      int[] rcounts = {1, 2};
      int[] got = new int[r == 0 ? 1 : 2];
      two.Reduce_scatter(rs, 0, got, 0, rcounts, MPI.INT, MPI.SUM);
      Check.eq(r == 0 ? new int[] {3} : new int[] {21, 201}, got, "reduce_scatter {1, 2}");
      Check.eq(new int[] {1, 2}, rcounts, "reduce_scatter counts unchanged");
      two.Free();
    }

    if (three != null) {
      int r = three.Rank();
      int[] send = {1 + 2 * r, 2 + 2 * r};
      int[] all = new int[4];
      three.Allreduce(send, 0, all, 1, 2, MPI.INT, MPI.SUM);
      Check.eq(new int[] {0, 9, 12, 0}, all, "allreduce {9, 12} at offset 1");
      int[] pre = new int[3];
      three.Scan(send, 0, pre, 1, 2, MPI.INT, MPI.SUM);
      int[][] wantScan = {{0, 1, 2}, {0, 4, 6}, {0, 9, 12}};
      Check.eq(wantScan[r], pre, "scan at offset 1");
      three.Free();
    }

    // allgather with send and receive counts 3 on 4 ranks fills 12 items in rank order.
    int[] send = {wr * 3, wr * 3 + 1, wr * 3 + 2};
    int[] recv = new int[14];
    world.Allgather(send, 0, 3, MPI.INT, recv, 1, 3, MPI.INT);
    int[] want = new int[14];
    for (int i = 0; i < 12; i++) want[1 + i] = i;
    Check.eq(want, recv, "allgather 3 x 4");

    Check.done("examples");
    MPI.Finalize();
  }
}
