package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import testkit.Check;

/**
 * User operations, and predefined ones on derived datatypes.
 *
 * <p>Run as "mixed" in a job whose upper half is the C peer (dtpeer ops):
 * the reductions of shared() then run on the whole world, the C ranks
 * combining with the same functions written in C, so MPI's order of ranks
 * for the non-commutative one, and what the Java functions compute, are
 * checked against C's. Run alone ("java"), every rank is Java and the rest
 * runs too: the kinds of buffers a function is handed, datatypes with
 * holes, a function that throws, Reduce_local, the limit of user
 * operations, and the predefined operations on derived datatypes.
 */
public class UserOpsTest {
  static int r, n;
  static Intracomm w;

  public static void main(String[] args) {
    MPI.Init(args);
    w = MPI.COMM_WORLD;
    r = w.Rank();
    n = w.Size();
    Check.rank(r);
    shared();
    if (!"mixed".equals(args.length > 0 ? args[0] : "")) {
      bufferKinds();
      holes();
      oddLayouts();
      throwing();
      reduceLocal();
      limits();
      predefinedOnDerived(w);
      Intracomm reversed = w.Split(0, n - r);
      predefinedOnDerived(reversed);
      reversed.Free();
    }
    MPI.Finalize();
    Check.done("UserOpsTest");
  }

  /** Max with location on pairs (value, index) of doubles: the larger value, of equal values the smaller index. */
  static final UserFunction MAXLOC = (in, io, inout, ioo, count, type) -> {
    double[] a = (double[]) in, b = (double[]) inout;
    for (int i = 0; i < count; i++) {
      int x = io + 2 * i, y = ioo + 2 * i;
      if (a[x] > b[y] || (a[x] == b[y] && a[x + 1] < b[y + 1])) {
        b[y] = a[x];
        b[y + 1] = a[x + 1];
      }
    }
  };

  /** The product of complex numbers (re, im). */
  static final UserFunction COMPLEX = (in, io, inout, ioo, count, type) -> {
    double[] a = (double[]) in, b = (double[]) inout;
    for (int i = 0; i < count; i++) {
      int x = io + 2 * i, y = ioo + 2 * i;
      double re = a[x] * b[y] - a[x + 1] * b[y + 1], im = a[x] * b[y + 1] + a[x + 1] * b[y];
      b[y] = re;
      b[y + 1] = im;
    }
  };

  /** inout = in x inout for 2x2 matrices of longs, row-major: not commutative. */
  static final UserFunction MATRIX = (in, io, inout, ioo, count, type) -> {
    long[] a = (long[]) in, b = (long[]) inout;
    for (int i = 0; i < count; i++) {
      int x = io + 4 * i, y = ioo + 4 * i;
      long r0 = a[x] * b[y] + a[x + 1] * b[y + 2], r1 = a[x] * b[y + 1] + a[x + 1] * b[y + 3];
      long r2 = a[x + 2] * b[y] + a[x + 3] * b[y + 2], r3 = a[x + 2] * b[y + 1] + a[x + 3] * b[y + 3];
      b[y] = r0;
      b[y + 1] = r1;
      b[y + 2] = r2;
      b[y + 3] = r3;
    }
  };

  static long[] times(long[] x, long[] y) {
    return new long[] {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
                       x[2] * y[1] + x[3] * y[3]};
  }

