package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Check;

/**
 * MINLOC and MAXLOC on every pair type (SHORT2, INT2, LONG2, FLOAT2,
 * DOUBLE2), with ties, by Allreduce, Reduce, Scan, Reduce_scatter and
 * Reduce_local, from arrays and direct buffers, against a reference that
 * applies MPI's rule (the larger or smaller value; of equal values the
 * smaller index) rank by rank. Also the cases of mpi4py's test_op.py that
 * Java expresses: the predefined operations on two values, and MINLOC and
 * MAXLOC on two pairs in either order.
 */
public class PairsTest {
  static int r, n;

  public static void main(String[] args) {
    MPI.Init(args);
    Intracomm w = MPI.COMM_WORLD;
    r = w.Rank();
    n = w.Size();
    Check.rank(r);
    Datatype[] pairs = {MPI.SHORT2, MPI.INT2, MPI.LONG2, MPI.FLOAT2, MPI.DOUBLE2};
    for (Datatype t : pairs) {
      for (Op op : new Op[] {MPI.MINLOC, MPI.MAXLOC}) {
        everyReduction(w, t, op);
        Intracomm reversed = w.Split(0, n - r);
        everyReduction(reversed, t, op);
        reversed.Free();
      }
    }
    onDirectBuffers(w);
    mpi4pyCalls();
    mpi4pyMinMaxLoc();
    refused(w);
    MPI.Finalize();
    Check.done("PairsTest");
  }

  static final int ITEMS = 4;

  /**
   * The pairs of rank k: item 0 ties among the even ranks and among the odd
   * ones, item 1 ties everywhere, item 2 has distinct values, item 3 ties
   * in value and index.
   */
  static long[] pairsOf(int k, int size) {
    return new long[] {k % 2, 10 * k, 42, size - k, k, 100 - k, -3, 7};
  }

  /** MPI's rule over ranks 0 to last (inclusive), for each item. */
  static long[] reference(int last, int size, boolean max) {
    long[] best = pairsOf(0, size);
    for (int k = 1; k <= last; k++) {
      long[] p = pairsOf(k, size);
      for (int i = 0; i < ITEMS; i++) {
        long v = p[2 * i], x = p[2 * i + 1], bv = best[2 * i], bx = best[2 * i + 1];
        if ((max ? v > bv : v < bv) || (v == bv && x < bx)) {
          best[2 * i] = v;
          best[2 * i + 1] = x;
        }
      }
    }
    return best;
  }

  /** The pairs as an array of t's value type, from element at of a longer array. */
  static Object array(Datatype t, long[] values, int at, int length) {
    Object a = java.lang.reflect.Array.newInstance(CommArgs.arrayClass(t.baseType).getComponentType(), length);
    for (int i = 0; i < values.length; i++) {
      switch (t.baseType) {
        case Datatype.SHORT2: ((short[]) a)[at + i] = (short) values[i]; break;
        case Datatype.INT2: ((int[]) a)[at + i] = (int) values[i]; break;
        case Datatype.LONG2: ((long[]) a)[at + i] = values[i]; break;
        case Datatype.FLOAT2: ((float[]) a)[at + i] = values[i]; break;
        default: ((double[]) a)[at + i] = values[i]; break;
      }
    }
    return a;
  }

  static long[] values(Object a, int at, int count) {
    long[] v = new long[count];
    for (int i = 0; i < count; i++) {
      Object e = java.lang.reflect.Array.get(a, at + i);
      v[i] = e instanceof Float ? (long) (float) (Float) e : e instanceof Double ? (long) (double) (Double) e
          : ((Number) e).longValue();
    }
    return v;
  }

