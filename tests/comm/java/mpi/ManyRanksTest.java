package mpi;

import testkit.Check;

/**
 * Many ranks on one host (the test runs it at 32, more ranks than a small
 * machine has cores): the calls every program of many ranks leans on, each
 * checked against values computed by hand, in a few rounds on the world and
 * on the halves of a split (even and odd ranks, each in reverse order):
 * Allreduce (sum and max) of values of every rank, Bcast of longs from a
 * root that moves each round into an offset, a Barrier per round, and a
 * token sent once around the ring of all the ranks, each adding its mark.
 */
public class ManyRanksTest {
  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm world = MPI.COMM_WORLD;
    rounds(world, "world");
    Intracomm half = world.Split(world.Rank() % 2, -world.Rank());
    rounds(half, "half " + world.Rank() % 2);
    half.Free();
    Check.done("many ranks, " + world.Size());
    MPI.Finalize();
  }

  static void rounds(Intracomm c, String name) {
    int n = c.Size(), me = c.Rank();
    for (int round = 0; round < 3; round++) {
      String at = name + " round " + round;
      int[] mine = {me + round, me * me, -me}, sums = {-1, -1, -1}, max = {-1};
      c.Allreduce(mine, 0, sums, 1, 2, MPI.INT, MPI.SUM);
      Check.eq(new int[] {-1, n * (n - 1) / 2 + n * round, (n - 1) * n * (2 * n - 1) / 6}, sums, at + ": Allreduce sum");
      c.Allreduce(mine, 2, max, 0, 1, MPI.INT, MPI.MAX);
      Check.eq(0, max[0], at + ": Allreduce max");

      int root = (round * 7 + 3) % n;
      long[] block = new long[105];
      if (me == root) {
        for (int i = 0; i < 100; i++) {
          block[5 + i] = root * 1000L + i;
        }
      }
      c.Bcast(block, 5, 100, MPI.LONG, root);
      for (int i = 0; i < 100; i++) {
        if (block[5 + i] != root * 1000L + i) {
          Check.fail(at + ": Bcast from " + root + ", element " + i + " is " + block[5 + i]);
        }
      }
      Check.eq(0, block[4], at + ": Bcast left the elements before the offset");
      c.Barrier();
      ring(c, at);
    }
  }

  /** A token of n ints from rank 0 around the ring back to 0; each rank marks its place with rank + 1. */
  static void ring(Intracomm c, String at) {
    int n = c.Size(), me = c.Rank();
    int[] token = new int[n];
    if (n > 1) {
      if (me == 0) {
        token[0] = 1;
        c.Send(token, 0, n, MPI.INT, 1, 7);
        c.Recv(token, 0, n, MPI.INT, n - 1, 7);
      } else {
        c.Recv(token, 0, n, MPI.INT, me - 1, 7);
        token[me] = me + 1;
        c.Send(token, 0, n, MPI.INT, (me + 1) % n, 7);
      }
    } else {
      token[0] = 1;
    }
    // Rank 0 holds the whole ring: every rank checks it.
    c.Bcast(token, 0, n, MPI.INT, 0);
    for (int r = 0; r < n; r++) {
      if (token[r] != r + 1) {
        Check.fail(at + ": the ring's token holds " + token[r] + " for rank " + r);
      }
    }
    Check.isTrue(true, at + ": the ring");
  }
}
