package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.function.IntFunction;
import testkit.Check;

/**
 * The reductions of MPI-3 (in place, Exscan, Reduce_scatter_block, the
 * non-blocking forms, on an intercommunicator) take every operation and
 * datatype that the blocking MPI-1 forms take: a user operation (here an
 * associative, non-commutative one whose order MPI fixes: numbers written
 * one after the other, on items of a Contiguous(2, INT) holding a number
 * and ten to the power of its digits), MINLOC on the pair types that
 * the binding builds itself (SHORT2, LONG2), and a predefined operation on a
 * derived datatype without holes (a Contiguous of INT). A user function that
 * throws in a non-blocking reduction makes its completion throw. Every
 * result against hand-computed values. 2 to 4 ranks.
 */
public class ReductionFormsTest {
  static Intracomm comm;
  static int rank, size;

  /**
   * Writes in's number in front of inout's: (a, 10^n) and (b, 10^m) make
   * (a * 10^m + b, 10^(n + m)). Associative, not commutative.
   */
  static Op concatenation() {
    return new Op((in, inoff, inout, inoutoff, count, type) -> {
      int[] a = (int[]) in, b = (int[]) inout;
      for (int i = 0; i < count; i++) {
        int x = inoff + 2 * i, y = inoutoff + 2 * i;
        b[y] = a[x] * b[y + 1] + b[y];
        b[y + 1] = a[x + 1] * b[y + 1];
      }
    }, false);
  }

  /** The digits base + lo, ..., base + hi written one after the other. */
  static int digits(int lo, int hi, int base) {
    int v = 0;
    for (int r = lo; r <= hi; r++) {
      v = v * 10 + base + r;
    }
    return v;
  }

  public static void main(String[] args) {
    MPI.Init(args);
    comm = MPI.COMM_WORLD.Split(0, -MPI.COMM_WORLD.Rank());  // reversed: ranks differ from the world's
    rank = comm.Rank();
    size = comm.Size();
    Check.rank(rank);
    userOperation();
    pairTypes();
    derivedWithoutHoles();
    throwingFunction();
    freedWhilePending();
    comm.Free();
    MPI.Finalize();
    Check.done("ReductionFormsTest");
  }

  static void userOperation() {
    Op op = concatenation();
    Datatype pair = Datatype.Contiguous(2, MPI.INT);
    int base = 1;
    int[] mine = {base + rank, 10, base + rank + 5, 10};
    // Allreduce in place, and its non-blocking forms.
    int[] inout = mine.clone();
    comm.Allreduce(MPI.IN_PLACE, 0, inout, 0, 2, pair, op);
    Check.eq(digits(0, size - 1, base), inout[0], "Allreduce in place with a user operation");
    int[] out = new int[4];
    Request r = comm.Iallreduce(mine, 0, out, 0, 2, pair, op);
    System.gc();
    r.Wait();
    Check.eq(digits(0, size - 1, base + 5), out[2], "Iallreduce with a user operation");
    inout = mine.clone();
    comm.Iallreduce(MPI.IN_PLACE, 0, inout, 0, 2, pair, op).Wait();
    Check.eq(digits(0, size - 1, base), inout[0], "Iallreduce in place with a user operation");
    // Scans.
    out = new int[] {-7, -7, -7, -7};
    comm.Iscan(mine, 0, out, 0, 2, pair, op).Wait();
    Check.eq(digits(0, rank, base), out[0], "Iscan with a user operation");
    out = new int[] {-7, -7, -7, -7};
    comm.Exscan(mine, 0, out, 0, 2, pair, op);
    Check.eq(rank == 0 ? -7 : digits(0, rank - 1, base), out[0], "Exscan with a user operation");
    out = new int[] {-7, -7, -7, -7};
    comm.Iexscan(mine, 0, out, 0, 2, pair, op).Wait();
    Check.eq(rank == 0 ? -7 : digits(0, rank - 1, base), out[0], "Iexscan with a user operation");
    // Reduce_scatter_block: block i of the combination to rank i.
    int[] blocks = new int[2 * size];
    for (int i = 0; i < size; i++) {
      blocks[2 * i] = base + rank + 2 * i;
      blocks[2 * i + 1] = 10;
    }
    int[] got = new int[2];
    comm.Reduce_scatter_block(blocks, 0, got, 0, 1, pair, op);
    Check.eq(digits(0, size - 1, base + 2 * rank), got[0], "Reduce_scatter_block with a user operation");
    got[0] = 0;
    comm.Ireduce_scatter_block(blocks, 0, got, 0, 1, pair, op).Wait();
    Check.eq(digits(0, size - 1, base + 2 * rank), got[0], "Ireduce_scatter_block with a user operation");
    int[] root = new int[4];
    comm.Ireduce(mine, 0, rank == size - 1 ? root : null, 0, 2, pair, op, size - 1).Wait();
    if (rank == size - 1) {
      Check.eq(digits(0, size - 1, base + 5), root[2], "Ireduce with a user operation at the root");
    }
    pair.Free();
    op.Free();
  }