  /** The reductions the C peer makes too, in the same order (dtpeer.c's ops). */
  static void shared() {
    Datatype pair = Datatype.Contiguous(2, MPI.DOUBLE);
    Datatype matrix = Datatype.Contiguous(4, MPI.LONG);
    Op opMax = new Op(MAXLOC, true), opComplex = new Op(COMPLEX, true), opMatrix = new Op(MATRIX, false);
    Check.isTrue(opMax.Is_commutative() && !opMatrix.Is_commutative(), "Is_commutative of user operations");

    // 1. Max with location: rank k gives 3 pairs (value, k); all tie in pair 1.
    double[] mine = new double[8], all = new double[9];
    for (int i = 0; i < 3; i++) {
      mine[2 + 2 * i] = i == 1 ? 5.0 : (r * 7 + i * 3) % 5;
      mine[3 + 2 * i] = r;
    }
    Arrays.fill(all, -1);
    w.Allreduce(mine, 2, all, 1, 3, pair, opMax);
    for (int i = 0; i < 3; i++) {
      double best = -1, at = -1;
      for (int k = 0; k < n; k++) {
        double v = i == 1 ? 5.0 : (k * 7 + i * 3) % 5;
        if (v > best) {
          best = v;
          at = k;
        }
      }
      Check.eq(best, all[1 + 2 * i], "max with location: value " + i);
      Check.eq(at, all[2 + 2 * i], "max with location: index " + i);
    }
    Check.eq(-1.0, all[0], "max with location: before the items");
    Check.eq(-1.0, all[7], "max with location: after the items");

    // 2. The complex product of (1 + k i) over the ranks, at root 0.
    double[] z = {1, r}, prod = {7, 7};
    w.Reduce(z, 0, prod, 0, 1, pair, opComplex, 0);
    if (r == 0) {
      double re = 1, im = 0;
      for (int k = 0; k < n; k++) {
        double nre = re * 1 - im * k, nim = re * k + im * 1;
        re = nre;
        im = nim;
      }
      Check.eq(re, prod[0], "complex product: real part");
      Check.eq(im, prod[1], "complex product: imaginary part");
    }

    // 3. Non-commutative: matrices [[1 + k, k], [1, 1]] multiplied in rank order, by Scan and Allreduce.
    long[] m = {1 + r, r, 1, 1}, scan = new long[4], total = new long[4];
    w.Scan(m, 0, scan, 0, 1, matrix, opMatrix);
    w.Allreduce(m, 0, total, 0, 1, matrix, opMatrix);
    long[] want = {1, 0, 0, 1};
    for (int k = 0; k < n; k++) {
      want = times(want, new long[] {1 + k, k, 1, 1});
      if (k == r) {
        Check.eq(want, scan, "scan of matrices in rank order");
      }
    }
    Check.eq(want, total, "product of matrices in rank order");

    // 4. Reduce_scatter with the max with location: one pair to each rank.
    double[] many = new double[2 * n], back = new double[2];
    for (int k = 0; k < n; k++) {
      many[2 * k] = (r + k) % n;
      many[2 * k + 1] = r;
    }
    int[] ones = new int[n];
    Arrays.fill(ones, 1);
    w.Reduce_scatter(many, 0, back, 0, ones, pair, opMax);
    Check.eq(n - 1.0, back[0], "reduce_scatter with location: value");
    Check.eq((2 * n - 1 - r) % n, back[1], "reduce_scatter with location: index");

    // 5. A function that throws wherever MPI calls it (not on one rank: MPI combines nothing there).
    // The other ranks go on; a rank that ran it gets the exception once the call has returned here, and
    // stores nothing. Some rank ran it; the C ranks combine with a sum of their own.
    Op sum = new Op((in, io, inout, ioo, count, type) -> {
      throw new IllegalStateException("thrown by the function");
    }, true);
    int[] four = {1, 1, 1, 1}, sums = {-7, -7, -7, -7};
    boolean threw = false;
    try {
      w.Allreduce(four, 0, sums, 0, 4, MPI.INT, sum);
    } catch (IllegalStateException e) {
      Check.eq("thrown by the function", e.getMessage(), "the function's exception");
      Check.eq(new int[] {-7, -7, -7, -7}, sums, "nothing stored after the function threw");
      threw = true;
    }
    int[] threwSomewhere = new int[1];
    w.Allreduce(new int[] {threw ? 1 : 0}, 0, threwSomewhere, 0, 1, MPI.INT, MPI.SUM);
    Check.isTrue(n == 1 || threwSomewhere[0] >= 1, "the function threw on some rank");
    Op fine = new Op((in, io, inout, ioo, count, type) -> {
      for (int i = 0; i < count; i++) {
        ((int[]) inout)[ioo + i] += ((int[]) in)[io + i];
      }
    }, true);
    w.Allreduce(four, 0, sums, 0, 4, MPI.INT, fine);
    Check.eq(new int[] {n, n, n, n}, sums, "a reduction after one that threw");

    // 6. MAXLOC on DOUBLE2 (MPI's 2DOUBLE_PRECISION, as the C ranks give it), with ties.
    double[] dv = {r % 2, r, 3.5, n - r}, dr = new double[4];
    w.Allreduce(dv, 0, dr, 0, 2, MPI.DOUBLE2, MPI.MAXLOC);
    Check.eq(new double[] {n > 1 ? 1 : 0, n > 1 ? 1 : 0, 3.5, 1}, dr, "MAXLOC on DOUBLE2, with a tie");

    for (Op o : new Op[] {opMax, opComplex, opMatrix, sum, fine}) {
      o.Free();
    }
    pair.Free();
    matrix.Free();
  }