  static void everyReduction(Intracomm comm, Datatype t, Op op) {
    int rank = comm.Rank(), size = comm.Size();
    boolean max = op == MPI.MAXLOC;
    String what = (max ? "MAXLOC on " : "MINLOC on ") + t + " (" + size + " ranks)";
    long[] mine = pairsOf(rank, size), all = reference(size - 1, size, max);
    Object send = array(t, mine, 3, 2 * ITEMS + 5);

    Object recv = array(t, new long[0], 0, 2 * ITEMS + 4);
    comm.Allreduce(send, 3, recv, 1, ITEMS, t, op);
    Check.eq(all, values(recv, 1, 2 * ITEMS), "Allreduce " + what);
    Check.eq(new long[] {0, 0, 0, 0}, new long[] {values(recv, 0, 1)[0], values(recv, 2 * ITEMS + 1, 3)[0],
                                                 values(recv, 2 * ITEMS + 1, 3)[1], values(recv, 2 * ITEMS + 1, 3)[2]},
             "Allreduce " + what + ": around the items");

    recv = array(t, new long[0], 0, 2 * ITEMS);
    comm.Reduce(send, 3, recv, 0, ITEMS, t, op, size - 1);
    if (rank == size - 1) {
      Check.eq(all, values(recv, 0, 2 * ITEMS), "Reduce " + what);
    }

    recv = array(t, new long[0], 0, 2 * ITEMS);
    comm.Scan(send, 3, recv, 0, ITEMS, t, op);
    Check.eq(reference(rank, size, max), values(recv, 0, 2 * ITEMS), "Scan " + what);

    // Reduce_scatter: rank k gets item k % ITEMS of a send of size items.
    long[] many = new long[2 * size];
    for (int k = 0; k < size; k++) {
      many[2 * k] = mine[2 * (k % ITEMS)];
      many[2 * k + 1] = mine[2 * (k % ITEMS) + 1];
    }
    int[] counts = new int[size];
    java.util.Arrays.fill(counts, 1);
    recv = array(t, new long[0], 0, 2);
    comm.Reduce_scatter(array(t, many, 0, 2 * size), 0, recv, 0, counts, t, op);
    int item = rank % ITEMS;
    Check.eq(new long[] {all[2 * item], all[2 * item + 1]}, values(recv, 0, 2), "Reduce_scatter " + what);

    // Reduce_local: this rank's pairs into those of the next rank.
    long[] next = pairsOf((rank + 1) % size, size);
    Object inout = array(t, next, 0, 2 * ITEMS);
    op.Reduce_local(send, 3, inout, 0, ITEMS, t);
    long[] local = next.clone();
    for (int i = 0; i < ITEMS; i++) {
      long v = mine[2 * i], x = mine[2 * i + 1];
      if ((max ? v > local[2 * i] : v < local[2 * i]) || (v == local[2 * i] && x < local[2 * i + 1])) {
        local[2 * i] = v;
        local[2 * i + 1] = x;
      }
    }
    Check.eq(local, values(inout, 0, 2 * ITEMS), "Reduce_local " + what);
  }

  /** DOUBLE2 and LONG2 pairs in direct buffers of native order; another order is refused. */
  static void onDirectBuffers(Intracomm w) {
    ByteBuffer send = ByteBuffer.allocateDirect(16 * ITEMS + 16).order(ByteOrder.nativeOrder());
    ByteBuffer recv = ByteBuffer.allocateDirect(16 * ITEMS).order(ByteOrder.nativeOrder());
    long[] mine = pairsOf(r, n);
    for (int i = 0; i < 2 * ITEMS; i++) {
      send.putDouble(16 + 8 * i, mine[i]);
    }
    w.Allreduce(send, 2, recv, 0, ITEMS, MPI.DOUBLE2, MPI.MINLOC);
    long[] all = reference(n - 1, n, false);
    for (int i = 0; i < 2 * ITEMS; i++) {
      Check.eq((double) all[i], recv.getDouble(8 * i), "MINLOC on DOUBLE2 in direct buffers: element " + i);
    }
    for (int i = 0; i < 2 * ITEMS; i++) {
      send.putLong(16 + 8 * i, mine[i]);
    }
    w.Allreduce(send, 2, recv, 0, ITEMS, MPI.LONG2, MPI.MAXLOC);
    all = reference(n - 1, n, true);
    for (int i = 0; i < 2 * ITEMS; i++) {
      Check.eq(all[i], recv.getLong(8 * i), "MAXLOC on LONG2 in direct buffers: element " + i);
    }
    ByteBuffer big = ByteBuffer.allocateDirect(64).order(ByteOrder.BIG_ENDIAN);
    if (ByteOrder.nativeOrder() != ByteOrder.BIG_ENDIAN) {
      Check.throwsExactly(IllegalArgumentException.class, null,
                          () -> w.Allreduce(big, 0, recv, 0, 1, MPI.DOUBLE2, MPI.MAXLOC),
                          "a pair reduction of a buffer in another order");
    }
  }