  static void pairTypes() {
    // (value, index) pairs: the smallest value wins, of equal ones the smallest index.
    short[] s = {(short) (rank % 2), (short) (10 + rank)};
    short[] sout = new short[2];
    comm.Iallreduce(s, 0, sout, 0, 1, MPI.SHORT2, MPI.MINLOC).Wait();
    Check.eq(new short[] {0, 10}, sout, "Iallreduce MINLOC on SHORT2 (a tie broken by the index)");
    long[] l = {100L - rank, (long) rank << 40};
    comm.Allreduce(MPI.IN_PLACE, 0, l, 0, 1, MPI.LONG2, MPI.MINLOC);
    Check.eq(new long[] {100L - (size - 1), (long) (size - 1) << 40}, l, "Allreduce in place MINLOC on LONG2");
    long[] lout = new long[2];
    comm.Iscan(new long[] {rank % 2, rank}, 0, lout, 0, 1, MPI.LONG2, MPI.MAXLOC).Wait();
    Check.eq(new long[] {rank == 0 ? 0 : 1, rank == 0 ? 0 : 1}, lout, "Iscan MAXLOC on LONG2");
  }

  static void derivedWithoutHoles() {
    Datatype two = Datatype.Contiguous(2, MPI.INT);
    int[] mine = {1, rank, 2, 10 * rank};
    int[] out = new int[4];
    comm.Iallreduce(mine, 0, out, 0, 2, two, MPI.SUM).Wait();
    int ranks = size * (size - 1) / 2;
    Check.eq(new int[] {size, ranks, 2 * size, 10 * ranks}, out, "Iallreduce SUM on a Contiguous of INT");
    // From a direct buffer, in place, at an offset.
    ByteBuffer b = ByteBuffer.allocateDirect(4 * 5).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 4; i++) b.putInt(4 * (1 + i), mine[i]);
    comm.Allreduce(MPI.IN_PLACE, 0, b, 1, 2, two, MPI.MAX);
    Check.eq(size - 1, b.getInt(8), "Allreduce in place MAX on a Contiguous of INT, direct");
    int[] ex = {-1, -1};
    comm.Exscan(new int[] {1, rank}, 0, ex, 0, 1, two, MPI.SUM);
    if (rank > 0) {
      Check.eq(new int[] {rank, rank * (rank - 1) / 2}, ex, "Exscan SUM on a Contiguous of INT");
    }
    two.Free();
  }

  static void throwingFunction() {
    Op bad = new Op((in, inoff, inout, inoutoff, count, type) -> {
      throw new IllegalStateException("the user function refuses");
    }, true);
    // The root of a reduction combines, whatever MPI's algorithm: there the
    // completion throws; elsewhere it may (if MPI combined there too).
    int[] out = new int[1];
    Request r = comm.Ireduce(new int[] {rank}, 0, rank == 0 ? out : null, 0, 1, MPI.INT, bad, 0);
    if (rank == 0 && size > 1) {
      Check.throwsExactly(IllegalStateException.class, "the user function refuses", r::Wait,
          "a throwing user function: its completion throws at the root");
    } else {
      try {
        r.Wait();
      } catch (IllegalStateException e) {
        Check.eq("the user function refuses", e.getMessage(), "a throwing user function off the root");
      }
    }
    Check.isTrue(r.Is_null(), "the request is done after the throw");
    comm.Barrier();
    // MPI may run the pending reduction's function inside a blocking one
    // with a predefined operation (the other ranks come late, so the root
    // waits in it while their items arrive): that reduction still stores
    // its results and throws nothing; the failure is the pending
    // reduction's, raised where it completes.
    int[] late = new int[1];
    Request pending = comm.Ireduce(new int[] {rank}, 0, rank == 0 ? late : null, 0, 1, MPI.INT, bad, 0);
    if (rank != 0) {
      try {
        Thread.sleep(200);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    int[] total = {-1};
    comm.Allreduce(new int[] {rank + 1}, 0, total, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size * (size + 1) / 2, total[0], "a predefined Allreduce while a throwing user function is pending");
    if (rank == 0 && size > 1) {
      Check.throwsExactly(IllegalStateException.class, "the user function refuses", pending::Wait,
          "a throwing user function run inside another call: its own completion throws at the root");
    } else {
      try {
        pending.Wait();
      } catch (IllegalStateException e) {
        Check.eq("the user function refuses", e.getMessage(), "a throwing user function run inside another call");
      }
    }
    comm.Barrier();
    int[] sum = new int[1];
    comm.Iallreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM).Wait();
    Check.eq(size, sum[0], "the next reduction works");
    bad.Free();
  }

  /**
   * A user operation freed while a non-blocking reduction with it is
   * pending: the reduction completes as if it had not been (MPI frees the
   * operation once nothing uses it), on every rank, whether MPI combines
   * before or after the operation is freed; new operations made meanwhile
   * keep functions of their own.
   */
  static void freedWhilePending() {
    Op times = new Op((in, inoff, inout, inoutoff, count, type) -> {
      for (int i = 0; i < count; i++) {
        ((int[]) inout)[inoutoff + i] *= ((int[]) in)[inoff + i];
      }
    }, true);
    int[] product = new int[1];
    Request pending = comm.Iallreduce(new int[] {rank + 2}, 0, product, 0, 1, MPI.INT, times);
    times.Free();
    // A new operation made after the free must not take over the pending one.
    Op other = new Op((in, inoff, inout, inoutoff, count, type) -> {
      for (int i = 0; i < count; i++) {
        ((int[]) inout)[inoutoff + i] = -1;
      }
    }, true);
    if (rank != 0) {
      try {
        Thread.sleep(200);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    pending.Wait();
    int expected = 1;
    for (int r = 0; r < size; r++) {
      expected *= r + 2;
    }
    Check.eq(expected, product[0], "a user operation freed while its Iallreduce is pending");
    int[] ones = new int[1];
    comm.Allreduce(new int[] {1}, 0, ones, 0, 1, MPI.INT, other);
    Check.eq(size > 1 ? -1 : 1, ones[0], "the operation made after the free");
    other.Free();
  }
}