  /**
   * What a function is handed: arrays for arrays, ByteBuffers in native
   * order for direct buffers and for a datatype of several base types
   * (offsets in bytes).
   */
  static void bufferKinds() {
    String[] seen = new String[1];
    Op sum = new Op((in, io, inout, ioo, count, type) -> {
      seen[0] = in.getClass().getSimpleName() + "/" + inout.getClass().getSimpleName();
      if (in instanceof ByteBuffer) {
        ByteBuffer a = (ByteBuffer) in, b = (ByteBuffer) inout;
        Check.eq(ByteOrder.nativeOrder().toString(), a.order().toString(), "a function's buffers in native order");
        for (int i = 0; i < count; i++) {
          b.putLong(8 * (ioo + i), b.getLong(8 * (ioo + i)) + a.getLong(8 * (io + i)));
        }
      } else {
        for (int i = 0; i < count; i++) {
          ((long[]) inout)[ioo + i] += ((long[]) in)[io + i];
        }
      }
    }, true);
    long[] a = new long[5], b = new long[5];
    for (int i = 0; i < 5; i++) {
      a[i] = (long) r << 40 | i;
    }
    w.Allreduce(a, 1, b, 0, 3, MPI.LONG, sum);
    long tri = (long) n * (n - 1) / 2;
    for (int i = 0; i < 3; i++) {
      Check.eq((tri << 40) + (long) n * (i + 1), b[i], "user sum on arrays: item " + i);
    }
    sum.Reduce_local(a, 1, b, 1, 2, MPI.LONG);
    Check.eq("long[]/long[]", seen[0], "a function on arrays is handed arrays");
    ByteBuffer da = ByteBuffer.allocateDirect(40).order(ByteOrder.BIG_ENDIAN);  // a user function takes any order
    ByteBuffer db = ByteBuffer.allocateDirect(40);
    for (int i = 0; i < 5; i++) {
      da.putLong(8 * i, Long.reverseBytes(i + 10L * r));
    }
    seen[0] = null;
    w.Allreduce(da, 2, db, 1, 3, MPI.LONG, sum);
    db.order(ByteOrder.nativeOrder());
    for (int i = 0; i < 3; i++) {
      Check.eq((long) n * (i + 2) + 10 * tri, db.getLong(8 * (1 + i)), "user sum on direct buffers: item " + i);
    }
    seen[0] = null;
    sum.Reduce_local(da, 0, db, 0, 1, MPI.LONG);
    Check.isTrue(seen[0].contains("ByteBuffer"), "a function on direct buffers is handed ByteBuffers: " + seen[0]);
    sum.Free();

    // A struct of an int and a double (MIXED, direct buffers only): the function sums both fields.
    Datatype rec = Datatype.Struct(new int[] {1, 1}, new long[] {0, 8}, new Datatype[] {MPI.INT, MPI.DOUBLE});
    Check.eq(Datatype.MIXED, rec.baseType, "a struct of INT and DOUBLE mixes base types");
    Op recSum = new Op((in, io, inout, ioo, count, type) -> {
      ByteBuffer x = (ByteBuffer) in, y = (ByteBuffer) inout;
      long ext = type.Extent();
      for (int i = 0; i < count; i++) {
        int p = (int) (io + i * ext), q = (int) (ioo + i * ext);
        y.putInt(q, y.getInt(q) + x.getInt(p));
        y.putDouble(q + 8, y.getDouble(q + 8) + x.getDouble(p + 8));
      }
    }, true);
    ByteBuffer ra = ByteBuffer.allocateDirect(48).order(ByteOrder.nativeOrder());
    ByteBuffer rb = ByteBuffer.allocateDirect(48).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 2; i++) {
      ra.putInt(16 + 16 * i, 3 * i + r);
      ra.putDouble(24 + 16 * i, 0.5 * i + r);
    }
    w.Allreduce(ra, 16, rb, 8, 2, rec, recSum);
    for (int i = 0; i < 2; i++) {
      Check.eq(n * 3 * i + tri, rb.getInt(8 + 16 * i), "user sum on a struct: the int of item " + i);
      Check.eq(n * 0.5 * i + tri, rb.getDouble(16 + 16 * i), "user sum on a struct: the double of item " + i);
    }
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> w.Allreduce(new byte[48], 0, new byte[48], 0, 2, rec, recSum),
                        "a struct of several base types on Java arrays");
    recSum.Free();
    rec.Free();
  }

  /** A user operation on a datatype with holes: the function sees the layout, the receive keeps its holes. */
  static void holes() {
    Datatype every3 = Datatype.Vector(2, 1, 3, MPI.DOUBLE);  // elements 0 and 3 of each item
    Op sum = new Op((in, io, inout, ioo, count, type) -> {
      double[] a = (double[]) in, b = (double[]) inout;
      int ext = (int) (type.Extent() / 8);
      for (int i = 0; i < count; i++) {
        for (int j : new int[] {0, 3}) {
          b[ioo + i * ext + j] += a[io + i * ext + j];
        }
      }
    }, true);
    double[] a = new double[10], b = new double[10];
    for (int i = 0; i < 10; i++) {
      a[i] = r + i;
    }
    Arrays.fill(b, -1);
    w.Allreduce(a, 1, b, 2, 2, every3, sum);
    double tri = n * (n - 1) / 2.0;
    double[] want = {-1, -1, tri + n, -1, -1, tri + 4 * n, tri + 5 * n, -1, -1, tri + 8 * n};
    Check.eq(want, b, "a user sum on a vector: the items summed, the holes kept");
    sum.Free();
    every3.Free();
  }

  /**
   * Items off their elements (ints at bytes 2 and 9 of each item): the
   * function gets the items' bytes in an int[] all the same, and only they
   * come back. And many items: the function is called on parts of them,
   * each a few MiB at most, and sees every item once.
   */
  static void oddLayouts() {
    Datatype odd = Datatype.Hindexed(new int[] {1, 1}, new long[] {2, 9}, MPI.INT);  // data in bytes 2 to 13
    Op copy = new Op((in, io, inout, ioo, count, type) -> {
      int[] a = (int[]) in, b = (int[]) inout;
      System.arraycopy(a, 0, b, 0, a.length);
    }, false);
    int[] x = new int[8], y = new int[8];
    for (int i = 0; i < 8; i++) {
      x[i] = 0x01020304 * (i + 1);
      y[i] = -1;
    }
    copy.Reduce_local(x, 1, y, 1, 2, odd);
    java.nio.ByteBuffer xb = java.nio.ByteBuffer.allocate(32).order(ByteOrder.nativeOrder());
    java.nio.ByteBuffer yb = java.nio.ByteBuffer.allocate(32).order(ByteOrder.nativeOrder());
    xb.asIntBuffer().put(x);
    yb.asIntBuffer().put(y);
    // The items' bytes run from the first item's first byte of data to the second's last (MPI pads
    // the extent to the ints' alignment: 12 bytes).
    long first = 4 + odd.True_lb(), end = 4 + odd.Extent() + odd.True_lb() + odd.True_extent();
    Check.eq(new long[] {6, 29}, new long[] {first, end}, "the span of two items off their elements");
    for (int at = 0; at < 32; at++) {
      boolean inSpan = at >= first && at < end;
      Check.eq(inSpan ? xb.get(at) : (byte) -1, yb.get(at), "items off their elements: byte " + at);
    }
    copy.Free();
    odd.Free();

    int total = 3 << 19;  // 12 MiB of doubles
    int[] calls = new int[2];
    Op sum = new Op((in, io, inout, ioo, count, type) -> {
      calls[0]++;
      calls[1] += count;
      double[] a = (double[]) in, b = (double[]) inout;
      for (int i = 0; i < count; i++) {
        b[ioo + i] += a[io + i];
      }
    }, true);
    double[] p = new double[total], q = new double[total];
    for (int i = 0; i < total; i++) {
      p[i] = i;
      q[i] = 0.5;
    }
    sum.Reduce_local(p, 0, q, 0, total, MPI.DOUBLE);
    Check.isTrue(calls[0] > 1, "many items: the function is called on parts of them (" + calls[0] + " calls)");
    Check.eq(total, calls[1], "many items: every item once");
    boolean right = true;
    for (int i = 0; i < total; i++) {
      right &= q[i] == i + 0.5;
    }
    Check.isTrue(right, "many items: the sums");
    sum.Free();
  }

  /** A function that throws: the exception, the JVM alive, and the next call fine. */
  static void throwing() {
    Op bad = new Op((in, io, inout, ioo, count, type) -> {
      throw new ArithmeticException("no such sum");
    }, true);
    int[] x = {1, 2}, y = {5, 6};
    Check.throwsExactly(ArithmeticException.class, "no such sum", () -> bad.Reduce_local(x, 0, y, 0, 2, MPI.INT),
                        "Reduce_local with a function that throws");
    Check.eq(new int[] {5, 6}, y, "nothing stored after the function threw");
    // In collectives: whichever ranks run it throw, and store nothing; the next call works.
    for (int call = 0; call < 3; call++) {
      int[] z = {9, 9};
      int threw = 0;
      try {
        if (call == 0) {
          w.Allreduce(x, 0, z, 0, 2, MPI.INT, bad);
        } else if (call == 1) {
          w.Scan(x, 0, z, 0, 2, MPI.INT, bad);
        } else {
          w.Reduce(x, 0, z, 0, 2, MPI.INT, bad, n - 1);
        }
      } catch (ArithmeticException e) {
        Check.eq("no such sum", e.getMessage(), "the function's exception");
        Check.eq(new int[] {9, 9}, z, "nothing stored after the function threw");
        threw = 1;
      }
      int[] somewhere = new int[1];
      w.Allreduce(new int[] {threw}, 0, somewhere, 0, 1, MPI.INT, MPI.SUM);
      Check.isTrue(n == 1 || somewhere[0] >= 1, "a function that throws, call " + call + ": some rank threw");
    }
    bad.Free();
    int[] s = new int[1];
    w.Allreduce(new int[] {1}, 0, s, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(n, s[0], "a reduction after the functions that threw");
  }

  static void reduceLocal() {
    // Predefined operations, a derived datatype, and a user one whose order MPI fixes: inout = in x inout.
    int[] a = {1, 5, 3}, b = {4, 2, 6};
    MPI.MAX.Reduce_local(a, 0, b, 0, 3, MPI.INT);
    Check.eq(new int[] {4, 5, 6}, b, "Reduce_local MAX");
    Datatype three = Datatype.Contiguous(3, MPI.INT);
    int[] c = {0, 10, 20, 30, 0}, d = {1, 2, 3};
    MPI.SUM.Reduce_local(c, 1, d, 0, 1, three);
    Check.eq(new int[] {11, 22, 33}, d, "Reduce_local SUM on a Contiguous");
    three.Free();
    Op matrix = new Op(MATRIX, false);
    long[] x = {1, 1, 0, 1, 9}, y = {-1, 2, 0, 1, 1, 0, 2, 1};
    Datatype four = Datatype.Contiguous(4, MPI.LONG);
    matrix.Reduce_local(x, 0, y, 4, 1, four);
    Check.eq(new long[] {-1, 2, 0, 1, 3, 1, 2, 1}, y, "Reduce_local in order: in x inout");
    four.Free();
    matrix.Free();
    Check.throwsExactly(java.nio.ReadOnlyBufferException.class, null,
                        () -> MPI.SUM.Reduce_local(ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder()), 0,
                                                   ByteBuffer.allocateDirect(8).asReadOnlyBuffer().order(ByteOrder.nativeOrder()), 0, 1, MPI.INT),
                        "Reduce_local into a read-only buffer");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> MPI.BAND.Reduce_local(a, 0, b, 0, 1, MPI.DOUBLE),
                        "Reduce_local of an operation not defined on the datatype");
  }

  /** At most MAX_USER_OPS user operations at once; freed ones make room. */
  static void limits() {
    UserFunction none = (in, io, inout, ioo, count, type) -> { };
    MPI.COMM_WORLD.Barrier();  // runs the frees queued so far
    int before = UserOps.taken();
    Op[] ops = new Op[Op.MAX_USER_OPS - before];
    for (int i = 0; i < ops.length; i++) {
      ops[i] = new Op(none, i % 2 == 0);
    }
    Check.throwsExactly(IllegalStateException.class, null, () -> new Op(none, true), "one user operation too many");
    // Each works (mpi4py's testCreateMany: a byte-wise or of each of them, locally).
    byte[] b1 = {2, 2, 2}, b2 = {4, 4, 4};
    for (int i = 0; i < ops.length; i++) {
      ops[i].Free();
      ops[i] = new Op((in, io, inout, ioo, count, type) -> {
        for (int k = 0; k < count; k++) {
          ((byte[]) inout)[ioo + k] |= ((byte[]) in)[io + k];
        }
      }, true);
    }
    for (Op o : ops) {
      o.Reduce_local(b1, 0, b2, 0, 3, MPI.BYTE);
      Check.eq(new byte[] {6, 6, 6}, b2, "a byte-wise or");
      Check.eq(new byte[] {2, 2, 2}, b1, "its left operand unchanged");
    }
    for (Op o : ops) {
      o.Free();
    }
    Check.throwsExactly(IllegalStateException.class, null, () -> ops[0].Reduce_local(b1, 0, b2, 0, 3, MPI.BYTE),
                        "a freed operation");
    Check.throwsExactly(IllegalStateException.class, null, () -> ops[0].Is_commutative(), "a freed operation");
    MPI.COMM_WORLD.Barrier();  // the frees run
    Check.eq(before, UserOps.taken(), "the slots come back once the operations are freed");
    for (Op o : new Op[] {MPI.MAX, MPI.MIN, MPI.SUM, MPI.PROD, MPI.LAND, MPI.BAND, MPI.LOR, MPI.BOR, MPI.LXOR,
                          MPI.BXOR, MPI.MAXLOC, MPI.MINLOC}) {
      Check.isTrue(o.Is_commutative(), "a predefined operation is commutative");
      o.Free();  // does nothing
    }
    Check.throwsExactly(NullPointerException.class, "function", () -> new Op(null, true), "a null function");
    // mpi4py's testCreate: a user sum, commutative or not, on SELF and WORLD, 0 to 3 items.
    for (Intracomm comm : new Intracomm[] {MPI.COMM_SELF, w}) {
      for (boolean commute : new boolean[] {true, false}) {
        for (int count = 0; count < 4; count++) {
          Op mysum = new Op((in, io, inout, ioo, k, type) -> {
            for (int i = 0; i < k; i++) {
              ((int[]) inout)[ioo + i] += ((int[]) in)[io + i];
            }
          }, commute);
          int size = comm.Size(), rank = comm.Rank();
          int[] a = new int[count], b = new int[count];
          for (int i = 0; i < count; i++) {
            a[i] = i * (rank + 1);
          }
          comm.Allreduce(a, 0, b, 0, count, MPI.INT, mysum);
          int scale = size * (size + 1) / 2;
          for (int i = 0; i < count; i++) {
            Check.eq(scale * i, b[i], "mpi4py's testCreate: item " + i);
          }
          mysum.Reduce_local(a, 0, b, 0, count, MPI.INT);
          for (int i = 0; i < count; i++) {
            Check.eq(a[i] + scale * i, b[i], "mpi4py's testCreate, locally: item " + i);
          }
          mysum.Free();
        }
      }
    }
  }

  /** Predefined operations on derived datatypes without holes, on comm. */
  static void predefinedOnDerived(Intracomm comm) {
    int size = comm.Size(), rank = comm.Rank();
    Datatype three = Datatype.Contiguous(3, MPI.INT);
    int[] a = new int[10], b = new int[10];
    for (int i = 0; i < 10; i++) {
      a[i] = rank * 100 + i;
    }
    comm.Allreduce(a, 1, b, 2, 2, three, MPI.SUM);
    for (int i = 0; i < 6; i++) {
      Check.eq(100 * size * (size - 1) / 2 + size * (i + 1), b[2 + i], "SUM on a Contiguous: element " + i);
    }
    Check.eq(0, b[0] + b[1] + b[8] + b[9], "SUM on a Contiguous: around the items");
    // A Dup of a basic type, MAX, by Reduce at the last rank.
    Datatype dup = MPI.DOUBLE.Dup();
    double[] d = {rank, -rank}, m = new double[2];
    comm.Reduce(d, 0, m, 0, 2, dup, MPI.MAX, size - 1);
    if (rank == size - 1) {
      Check.eq(new double[] {size - 1, 0}, m, "MAX on a Dup of DOUBLE");
    }
    // MINLOC on a Contiguous of INT2, with ties (value rank % 2, index rank).
    Datatype pairs = Datatype.Contiguous(2, MPI.INT2);
    int[] p = {rank % 2, rank, 7, size - rank}, q = new int[4];
    comm.Allreduce(p, 0, q, 0, 1, pairs, MPI.MINLOC);
    Check.eq(new int[] {0, 0, 7, 1}, q, "MINLOC on a Contiguous of INT2, with ties");
    // A resized type without holes whose data starts 4 bytes above its lower bound; Scan, Reduce_scatter.
    Datatype shifted = Datatype.Resized(Datatype.Hindexed(new int[] {2}, new long[] {4}, MPI.INT), 4, 8);
    int[] s = {0, 5 + rank, 6 + rank, 0}, t = new int[4];
    comm.Scan(s, 0, t, 0, 1, shifted, MPI.SUM);
    Check.eq(new int[] {0, (rank + 1) * 5 + rank * (rank + 1) / 2, (rank + 1) * 6 + rank * (rank + 1) / 2, 0}, t,
             "SUM by Scan on a resized type");
    int[] counts = new int[size];
    Arrays.fill(counts, 1);
    int[] all = new int[3 * size], mineBack = new int[3];
    for (int k = 0; k < size; k++) {
      all[1 + 2 * k] = k;
      all[2 + 2 * k] = rank;
    }
    comm.Reduce_scatter(all, 0, mineBack, 0, counts, shifted, MPI.MAX);
    Check.eq(new int[] {0, rank, size - 1}, mineBack, "MAX by Reduce_scatter on a resized type");
    for (Datatype x : new Datatype[] {three, dup, pairs, shifted}) {
      x.Free();
    }
  }
}