  /** mpi4py's testCall: the predefined operations on two values, as Reduce_local of one item. */
  static void mpi4pyCalls() {
    int[][] cases = {{2, 3}};
    Op[] ops = {MPI.MIN, MPI.MAX, MPI.SUM, MPI.PROD};
    int[] want = {2, 3, 5, 6};
    for (int i = 0; i < ops.length; i++) {
      int[] y = {cases[0][1]};
      ops[i].Reduce_local(new int[] {cases[0][0]}, 0, y, 0, 1, MPI.INT);
      Check.eq(want[i], y[0], "mpi4py's testCall: operation " + i + " of 2 and 3");
    }
    for (boolean x : new boolean[] {false, true}) {
      for (boolean y : new boolean[] {false, true}) {
        boolean[][] out = {{y}, {y}, {y}};
        MPI.LAND.Reduce_local(new boolean[] {x}, 0, out[0], 0, 1, MPI.BOOLEAN);
        MPI.LOR.Reduce_local(new boolean[] {x}, 0, out[1], 0, 1, MPI.BOOLEAN);
        MPI.LXOR.Reduce_local(new boolean[] {x}, 0, out[2], 0, 1, MPI.BOOLEAN);
        Check.isTrue(out[0][0] == (x && y) && out[1][0] == (x || y) && out[2][0] == (x ^ y),
                     "mpi4py's testCall: LAND, LOR, LXOR of " + x + ", " + y);
      }
    }
    for (int x = 0; x < 5; x++) {
      for (int y = 0; y < 5; y++) {
        long[][] out = {{y}, {y}, {y}};
        MPI.BAND.Reduce_local(new long[] {x}, 0, out[0], 0, 1, MPI.LONG);
        MPI.BOR.Reduce_local(new long[] {x}, 0, out[1], 0, 1, MPI.LONG);
        MPI.BXOR.Reduce_local(new long[] {x}, 0, out[2], 0, 1, MPI.LONG);
        Check.isTrue(out[0][0] == (x & y) && out[1][0] == (x | y) && out[2][0] == (x ^ y),
                     "mpi4py's testCall: BAND, BOR, BXOR of " + x + ", " + y);
      }
    }
  }

  /** mpi4py's testMinMaxLoc: MINLOC and MAXLOC of two pairs, either way round. */
  static void mpi4pyMinMaxLoc() {
    int[][][] cases = {
      // u, v, MINLOC(u, v), MAXLOC(u, v)
      {{1, 2}, {2, 1}, {1, 2}, {2, 1}},
      {{2, 1}, {1, 2}, {1, 2}, {2, 1}},
      {{1, 0}, {1, 1}, {1, 0}, {1, 0}},
      {{1, 1}, {1, 0}, {1, 0}, {1, 0}},
    };
    for (int[][] c : cases) {
      int[] min = c[1].clone(), max = c[1].clone();
      MPI.MINLOC.Reduce_local(c[0], 0, min, 0, 1, MPI.INT2);
      MPI.MAXLOC.Reduce_local(c[0], 0, max, 0, 1, MPI.INT2);
      Check.eq(c[2], min, "mpi4py's testMinMaxLoc: MINLOC");
      Check.eq(c[3], max, "mpi4py's testMinMaxLoc: MAXLOC");
    }
  }

  static void refused(Intracomm w) {
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> w.Allreduce(new double[2], 0, new double[2], 0, 1, MPI.DOUBLE2, MPI.SUM),
                        "SUM on DOUBLE2");
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> w.Allreduce(new double[2], 0, new double[2], 0, 1, MPI.DOUBLE, MPI.MAXLOC),
                        "MAXLOC on DOUBLE");
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> w.Allreduce(new int[2], 0, new int[2], 0, 1, MPI.SHORT2, MPI.MINLOC),
                        "SHORT2 on an int[]");
    Datatype spaced = Datatype.Vector(2, 1, 2, MPI.LONG2);
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> w.Allreduce(new long[8], 0, new long[8], 0, 1, spaced, MPI.MINLOC),
                        "MINLOC on pairs with holes between them");
    spaced.Free();
  }
}
