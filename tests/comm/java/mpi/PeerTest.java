package mpi;

import testkit.Check;

/**
 * The Java side of a mixed job: ranks 0 and 1 of a world whose ranks 2 and 3
 * run the plain C program comm_cpeer, which makes the same collectives with
 * the same data (see peer/cpeer.c). The Java buffers sit at non-zero
 * offsets; what MPI moves must be what the C side expects, and the reverse.
 */
public class PeerTest {
  static int r, n;

  static void bcasts() {
    int[] buf = new int[9];
    Intracomm w = MPI.COMM_WORLD;
    w.Bcast(buf, 3, 5, MPI.INT, 2);
    Check.eq(new int[] {0, 0, 0, 700, 701, 702, 703, 704, 0}, buf, "bcast from the C root");
    int[] mine = new int[7];
    for (int j = 0; j < 5; j++) mine[2 + j] = r == 0 ? 900 + j : -1;
    w.Bcast(mine, 2, 5, MPI.INT, 0);
    Check.eq(new int[] {0, 0, 900, 901, 902, 903, 904}, mine, "bcast from the Java root");
  }

  static void gathervs() {
    int[] send = new int[1 + r + 1 + 2];
    for (int j = 0; j <= r; j++) send[2 + j] = 100 * r + j;
    int[] counts = new int[n], displs = new int[n];
    for (int k = 0, at = 0; k < n; k++) {
      counts[k] = k + 1;
      displs[k] = at;
      at += k + 2;
    }
    for (int root = 2; root >= 1; root--) {
      if (r == root) {
        int[] recv = new int[40];
        java.util.Arrays.fill(recv, -1);
        MPI.COMM_WORLD.Gatherv(send, 2, r + 1, MPI.INT, recv, 5, counts, displs, MPI.INT, root);
        for (int k = 0; k < n; k++) {
          for (int j = 0; j < counts[k]; j++) Check.eq(100 * k + j, recv[5 + displs[k] + j], "gatherv at 5");
        }
      } else {
        MPI.COMM_WORLD.Gatherv(send, 2, r + 1, MPI.INT, null, 0, null, null, null, root);
      }
    }
  }

  static void alltoallvs() {
    int[] sc = new int[n], sd = new int[n], rc = new int[n], rd = new int[n];
    int[] send = new int[64], recv = new int[64];
    int off = 4;
    for (int b = 0, s = 0, q = 0; b < n; b++) {
      sc[b] = (r + b) % 3 + 1;
      rc[b] = (b + r) % 3 + 1;
      sd[b] = s;
      rd[b] = q;
      s += sc[b];
      q += rc[b];
      for (int j = 0; j < sc[b]; j++) send[off + sd[b] + j] = 1000 * r + 100 * b + j;
    }
    MPI.COMM_WORLD.Alltoallv(send, off, sc, sd, MPI.INT, recv, 1, rc, rd, MPI.INT);
    for (int b = 0; b < n; b++) {
      for (int j = 0; j < rc[b]; j++) Check.eq(1000 * b + 100 * r + j, recv[1 + rd[b] + j], "alltoallv");
    }
  }

  static void allreduces() {
    int[] send = {0, 10 * r, 10 * r + 1, 10 * r + 2}, recv = new int[5];
    MPI.COMM_WORLD.Allreduce(send, 1, recv, 2, 3, MPI.INT, MPI.SUM);
    Check.eq(new int[] {0, 0, 60, 64, 68}, recv, "allreduce sum at offsets");
    double[] ds = {r, r + 0.5}, dr = new double[3];
    MPI.COMM_WORLD.Allreduce(ds, 0, dr, 1, 2, MPI.DOUBLE, MPI.MAX);
    Check.eq(new double[] {0, n - 1, n - 0.5}, dr, "allreduce max of doubles");
  }

  static void scans() {
    long[] send = {0, (1L << 40) + 7 * r, (1L << 40) + 7 * r + 1}, recv = new long[2];
    MPI.COMM_WORLD.Scan(send, 1, recv, 0, 2, MPI.LONG, MPI.SUM);
    for (int j = 0; j < 2; j++) {
      long want = 0;
      for (int k = 0; k <= r; k++) want += (1L << 40) + 7 * k + j;
      Check.eq(want, recv[j], "scan of longs item " + j);
    }
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    r = MPI.COMM_WORLD.Rank();
    n = MPI.COMM_WORLD.Size();
    Check.eq(4, n, "a world of two Java and two C ranks");
    bcasts();
    gathervs();
    alltoallvs();
    allreduces();
    scans();
    MPI.COMM_WORLD.Barrier();
    Check.done("the same collectives as C");
    MPI.Finalize();
  }
}
