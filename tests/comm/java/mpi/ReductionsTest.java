package mpi;

import mpi.CommTestHelp.Kind;
import testkit.Check;

/**
 * The four reductions on one communicator (args[0]: world or reversed), with
 * int, double and long arrays at non-zero offsets, and every predefined
 * operation on every element type: the pairs MPI defines give MPI's result,
 * the others (arithmetic on boolean, bit operations on floating point, ...)
 * throw IllegalArgumentException before MPI sees them.
 */
public class ReductionsTest {
  static Intracomm comm;
  static int n, r;
  static final double GAP = -99;

  static Op[] ops() {
    return new Op[] {null, MPI.MAX, MPI.MIN, MPI.SUM, MPI.PROD, MPI.LAND, MPI.BAND, MPI.LOR, MPI.BOR,
                     MPI.LXOR, MPI.BXOR, MPI.MINLOC, MPI.MAXLOC};
  }

  static final String[] OP_NAMES = {"NULL", "MAX", "MIN", "SUM", "PROD", "LAND", "BAND", "LOR", "BOR", "LXOR",
                                    "BXOR", "MINLOC", "MAXLOC"};

  /** a op b for the element values of the sweep (small whole numbers, exact in every type). */
  static double fold(int op, double a, double b) {
    long x = (long) a, y = (long) b;
    switch (op) {
      case Op.MAX: return Math.max(a, b);
      case Op.MIN: return Math.min(a, b);
      case Op.SUM: return a + b;
      case Op.PROD: return a * b;
      case Op.LAND: return (x != 0 && y != 0) ? 1 : 0;
      case Op.BAND: return x & y;
      case Op.LOR: return (x != 0 || y != 0) ? 1 : 0;
      case Op.BOR: return x | y;
      case Op.LXOR: return ((x != 0) ^ (y != 0)) ? 1 : 0;
      case Op.BXOR: return x ^ y;
      default: throw new IllegalStateException("op " + op);
    }
  }

  /** Element j of rank k in the sweep: 0 to 3 (0 and 1 for boolean). */
  static double seed(Kind k, int rank, int j) {
    return k.type.baseType == Datatype.BOOLEAN ? (rank + j) % 2 : (rank * 3 + j) % 4;
  }

  static void sweep(Kind k) {
    Op[] ops = ops();
    int count = 3, off = 2;
    for (int op = 1; op <= 12; op++) {
      String what = "allreduce " + OP_NAMES[op] + " on " + k;
      Object send = k.filled(off + count, GAP), recv = k.filled(off + count, GAP);
      for (int j = 0; j < count; j++) k.set(send, off + j, seed(k, r, j));
      Op o = ops[op];
      if (!CommArgs.supports(op, k.type.baseType)) {
        Check.throwsExactly(IllegalArgumentException.class, null,
            () -> comm.Allreduce(send, off, recv, off, count, k.type, o), what + " is refused");
        continue;
      }
      comm.Allreduce(send, off, recv, off, count, k.type, o);
      for (int j = 0; j < count; j++) {
        double want = seed(k, 0, j);
        for (int src = 1; src < n; src++) want = fold(op, want, seed(k, src, j));
        Object cast = k.filled(1, want);
        Check.eq(k.get(cast, 0), k.get(recv, off + j), what + " item " + j);
      }
    }
  }

  /** MINLOC and MAXLOC on INT2 pairs (value, rank); every other operation is refused there. */
  static void pairs() {
    Op[] ops = ops();
    int off = 2;  // in ints: one pair
    int[] send = {-1, -1, (r * 5) % 3, r, 7, r};
    for (int op = 1; op <= 12; op++) {
      String what = "allreduce " + OP_NAMES[op] + " on INT2";
      int[] recv = new int[6];
      Op o = ops[op];
      if (op != Op.MINLOC && op != Op.MAXLOC) {
        Check.throwsExactly(IllegalArgumentException.class, null,
            () -> comm.Allreduce(send, off, recv, off, 2, MPI.INT2, o), what + " is refused");
        continue;
      }
      comm.Allreduce(send, off, recv, off, 2, MPI.INT2, o);
      int best = 0;
      for (int src = 1; src < n; src++) {
        int v = (src * 5) % 3, b = (best * 5) % 3;
        if (op == Op.MINLOC ? v < b : v > b) best = src;
      }
      Check.eq(new int[] {0, 0, (best * 5) % 3, best, 7, 0}, recv, what);
    }
  }

