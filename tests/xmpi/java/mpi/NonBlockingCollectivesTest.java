package mpi;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BiConsumer;
import java.util.function.BiFunction;
import mpi.P2PTestHelp.Kind;
import testkit.Check;

/**
 * Every non-blocking collective against its blocking form, on the world or
 * its processes in the opposite order, at 1 to 5 ranks: the same inputs
 * (each rank's own, at offsets, counts and roots that differ), buffers of
 * every main kind and a derived datatype, and the results compared element
 * by element over the whole buffers (what lies outside the items included).
 * Each request is completed by another completion call in turn, with the
 * collector run between post and completion. The in-place forms against
 * the blocking in-place forms, and those against the forms with a send
 * buffer; several collectives outstanding at once completed in reverse
 * order; cancel, free and drop of a pending collective; mistakes.
 *
 * <p>Argument: the communicator, "world" or "reversed".
 */
public class NonBlockingCollectivesTest {
  static Intracomm comm;
  static int rank, size;
  static int round;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm(args[0]);
    rank = comm.Rank();
    size = comm.Size();
    int before = P2PTestHelp.recordsAlive();
    Request r = comm.Ibarrier();
    P2PTestHelp.collect();
    r.Wait();
    Check.isTrue(r.Is_null(), "Ibarrier completes");
    for (Kind k : P2PTestHelp.mainKinds()) {
      movement(k);
      reductions(k);
      inPlace(k);
    }
    derived();
    outstanding();
    handCounted();
    largeSpans();
    freeAndDrop(before);
    mistakes();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("NonBlockingCollectivesTest " + args[0]);
  }

  /** Element i of rank r's input. */
  static long input(int r, int i) {
    return 10L * r + i + 1;
  }

  static final String[] COMPLETIONS = {
    "Wait", "Test", "Waitany", "Waitall", "Waitsome", "Testall", "Testany", "Testsome", "Get_status"
  };

  /** Completes r with the next completion call of the list. */
  static void complete(Request r, String what) {
    String how = COMPLETIONS[round++ % COMPLETIONS.length];
    Request[] set = {null, r};
    switch (how) {
      case "Wait":
        r.Wait();
        break;
      case "Test":
        while (r.Test() == null) Thread.yield();
        break;
      case "Waitany":
        Check.eq(1, Request.Waitany(set).index, what + ": Waitany's index");
        break;
      case "Waitall":
        Request.Waitall(set);
        break;
      case "Waitsome":
        while (Request.Waitsome(set).length == 0) Thread.yield();
        break;
      case "Testall":
        while (Request.Testall(set) == null) Thread.yield();
        break;
      case "Testany":
        Status s;
        while ((s = Request.Testany(set)) == null) Thread.yield();
        Check.eq(1, s.index, what + ": Testany's index");
        break;
      case "Testsome":
        while (Request.Testsome(set).length == 0) Thread.yield();
        break;
      default:
        while (r.Get_status() == null) Thread.yield();
        r.Wait();
    }
    Check.isTrue(r.Is_null(), what + ": completed by " + how);
  }

  /**
   * One call both ways: the blocking form on fresh buffers, then the
   * non-blocking form on fresh buffers of the same inputs, completed after a
   * collection; both buffers must come out the same. In place, the send
   * buffer is MPI.IN_PLACE and the receive buffer holds the input.
   */
  static void compare(String name, Kind k, int sendLen, int recvLen, boolean inPlace,
                      BiConsumer<Object, Object> blocking, BiFunction<Object, Object, Request> nonBlocking) {
    compare(name, k, sendLen, recvLen, inPlace, inPlace, blocking, nonBlocking);
  }

  /** As above; filled: the receive buffer starts with the rank's inputs (the root's data of a broadcast). */
  static void compare(String name, Kind k, int sendLen, int recvLen, boolean inPlace, boolean filled,
                      BiConsumer<Object, Object> blocking, BiFunction<Object, Object, Request> nonBlocking) {
    String what = name + (inPlace ? " in place" : "") + " on " + k;
    Object[] a = buffers(k, sendLen, recvLen, inPlace, filled);
    Object[] b = buffers(k, sendLen, recvLen, inPlace, filled);
    blocking.accept(a[0], a[1]);
    Request r = nonBlocking.apply(b[0], b[1]);
    if (!(b[1] instanceof ByteBuffer) && recvLen > 0) {
      Object before = buffers(k, sendLen, recvLen, inPlace, filled)[1];
      sameElements(k, before, b[1], recvLen, what + ": the receive array untouched until completion");
    }
    P2PTestHelp.collect();
    complete(r, what);
    sameElements(k, a[1], b[1], recvLen, what + ": the receive buffer");
    if (!inPlace) {
      sameElements(k, a[0], b[0], sendLen, what + ": the send buffer unchanged");
    }
  }

  /** A send buffer of the rank's inputs and a marked receive buffer; in place, the receive buffer holds the inputs. */
  static Object[] buffers(Kind k, int sendLen, int recvLen, boolean inPlace, boolean filled) {
    Object send = k.make(Math.max(sendLen, 1));
    for (int i = 0; i < sendLen; i++) k.set(send, i, input(rank, i));
    Object recv = k.marked(Math.max(recvLen, 1));
    if (filled) {
      for (int i = 0; i < recvLen; i++) k.set(recv, i, input(rank, i));
    }
    return new Object[] {inPlace ? MPI.IN_PLACE : send, recv};
  }

  static void sameElements(Kind k, Object want, Object got, int n, String what) {
    for (int i = 0; i < n; i++) {
      if (k.get(want, i) != k.get(got, i)) {
        Check.fail(what + ": element " + i + " is " + k.get(got, i) + ", expected " + k.get(want, i));
      }
    }
    Check.isTrue(true, what);
  }

  /** Counts of their own per rank (k + 1) and displacements with a gap of one between blocks, from 1. */
  static int[] counts(int extra) {
    int[] c = new int[size];
    for (int i = 0; i < size; i++) c[i] = (i + extra) % 3 + 1;
    return c;
  }

  static int[] displs(int[] counts) {
    int[] d = new int[size];
    for (int i = 0, at = 1; i < size; i++) {
      d[i] = at;
      at += counts[i] + 1;
    }
    return d;
  }

  static int end(int[] counts, int[] displs) {
    return displs[size - 1] + counts[size - 1] + 2;
  }

  static void movement(Kind k) {
    Datatype t = k.type;
    int last = size - 1, mid = size / 2;
    compare("Ibcast", k, 0, 9, false, true, (s, r) -> comm.Bcast(r, 2, 5, t, last),
        (s, r) -> comm.Ibcast(r, 2, 5, t, last));
    compare("Igather", k, 5, 3 * size + 3, false,
        (s, r) -> comm.Gather(s, 1, 3, t, rank == mid ? r : null, 2, 3, t, mid),
        (s, r) -> comm.Igather(s, 1, 3, t, rank == mid ? r : null, 2, 3, t, mid));
    int[] gc = counts(0), gd = displs(gc);
    int mine = gc[rank];
    compare("Igatherv", k, 4, end(gc, gd), false,
        (s, r) -> comm.Gatherv(s, 1, mine, t, r, 0, gc, gd, t, 0),
        (s, r) -> comm.Igatherv(s, 1, mine, t, r, 0, gc, gd, t, 0));
    compare("Iscatter", k, 2 * size + 1, 6, false,
        (s, r) -> comm.Scatter(s, 1, 2, t, r, 3, 2, t, last),
        (s, r) -> comm.Iscatter(s, 1, 2, t, r, 3, 2, t, last));
    compare("Iscatterv", k, end(gc, gd), 5, false,
        (s, r) -> comm.Scatterv(s, 0, gc, gd, t, r, 1, mine, t, mid),
        (s, r) -> comm.Iscatterv(s, 0, gc, gd, t, r, 1, mine, t, mid));
    compare("Iallgather", k, 3, 2 * size + 2, false,
        (s, r) -> comm.Allgather(s, 1, 2, t, r, 1, 2, t),
        (s, r) -> comm.Iallgather(s, 1, 2, t, r, 1, 2, t));
    compare("Iallgatherv", k, 4, end(gc, gd) + 1, false,
        (s, r) -> comm.Allgatherv(s, 0, mine, t, r, 1, gc, gd, t),
        (s, r) -> comm.Iallgatherv(s, 0, mine, t, r, 1, gc, gd, t));
    compare("Ialltoall", k, 2 * size + 1, 2 * size + 3, false,
        (s, r) -> comm.Alltoall(s, 1, 2, t, r, 2, 2, t),
        (s, r) -> comm.Ialltoall(s, 1, 2, t, r, 2, 2, t));
    // Rank r sends (r + i) % 3 + 1 items to rank i, and so receives (i + r) % 3 + 1 from it.
    int[] sc = counts(rank), sd = displs(sc);
    int[] rc = counts(rank), rd = displs(rc);
    compare("Ialltoallv", k, end(sc, sd), end(rc, rd) + 2, false,
        (s, r) -> comm.Alltoallv(s, 0, sc, sd, t, r, 2, rc, rd, t),
        (s, r) -> comm.Ialltoallv(s, 0, sc, sd, t, r, 2, rc, rd, t));
  }

  static void reductions(Kind k) {
    Datatype t = k.type;
    int root = 1 % size;
    compare("Ireduce", k, 5, 6, false,
        (s, r) -> comm.Reduce(s, 1, r, 2, 4, t, MPI.SUM, root),
        (s, r) -> comm.Ireduce(s, 1, r, 2, 4, t, MPI.SUM, root));
    compare("Iallreduce", k, 5, 6, false,
        (s, r) -> comm.Allreduce(s, 1, r, 2, 4, t, MPI.MAX),
        (s, r) -> comm.Iallreduce(s, 1, r, 2, 4, t, MPI.MAX));
    int[] rc = counts(1);
    int total = 0;
    for (int c : rc) total += c;
    int sum = total;
    compare("Ireduce_scatter", k, sum + 1, 5, false,
        (s, r) -> comm.Reduce_scatter(s, 1, r, 1, rc, t, MPI.SUM),
        (s, r) -> comm.Ireduce_scatter(s, 1, r, 1, rc, t, MPI.SUM));
    compare("Ireduce_scatter_block", k, 2 * size + 1, 4, false,
        (s, r) -> comm.Reduce_scatter_block(s, 1, r, 1, 2, t, MPI.SUM),
        (s, r) -> comm.Ireduce_scatter_block(s, 1, r, 1, 2, t, MPI.SUM));
    compare("Iscan", k, 4, 5, false,
        (s, r) -> comm.Scan(s, 0, r, 1, 3, t, MPI.SUM),
        (s, r) -> comm.Iscan(s, 0, r, 1, 3, t, MPI.SUM));
    compare("Iexscan", k, 4, 5, false,
        (s, r) -> comm.Exscan(s, 0, r, 1, 3, t, MPI.SUM),
        (s, r) -> comm.Iexscan(s, 0, r, 1, 3, t, MPI.SUM));
  }

  /**
   * The in-place forms, non-blocking against blocking; and each blocking
   * in-place form against the same call with a send buffer (a copy of the
   * rank's inputs), whose result must be the same.
   */
  static void inPlace(Kind k) {
    Datatype t = k.type;
    int last = size - 1;
    int rlen = 3 * size + 2;
    compare("Igather", k, 0, rlen, true,
        (s, r) -> comm.Gather(rank == last ? s : copyOf(k, r, rlen), 2 + 3 * rank, 3, t, r, 2, 3, t, last),
        (s, r) -> comm.Igather(rank == last ? s : copyOf(k, r, rlen), 2 + 3 * rank, 3, t, r, 2, 3, t, last));
    compare("Iscatter", k, 0, rlen, true,
        (s, r) -> comm.Scatter(r, 1, 3, t, rank == last ? s : r, rank == last ? 0 : 1, 3, t, last),
        (s, r) -> comm.Iscatter(copyOf(k, r, rlen), 1, 3, t, rank == last ? s : r, rank == last ? 0 : 1, 3, t, last));
    int[] gc = counts(0), gd = displs(gc);
    compare("Igatherv", k, 0, end(gc, gd), true,
        (s, r) -> comm.Gatherv(rank == 0 ? s : copyOf(k, r, end(gc, gd)), gd[rank], gc[rank], t, r, 0, gc, gd, t, 0),
        (s, r) -> comm.Igatherv(rank == 0 ? s : copyOf(k, r, end(gc, gd)), gd[rank], gc[rank], t, r, 0, gc, gd, t, 0));
    compare("Iscatterv", k, 0, end(gc, gd), true,
        (s, r) -> comm.Scatterv(copyOf(k, r, end(gc, gd)), 0, gc, gd, t, rank == 0 ? s : r, 0, gc[rank], t, 0),
        (s, r) -> comm.Iscatterv(copyOf(k, r, end(gc, gd)), 0, gc, gd, t, rank == 0 ? s : r, 0, gc[rank], t, 0));
    inPlaceBoth("Iallgather", k, 2 * size + 1,
        (s, r) -> comm.Allgather(s, 1 + 2 * rank, 2, t, r, 1, 2, t),
        (s, r) -> comm.Iallgather(s, 1 + 2 * rank, 2, t, r, 1, 2, t));
    inPlaceBoth("Iallgatherv", k, end(gc, gd),
        (s, r) -> comm.Allgatherv(s, gd[rank], gc[rank], t, r, 0, gc, gd, t),
        (s, r) -> comm.Iallgatherv(s, gd[rank], gc[rank], t, r, 0, gc, gd, t));
    inPlaceBoth("Ialltoall", k, 2 * size + 2,
        (s, r) -> comm.Alltoall(s, 1, 2, t, r, 1, 2, t),
        (s, r) -> comm.Ialltoall(s, 1, 2, t, r, 1, 2, t));
    // In place the blocks sent are where the blocks received go: symmetric counts.
    int[] ac = new int[size];
    for (int i = 0; i < size; i++) ac[i] = (i + rank) % 2 + 1;
    int[] ad = displs(ac);
    inPlaceBoth("Ialltoallv", k, end(ac, ad),
        (s, r) -> comm.Alltoallv(s, 0, ac, ad, t, r, 0, ac, ad, t),
        (s, r) -> comm.Ialltoallv(s, 0, ac, ad, t, r, 0, ac, ad, t));
    int root = size > 1 ? 1 : 0;
    compare("Ireduce", k, 0, 6, true,
        (s, r) -> comm.Reduce(rank == root ? s : copyOf(k, r, 6), 1, r, 1, 4, t, MPI.SUM, root),
        (s, r) -> comm.Ireduce(rank == root ? s : copyOf(k, r, 6), 1, r, 1, 4, t, MPI.SUM, root));
    inPlaceBoth("Iallreduce", k, 6,
        (s, r) -> comm.Allreduce(s, 1, r, 1, 4, t, MPI.SUM),
        (s, r) -> comm.Iallreduce(s, 1, r, 1, 4, t, MPI.SUM));
    int[] rc = counts(2);
    int total = 0;
    for (int c : rc) total += c;
    inPlaceBoth("Ireduce_scatter", k, total + 1,
        (s, r) -> comm.Reduce_scatter(s, 1, r, 1, rc, t, MPI.SUM),
        (s, r) -> comm.Ireduce_scatter(s, 1, r, 1, rc, t, MPI.SUM));
    inPlaceBoth("Ireduce_scatter_block", k, 2 * size + 1,
        (s, r) -> comm.Reduce_scatter_block(s, 1, r, 1, 2, t, MPI.MAX),
        (s, r) -> comm.Ireduce_scatter_block(s, 1, r, 1, 2, t, MPI.MAX));
    inPlaceBoth("Iscan", k, 4,
        (s, r) -> comm.Scan(s, 1, r, 1, 3, t, MPI.SUM),
        (s, r) -> comm.Iscan(s, 1, r, 1, 3, t, MPI.SUM));
    inPlaceBoth("Iexscan", k, 4,
        (s, r) -> comm.Exscan(s, 1, r, 1, 3, t, MPI.SUM),
        (s, r) -> comm.Iexscan(s, 1, r, 1, 3, t, MPI.SUM));
  }

  static Object copyOf(Kind k, Object b, int n) {
    Object c = k.make(Math.max(n, 1));
    for (int i = 0; i < n; i++) k.set(c, i, k.get(b, i));
    return c;
  }

  /**
   * A call whose send buffer is MPI.IN_PLACE everywhere (s is MPI.IN_PLACE
   * or a copy of the inputs; the lambdas take the offset of the send side
   * as they need it): non-blocking in place against blocking in place, and
   * blocking in place against blocking with a copy of the inputs as the
   * send buffer (the receive buffer marked).
   */
  static void inPlaceBoth(String name, Kind k, int len, BiConsumer<Object, Object> blocking,
                          BiFunction<Object, Object, Request> nonBlocking) {
    compare(name, k, 0, len, true, blocking, nonBlocking);
    Object[] inPlace = buffers(k, 0, len, true, true);
    Object send = copyOf(k, inPlace[1], len);
    Object recv = copyOf(k, inPlace[1], len);
    blocking.accept(inPlace[0], inPlace[1]);
    blocking.accept(send, recv);
    sameElements(k, recv, inPlace[1], len, name.substring(1) + " in place on " + k + ": as with a send buffer");
  }

  /** Derived datatypes on both sides: a vector received into the holes of an array, and stored item by item. */
  static void derived() {
    Datatype every2 = Datatype.Vector(2, 1, 2, MPI.INT);  // elements 0 and 2 of each item's span
    Datatype pair = Datatype.Contiguous(2, MPI.INT);
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.INT)}) {
      int last = size - 1;
      compare("Ibcast of a vector", k, 0, 9, false, true, (s, r) -> comm.Bcast(r, 1, 2, every2, 0),
          (s, r) -> comm.Ibcast(r, 1, 2, every2, 0));
      compare("Iallgather into vectors", k, 4, 4 * size + 2, false,
          (s, r) -> comm.Allgather(s, 1, 2, MPI.INT, r, 1, 1, every2),
          (s, r) -> comm.Iallgather(s, 1, 2, MPI.INT, r, 1, 1, every2));
      compare("Igather of pairs into vectors", k, 3, 3 * size + 2, false,
          (s, r) -> comm.Gather(s, 0, 1, pair, rank == last ? r : null, 1, 1, every2, last),
          (s, r) -> comm.Igather(s, 0, 1, pair, rank == last ? r : null, 1, 1, every2, last));
      // Rank r sends i % 2 + 1 pairs to rank i, so it receives r % 2 + 1 vectors from each.
      int[] c = new int[size], d = new int[size], rc = new int[size];
      for (int i = 0; i < size; i++) {
        c[i] = i % 2 + 1;
        d[i] = 2 * i;
        rc[i] = rank % 2 + 1;
      }
      compare("Ialltoallv of pairs into vectors", k, 4 * size + 1, 6 * size + 2, false,
          (s, r) -> comm.Alltoallv(s, 0, c, d, pair, r, 1, rc, d, every2),
          (s, r) -> comm.Ialltoallv(s, 0, c, d, pair, r, 1, rc, d, every2));
    }
    every2.Free();
    pair.Free();
  }

  /**
   * Five collectives outstanding on one communicator at once, with a
   * point-to-point pair beside them, completed in reverse order, after a
   * collection; each result counted by hand.
   */
  static void outstanding() {
    int[] sum = new int[1], max = new int[2], gathered = new int[size], all = new int[size], prefix = new int[1];
    int[] bcast = new int[3];
    if (rank == 0) bcast = new int[] {7, 8, 9};
    List<Request> rs = new ArrayList<>();
    rs.add(comm.Iallreduce(new int[] {rank + 1}, 0, sum, 0, 1, MPI.INT, MPI.SUM));
    rs.add(comm.Ibcast(bcast, 0, 3, MPI.INT, 0));
    rs.add(comm.Iallgather(new int[] {10 * rank}, 0, 1, MPI.INT, gathered, 0, 1, MPI.INT));
    rs.add(comm.Iallreduce(new int[] {rank, -rank}, 0, max, 0, 2, MPI.INT, MPI.MAX));
    int[] got = new int[1];
    rs.add(comm.Irecv(got, 0, 1, MPI.INT, (rank + size - 1) % size, 4));
    rs.add(comm.Iscan(new int[] {1}, 0, prefix, 0, 1, MPI.INT, MPI.SUM));
    rs.add(comm.Isend(new int[] {rank}, 0, 1, MPI.INT, (rank + 1) % size, 4));
    Request a2a = comm.Ialltoall(idx(), 0, 1, MPI.INT, all, 0, 1, MPI.INT);
    P2PTestHelp.collect();
    a2a.Wait();
    for (int i = rs.size() - 1; i >= 0; i--) rs.get(i).Wait();
    Check.eq(size * (size + 1) / 2, sum[0], "outstanding Iallreduce SUM");
    Check.eq(new int[] {7, 8, 9}, bcast, "outstanding Ibcast");
    for (int i = 0; i < size; i++) {
      Check.eq(10 * i, gathered[i], "outstanding Iallgather from " + i);
      Check.eq(100 * i + rank, all[i], "outstanding Ialltoall from " + i);
    }
    Check.eq(new int[] {size - 1, 0}, max, "outstanding Iallreduce MAX");
    Check.eq(rank + 1, prefix[0], "outstanding Iscan");
    Check.eq((rank + size - 1) % size, got[0], "a receive among the collectives");

    // The same set completed by one Waitall, in another order of the array.
    int[] s2 = new int[1], e2 = {-5};
    Request[] set = {
      comm.Iexscan(new int[] {rank + 1}, 0, e2, 0, 1, MPI.INT, MPI.SUM),
      comm.Ibarrier(),
      comm.Iallreduce(new int[] {2}, 0, s2, 0, 1, MPI.INT, MPI.PROD)
    };
    Request.Waitall(new Request[] {set[2], set[0], set[1]});
    Check.eq(1 << size, s2[0], "Waitall: Iallreduce PROD");
    Check.eq(rank == 0 ? -5 : rank * (rank + 1) / 2, e2[0], "Waitall: Iexscan (rank 0 untouched)");
  }

  /** Block i of this rank's send buffer for Ialltoall: 100 * rank + i. */
  static int[] idx() {
    int[] a = new int[size];
    for (int i = 0; i < size; i++) a[i] = 100 * rank + i;
    return a;
  }

  /** Results counted by hand, beside the comparisons: the reductions in place and the exclusive scan. */
  static void handCounted() {
    int[] v = {rank + 1, 2 * rank};
    comm.Iallreduce(MPI.IN_PLACE, 0, v, 0, 2, MPI.INT, MPI.SUM).Wait();
    Check.eq(new int[] {size * (size + 1) / 2, size * (size - 1)}, v, "Iallreduce in place: sums");
    double[] d = {-1, rank + 0.5, -1};
    comm.Iexscan(MPI.IN_PLACE, 0, d, 1, 1, MPI.DOUBLE, MPI.SUM).Wait();
    double want = 0;
    for (int r = 0; r < rank; r++) want += r + 0.5;
    Check.eq(rank == 0 ? 0.5 : want, d[1], "Iexscan in place: the sum of the ranks below");
    Check.eq(-1.0, d[0], "Iexscan in place: before the items");
    long[] blocks = new long[2 * size];
    for (int i = 0; i < blocks.length; i++) blocks[i] = (long) rank * i;
    long[] mine = new long[2];
    comm.Ireduce_scatter_block(blocks, 0, mine, 0, 2, MPI.LONG, MPI.SUM).Wait();
    long ranks = (long) size * (size - 1) / 2;
    Check.eq(new long[] {ranks * 2 * rank, ranks * (2 * rank + 1)}, mine, "Ireduce_scatter_block: block of this rank");
  }

  /**
   * Spans of arrays large enough that their records reuse blocks that
   * earlier records gave back: each call's results arrive whole, and the
   * gaps of a v-form, where MPI writes nothing, keep the array's values
   * (nothing of what a reused block held before reaches an array).
   */
  static void largeSpans() {
    int n = 1 << 18;  // 1 MiB of ints
    for (int round = 0; round < 3; round++) {
      int[] send = new int[n], recv = new int[n];
      for (int i = 0; i < n; i++) send[i] = rank + i + round;
      comm.Iallreduce(send, 0, recv, 0, n, MPI.INT, MPI.SUM).Wait();
      boolean ok = true;
      for (int i = 0; i < n; i++) ok &= recv[i] == size * (size - 1) / 2 + size * (i + round);
      Check.isTrue(ok, "Iallreduce of 1 MiB from arrays, call " + round);
    }
    // Blocks of n / (2 size) ints from each rank, with a gap as long after each.
    int per = n / (2 * size);
    int[] counts = new int[size], displs = new int[size];
    for (int r = 0; r < size; r++) {
      counts[r] = per;
      displs[r] = 2 * per * r + (r % 2);
    }
    for (int round = 0; round < 2; round++) {
      int[] mine = new int[per];
      java.util.Arrays.fill(mine, 1000 * rank + round + 1);
      int[] all = new int[n + 1];
      java.util.Arrays.fill(all, -7);
      comm.Iallgatherv(mine, 0, per, MPI.INT, all, 0, counts, displs, MPI.INT).Wait();
      boolean ok = true;
      for (int i = 0; i <= n; i++) {
        int r = Math.min(size - 1, i / (2 * per));
        boolean inBlock = i >= displs[r] && i < displs[r] + per;
        ok &= all[i] == (inBlock ? 1000 * r + round + 1 : -7);
      }
      Check.isTrue(ok, "Iallgatherv of 1 MiB with gaps, call " + round + ": blocks whole, gaps kept");
    }
  }

  /**
   * Cancel is refused; a pending collective freed or dropped still
   * completes on every process (the others wait on theirs), storing nothing
   * into its array, and its record goes.
   */
  static void freeAndDrop(int before) {
    int[] got = {-3};
    Request r = comm.Iallreduce(new int[] {1}, 0, got, 0, 1, MPI.INT, MPI.SUM);
    Check.throwsExactly(IllegalStateException.class, null, r::Cancel, "Cancel of a non-blocking collective");
    if (rank % 2 == 0) {
      r.Free();
      Check.isTrue(r.Is_null(), "a freed collective's request is null");
    } else {
      r = null;  // dropped
      P2PTestHelp.collect();
    }
    int[] again = new int[1];
    comm.Allreduce(new int[] {1}, 0, again, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size, again[0], "the next collective after a freed or dropped one");
    comm.Barrier();
    for (int k = 0; k < 20 && P2PTestHelp.recordsAlive() > before; k++) {
      P2PTestHelp.collect();
      comm.Barrier();  // progress for the released ones, and a drain of the free list
    }
    Check.eq(before, P2PTestHelp.recordsAlive(), "freed and dropped collectives give their records back");
    Check.eq(-3, got[0], "a freed or dropped collective stores nothing");
  }

  static void mistakes() {
    int[] a = new int[4];
    ByteBuffer d = (ByteBuffer) P2PTestHelp.direct(MPI.INT).make(8);
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Iallreduce(d, 0, d, 1, 2, MPI.INT, MPI.SUM), "one direct buffer as both sides, overlapping");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Allreduce(d, 0, d, 0, 2, MPI.INT, MPI.SUM), "Allreduce: one direct buffer as both sides");
    comm.Iallreduce(d, 0, d, 4, 2, MPI.INT, MPI.SUM).Wait();  // one buffer, apart: allowed
    comm.Iallreduce(a, 0, a, 0, 2, MPI.INT, MPI.SUM).Wait();  // one array as both sides: copies, allowed
    Check.throwsExactly(java.nio.ReadOnlyBufferException.class, null,
        () -> comm.Iallreduce(a, 0, d.asReadOnlyBuffer().order(d.order()), 0, 2, MPI.INT, MPI.SUM), "a read-only receive buffer");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Iallreduce(a, 0, MPI.IN_PLACE, 0, 2, MPI.INT, MPI.SUM), "MPI.IN_PLACE as the receive buffer");
    if (size > 1) {
      Check.throwsExactly(IllegalArgumentException.class, null,
          () -> comm.Igather(MPI.IN_PLACE, 0, 1, MPI.INT, a, 0, 1, MPI.INT, rank == 0 ? 1 : 0),
          "MPI.IN_PLACE off the root");
      Check.throwsExactly(IllegalArgumentException.class, null,
          () -> comm.Reduce(MPI.IN_PLACE, 0, a, 0, 1, MPI.INT, MPI.SUM, rank == 0 ? 1 : 0),
          "Reduce: MPI.IN_PLACE off the root");
    }
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null,
        () -> comm.Iallgather(a, 0, 1, MPI.INT, a, 0, 5, MPI.INT), "Iallgather beyond the receive array");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Ialltoallv(a, 0, new int[0], new int[0], MPI.INT, a, 0, new int[0], new int[0], MPI.INT),
        "Ialltoallv with count arrays too short");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Ibcast(a, 0, 1, MPI.INT, size), "Ibcast from a root outside");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Iallreduce(new double[1], 0, new double[1], 0, 1, MPI.DOUBLE, MPI.BAND), "BAND on doubles");
  }
}
