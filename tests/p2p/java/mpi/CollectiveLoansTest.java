package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * What the blocking collectives copy of Java arrays, and what they keep, at
 * each thread level, on 3 ranks of a communicator of the world's processes
 * in the opposite order.
 *
 * <p>At MPI.THREAD_SINGLE and THREAD_FUNNELED (argument "single", from
 * MPI.Init, or "funneled") a side whose span is at least the services'
 * threshold is lent in place (held in a critical region while MPI runs):
 * nothing of it is copied and no scratch memory is kept. Copied all the
 * same: a side below the threshold, both sides of a reduction with a user
 * operation (its Java function runs inside MPI), the receive side of a
 * boolean[] (the one store path into arrays) and the send side of an array
 * that is also the call's receive side held in place. At THREAD_MULTIPLE
 * and THREAD_SERIALIZED ("multiple", "serialized") every side is copied: exactly the span the items reach, a
 * receive side in only where MPI does not write it whole (holes, gaps, in
 * place, a broadcast's derived datatype). Either way the results are the
 * hand-computed ones, and the elements outside the items, in the holes and
 * in the gaps keep their values. The same holds between the two groups of
 * an intercommunicator and among the neighbours of a topology. The
 * threshold is set low for the test (1 KiB).
 */
public class CollectiveLoansTest {
  static final int LIMIT = 1024;
  static final int MARK = -7;

  static Intracomm c;
  static int rank, size;
  static boolean inPlace;

  /** Item i of rank r's send side. */
  static int f(int r, int i) {
    return 1000 * r + i;
  }

  static int[] marked(int n) {
    int[] a = new int[n];
    Arrays.fill(a, MARK);
    return a;
  }

  /** The items of f(rank, .) at offset of an array of n elements, the rest marked. */
  static int[] items(int n, int offset, int count) {
    int[] a = marked(n);
    for (int i = 0; i < count; i++) {
      a[offset + i] = f(rank, i);
    }
    return a;
  }

  /**
   * Runs call and checks the bytes the services copied: ifCopied where
   * arrays are copied (THREAD_MULTIPLE), inPlaceBytes where spans are lent
   * in place; where nothing is copied no scratch memory is taken either.
   */
  static void copies(String what, long ifCopied, long inPlaceBytes, Runnable call) {
    long scratch = P2PTestHelp.scratchBytes();
    long before = P2PTestHelp.bytesCopied();
    call.run();
    long copied = P2PTestHelp.bytesCopied() - before;
    Check.eq(inPlace ? inPlaceBytes : ifCopied, copied, what + ": bytes copied");
    if (copied == 0) {
      Check.eq(scratch, P2PTestHelp.scratchBytes(), what + ": no scratch memory taken");
    }
  }

  /** Elements of a outside [lo, hi) keep the mark. */
  static void untouched(int[] a, int lo, int hi, String what) {
    for (int i = 0; i < a.length; i++) {
      if (i < lo || i >= hi) {
        Check.eq(MARK, a[i], what + ": element " + i + " outside the items");
      }
    }
  }

  static void sleepMs(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  public static void main(String[] args) {
    String level = args.length > 0 ? args[0] : "single";
    int provided;
    if (level.equals("single")) {
      MPI.Init(args);
      provided = MPI.THREAD_SINGLE;
    } else {
      int wanted = level.equals("funneled") ? MPI.THREAD_FUNNELED
          : level.equals("serialized") ? MPI.THREAD_SERIALIZED : MPI.THREAD_MULTIPLE;
      provided = MPI.Init_thread(args, wanted);
      Check.eq(wanted, provided, "the level provided");
    }
    Check.rank(MPI.COMM_WORLD.Rank());
    inPlace = provided == MPI.THREAD_SINGLE || provided == MPI.THREAD_FUNNELED;
    c = MPI.COMM_WORLD.Split(0, -MPI.COMM_WORLD.Rank());
    rank = c.Rank();
    size = c.Size();
    Check.eq(3, size, "ranks");
    P2PTestHelp.setInPlaceBytes(LIMIT);

    // Allreduce of 2000 ints from offset 3 into offset 7: the send side in,
    // the receive side back (MPI writes it whole).
    int n = 2000;
    int[] s = items(n + 10, 3, n), r = marked(n + 20);
    copies("Allreduce", 2L * 4 * n, 0, () -> c.Allreduce(s, 3, r, 7, n, MPI.INT, MPI.SUM));
    for (int i = 0; i < n; i++) {
      Check.eq(1000 * 3 + 3 * i, r[7 + i], "Allreduce: item " + i);
    }
    untouched(r, 7, 7 + n, "Allreduce");

    // The same with a user operation: copied at every level.
    Op sum = new Op((in, io, inout, ioo, k, type) -> {
      for (int i = 0; i < k; i++) {
        ((int[]) inout)[ioo + i] += ((int[]) in)[io + i];
      }
    }, true);
    int[] u = marked(n + 20);
    copies("Allreduce with a user operation", 2L * 4 * n, 2L * 4 * n,
           () -> c.Allreduce(s, 3, u, 7, n, MPI.INT, sum));
    Check.eq(r, u, "Allreduce with a user operation: the same results");
    sum.Free();

    // In place: the receive side is MPI's input too, copied in and back.
    int[] ip = items(n + 5, 5, n);
    copies("Allreduce in place", 2L * 4 * n, 0, () -> c.Allreduce(MPI.IN_PLACE, 0, ip, 5, n, MPI.INT, MPI.MAX));
    for (int i = 0; i < n; i++) {
      Check.eq(f(size - 1, i), ip[5 + i], "Allreduce in place: item " + i);
    }
    untouched(ip, 5, 5 + n, "Allreduce in place");

    // While a non-blocking reduction with a user operation is pending, MPI
    // may run its Java function inside any call of this process (its
    // progress): a Bcast and a predefined Allreduce then copy at every level,
    // and lend in place again once the request has completed. Ranks 1 and 2
    // post late, so that rank 0 waits inside the Bcast while their items of
    // the reduction arrive.
    int[] pending = {rank, 2 * rank, 3 * rank}, pendingOut = new int[3];
    boolean[] inBcast = {false};
    int[] ranInBcast = {0};
    Op pendingSum = new Op((in, io, inout, ioo, k, type) -> {
      if (inBcast[0]) {
        ranInBcast[0]++;
      }
      for (int i = 0; i < k; i++) {
        ((int[]) inout)[ioo + i] += ((int[]) in)[io + i];
      }
    }, true);
    Request reducing = c.Iallreduce(pending, 0, pendingOut, 0, 3, MPI.INT, pendingSum);
    if (rank != 0) {
      sleepMs(200);
    }
    int[] pb = rank == 0 ? items(n + 2, 1, n) : marked(n + 2);
    inBcast[0] = true;
    copies("Bcast while a user operation is pending", 4L * n, 4L * n, () -> c.Bcast(pb, 1, n, MPI.INT, 0));
    inBcast[0] = false;
    for (int i = 0; i < n; i++) {
      Check.eq(f(0, i), pb[1 + i], "Bcast while a user operation is pending: item " + i);
    }
    untouched(pb, 1, 1 + n, "Bcast while a user operation is pending");
    int[] pr = marked(n + 20);
    copies("Allreduce while a user operation is pending", 2L * 4 * n, 2L * 4 * n,
           () -> c.Allreduce(s, 3, pr, 7, n, MPI.INT, MPI.SUM));
    Check.eq(r, pr, "Allreduce while a user operation is pending: the same results");
    // So does a blocking point-to-point call: a Sendrecv around a ring.
    int[] ringIn = marked(n);
    copies("Sendrecv while a user operation is pending", 2L * 4 * n, 2L * 4 * n,
           () -> c.Sendrecv(s, 3, n, MPI.INT, (rank + 1) % size, 9, ringIn, 0, n, MPI.INT,
                            (rank + size - 1) % size, 9));
    Check.eq(f((rank + size - 1) % size, n - 1), ringIn[n - 1], "Sendrecv while a user operation is pending");
    reducing.Wait();
    Check.eq(new int[] {3, 6, 9}, pendingOut, "the pending user operation's results");
    System.out.println("CollectiveLoansTest: the pending user operation ran " + ranInBcast[0]
                       + " time(s) inside the Bcast on rank " + rank);
    int[] after = marked(n + 20);
    copies("Allreduce once the user operation has completed", 2L * 4 * n, 0,
           () -> c.Allreduce(s, 3, after, 7, n, MPI.INT, MPI.SUM));
    Check.eq(r, after, "Allreduce once the user operation has completed");
    pendingSum.Free();

    // Below the threshold: copied at every level.
    int[] few = {rank, rank + 1, rank + 2}, fewOut = new int[3];
    copies("Allreduce of 3 ints", 24, 24, () -> c.Allreduce(few, 0, fewOut, 0, 3, MPI.INT, MPI.SUM));
    Check.eq(new int[] {3, 6, 9}, fewOut, "Allreduce of 3 ints");

    // Bcast from rank 1 at offset 5: the root's span is sent, the others' received.
    int root = 1;
    int[] b = rank == root ? items(n + 9, 5, n) : marked(n + 9);
    copies("Bcast", 4L * n, 0, () -> c.Bcast(b, 5, n, MPI.INT, root));
    for (int i = 0; i < n; i++) {
      Check.eq(f(root, i), b[5 + i], "Bcast: item " + i);
    }
    untouched(b, 5, 5 + n, "Bcast");

    // Bcast of every other int from rank 2: the holes keep their values, so
    // a receive side is copied in and back.
    Datatype every2 = Datatype.Vector(n / 2, 1, 2, MPI.INT);
    int reach = n - 1;
    int[] v = marked(n + 4);
    if (rank == 2) {
      for (int i = 0; i < n / 2; i++) {
        v[1 + 2 * i] = f(2, i);
      }
    }
    copies("Bcast of a vector", rank == 2 ? 4L * reach : 2L * 4 * reach, 0, () -> c.Bcast(v, 1, 1, every2, 2));
    for (int i = 0; i < n + 4; i++) {
      boolean item = i >= 1 && i < n && (i - 1) % 2 == 0;
      Check.eq(item ? f(2, (i - 1) / 2) : MARK, v[i], "Bcast of a vector: element " + i);
    }
    every2.Free();

    // Alltoall of 700 ints to each process.
    int per = 700;
    int[] as = items(per * size, 0, per * size), ar = marked(per * size + 1);
    copies("Alltoall", 2L * 4 * per * size, 0, () -> c.Alltoall(as, 0, per, MPI.INT, ar, 1, per, MPI.INT));
    for (int j = 0; j < size; j++) {
      for (int i = 0; i < per; i++) {
        Check.eq(f(j, per * rank + i), ar[1 + per * j + i], "Alltoall: item " + i + " from " + j);
      }
    }
    untouched(ar, 1, 1 + per * size, "Alltoall");

    // Alltoallv with gaps of 3 between the blocks received: the receive side
    // is copied in as well (the gaps keep their values).
    int[] sc = new int[size], sd = new int[size], rc = new int[size], rd = new int[size];
    int at = 0, rat = 0;
    for (int j = 0; j < size; j++) {
      sc[j] = 400 + 10 * j;  // what this rank sends to j
      sd[j] = at;
      at += sc[j];
      rc[j] = 400 + 10 * rank;  // what j sends to this rank
      rd[j] = rat;
      rat += rc[j] + 3;
    }
    int sent = at, received = rat - 3;
    int[] vs = items(sent, 0, sent), vr = marked(received + 2);
    copies("Alltoallv", 4L * sent + 2L * 4 * received, 0,
           () -> c.Alltoallv(vs, 0, sc, sd, MPI.INT, vr, 2, rc, rd, MPI.INT));
    for (int j = 0; j < size; j++) {
      int from = 0;
      for (int k = 0; k < rank; k++) {
        from += 400 + 10 * k;  // where j's block for this rank starts in j's send side
      }
      for (int i = 0; i < rc[j]; i++) {
        Check.eq(f(j, from + i), vr[2 + rd[j] + i], "Alltoallv: item " + i + " from " + j);
      }
      if (j < size - 1) {
        for (int g = 0; g < 3; g++) {
          Check.eq(MARK, vr[2 + rd[j] + rc[j] + g], "Alltoallv: the gap after block " + j);
        }
      }
    }

    // Allgather within one array, the items sent among those received: the
    // send side is copied where the receive side is held in place.
    int m = 600;
    int[] g = items(m * size, 0, m);
    copies("Allgather within one array", 4L * m + 4L * m * size, 4L * m,
           () -> c.Allgather(g, 0, m, MPI.INT, g, 0, m, MPI.INT));
    for (int j = 0; j < size; j++) {
      for (int i = 0; i < m; i++) {
        Check.eq(f(j, i), g[m * j + i], "Allgather within one array: item " + i + " of " + j);
      }
    }

    // Gather at rank 0 of 600 ints from each: only the root has a receive side.
    int[] gs = items(m, 0, m), gr = rank == 0 ? marked(m * size) : null;
    copies("Gather", rank == 0 ? 4L * m + 4L * m * size : 4L * m, 0,
           () -> c.Gather(gs, 0, m, MPI.INT, gr, 0, m, MPI.INT, 0));
    if (rank == 0) {
      for (int j = 0; j < size; j++) {
        Check.eq(f(j, m - 1), gr[m * j + m - 1], "Gather: the last item of " + j);
      }
    }

    // A boolean[] receive side is copied back at every level; its send side
    // is lent in place where the level allows.
    int z = 5000;
    boolean[] zs = new boolean[z], zr = new boolean[z];
    for (int i = 0; i < z; i++) {
      zs[i] = i % size == rank;
    }
    copies("Allreduce of boolean[]", 2L * z, z, () -> c.Allreduce(zs, 0, zr, 0, z, MPI.BOOLEAN, MPI.LOR));
    for (int i = 0; i < z; i++) {
      Check.isTrue(zr[i], "Allreduce of boolean[]: item " + i);
    }

    // An intercommunicator between rank 0 and ranks 1 and 2: Allgather of
    // 600 ints brings each group the other group's.
    Intracomm local = c.Split(rank == 0 ? 0 : 1, rank);
    Intercomm inter = local.Intercomm_create(0, c, rank == 0 ? 1 : 0, 5);
    int remote = inter.Remote_size();
    int[] is = items(m, 0, m), ir = marked(m * remote);
    copies("Allgather between two groups", 4L * m + 4L * m * remote, 0,
           () -> inter.Allgather(is, 0, m, MPI.INT, ir, 0, m, MPI.INT));
    for (int j = 0; j < remote; j++) {
      int from = rank == 0 ? 1 + j : 0;
      for (int i = 0; i < m; i++) {
        Check.eq(f(from, i), ir[m * j + i], "Allgather between two groups: item " + i + " of " + from);
      }
    }

    // A ring: Neighbor_alltoall of 600 ints with the left and the right
    // neighbour; the receive side is copied in too (a missing neighbour's
    // block keeps its values).
    Cartcomm ring = c.Create_cart(new int[] {size}, new boolean[] {true}, false);
    int left = (rank + size - 1) % size, right = (rank + 1) % size;
    int[] ns = items(2 * m, 0, 2 * m), nr = marked(2 * m);
    copies("Neighbor_alltoall on a ring", 4L * 2 * m + 2L * 4 * 2 * m, 0,
           () -> ring.Neighbor_alltoall(ns, 0, m, MPI.INT, nr, 0, m, MPI.INT));
    for (int i = 0; i < m; i++) {
      Check.eq(f(left, m + i), nr[i], "Neighbor_alltoall: item " + i + " from the left");
      Check.eq(f(right, i), nr[m + i], "Neighbor_alltoall: item " + i + " from the right");
    }
    ring.Free();
    inter.Free();
    local.Free();

    // Nothing copied is kept: where every span was lent in place, the
    // scratch memory is what the small copies left.
    Check.isTrue(P2PTestHelp.scratchBytes() <= (inPlace ? 64L << 10 : 8L << 20),
                 "scratch memory kept: " + P2PTestHelp.scratchBytes() + " bytes");
    P2PTestHelp.setInPlaceBytes(16 << 10);
    c.Free();
    Check.done("CollectiveLoansTest " + level);
    MPI.Finalize();
  }
}