  /** Item j of rank k in the sums. */
  static double item(Kind k, int rank, int j) {
    return k.value(rank * 10 + j);
  }

  static double sumTo(Kind k, int last, int j) {
    double s = 0;
    for (int src = 0; src <= last; src++) s += item(k, src, j);
    return s;
  }

  static void sums(Kind k) {
    int count = 4, soff = 1, roff = 3;
    Object send = k.filled(soff + count + 1, GAP);
    for (int j = 0; j < count; j++) k.set(send, soff + j, item(k, r, j));
    Object sendCopy = k.filled(soff + count + 1, GAP);
    for (int j = 0; j < count; j++) k.set(sendCopy, soff + j, item(k, r, j));

    for (int root : new int[] {0, n - 1}) {
      Object recv = r == root ? k.filled(roff + count + 1, GAP) : null;
      comm.Reduce(send, soff, recv, roff, count, k.type, MPI.SUM, root);
      if (r == root) checkOut(k, recv, roff, count, j -> sumTo(k, n - 1, j), "reduce " + k + " root " + root);
    }

    Object recv = k.filled(roff + count + 1, GAP);
    comm.Allreduce(send, soff, recv, roff, count, k.type, MPI.SUM);
    checkOut(k, recv, roff, count, j -> sumTo(k, n - 1, j), "allreduce " + k);

    recv = k.filled(roff + count + 1, GAP);
    comm.Scan(send, soff, recv, roff, count, k.type, MPI.SUM);
    checkOut(k, recv, roff, count, j -> sumTo(k, r, j), "scan " + k);

    // Rank i receives i % 2 + 1 items of the combined result.
    int[] rc = new int[n];
    int total = 0;
    for (int i = 0; i < n; i++) {
      rc[i] = i % 2 + 1;
      total += rc[i];
    }
    int first = 0;
    for (int i = 0; i < r; i++) first += rc[i];
    int[] rcCopy = rc.clone();
    Object big = k.filled(soff + total + 1, GAP);
    for (int j = 0; j < total; j++) k.set(big, soff + j, item(k, r, j));
    recv = k.filled(roff + rc[r] + 1, GAP);
    comm.Reduce_scatter(big, soff, recv, roff, rc, k.type, MPI.SUM);
    int from = first;
    checkOut(k, recv, roff, rc[r], j -> sumTo(k, n - 1, from + j), "reduce_scatter " + k);
    Check.eq(rcCopy, rc, "reduce_scatter " + k + ": counts unchanged");

    for (int j = 0; j < soff + count + 1; j++) {
      Check.eq(k.get(sendCopy, j), k.get(send, j), "send buffer unchanged at " + j);
    }
  }

  /** count items at off of recv hold want(j); the elements around them keep the gap value. */
  static void checkOut(Kind k, Object recv, int off, int count, java.util.function.IntToDoubleFunction want,
                       String what) {
    int len = java.lang.reflect.Array.getLength(recv);
    double gap = k.get(k.filled(1, GAP), 0);
    for (int i = 0; i < len; i++) {
      boolean inside = i >= off && i < off + count;
      Check.eq(inside ? want.applyAsDouble(i - off) : gap, k.get(recv, i), what + " element " + i);
    }
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    comm = CommTestHelp.comm(args[0]);
    n = comm.Size();
    r = comm.Rank();
    for (Kind k : CommTestHelp.mainKinds()) sums(k);
    for (Kind k : CommTestHelp.allKinds()) sweep(k);
    pairs();
    Check.done("reductions on " + args[0] + " of " + n);
    MPI.Finalize();
  }
}
