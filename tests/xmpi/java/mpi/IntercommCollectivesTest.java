package mpi;

import java.nio.ByteBuffer;
import java.util.Arrays;
import mpi.P2PTestHelp.Kind;
import testkit.Check;

/**
 * The collectives of an intercommunicator between the lower and the upper
 * half of the world (groups of different sizes at an odd world size), the
 * cases of mpi4py's test_cco_buf_inter: every root of each group in turn
 * (MPI.ROOT at the root, MPI.PROC_NULL beside it with null buffers, the
 * root's rank in the other group), counts that differ between the groups,
 * arrays and direct buffers; results counted by hand, the elements outside
 * the items untouched.
 */
public class IntercommCollectivesTest {
  static Intercomm inter;
  static int color, lrank, lsize, rsize;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    int rank = MPI.COMM_WORLD.Rank(), size = MPI.COMM_WORLD.Size();
    color = rank < size / 2 ? 0 : 1;
    Intracomm local = MPI.COMM_WORLD.Split(color, 0);
    inter = local.Intercomm_create(0, MPI.COMM_WORLD, color == 0 ? size / 2 : 0, 77);
    lrank = inter.Rank();
    lsize = inter.Size();
    rsize = inter.Remote_size();
    inter.Barrier();
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.DOUBLE), P2PTestHelp.longArray()}) {
      bcast(k);
      gather(k);
      scatter(k);
      allgather(k);
      alltoall(k);
      reductions(k);
    }
    mistakes();
    inter.Free();
    local.Free();
    MPI.Finalize();
    Check.done("IntercommCollectivesTest");
  }

  /** Element i from rank r of group g. */
  static long value(int g, int r, int i) {
    return 1000L * g + 100L * r + i;
  }

  /** b holds, from element from on, the values want; its marks elsewhere. */
  static void holds(Kind k, Object b, int n, int from, long[] want, String what) {
    Object marks = k.marked(n);
    for (int i = 0; i < n; i++) {
      long w = i >= from && i < from + want.length ? want[i - from] : k.get(marks, i);
      if (k.get(b, i) != w) {
        Check.fail(what + ": element " + i + " is " + k.get(b, i) + ", expected " + w);
      }
    }
    Check.isTrue(true, what);
  }

  /** A buffer of n elements, value(color, lrank, i) from element from on. */
  static Object filled(Kind k, int n, int from, int count) {
    Object b = k.marked(n);
    for (int i = 0; i < count; i++) k.set(b, from + i, value(color, lrank, i));
    return b;
  }

  static void bcast(Kind k) {
    for (int g = 0; g < 2; g++) {
      int roots = g == color ? lsize : rsize;
      for (int root = 0; root < roots; root++) {
        int count = root + g + 1;
        String what = "Bcast from rank " + root + " of group " + g + " on " + k;
        if (g == color && root == lrank) {
          Object buf = filled(k, count + 2, 1, count);
          inter.Bcast(buf, 1, count, k.type, MPI.ROOT);
          holds(k, buf, count + 2, 1, expected(g, root, count), what + ": the root's buffer unchanged");
        } else if (g == color) {
          inter.Bcast(null, 0, count, k.type, MPI.PROC_NULL);
        } else {
          Object buf = k.marked(count + 3);
          inter.Bcast(buf, 2, count, k.type, root);
          holds(k, buf, count + 3, 2, expected(g, root, count), what);
        }
      }
    }
  }

  static long[] expected(int g, int r, int count) {
    long[] w = new long[count];
    for (int i = 0; i < count; i++) w[i] = value(g, r, i);
    return w;
  }

  /** Gather and Gatherv from the other group into each root of each group. */
  static void gather(Kind k) {
    for (int g = 0; g < 2; g++) {
      int roots = g == color ? lsize : rsize;
      for (int root = 0; root < roots; root++) {
        int count = root + g + 1;
        String what = "Gather to rank " + root + " of group " + g + " on " + k;
        // Gatherv: sender j of the other group gives j % 2 + 1 items, at displacements with a gap of one.
        int senders = g == color ? rsize : lsize;
        int[] vc = new int[senders], vd = new int[senders];
        for (int j = 0, at = 0; j < senders; j++) {
          vc[j] = j % 2 + 1;
          vd[j] = at;
          at += vc[j] + 1;
        }
        int vlen = vd[senders - 1] + vc[senders - 1] + 1;
        if (g == color && root == lrank) {
          Object recv = k.marked(rsize * count + 1);
          inter.Gather(null, 0, 0, null, recv, 1, count, k.type, MPI.ROOT);
          long[] want = new long[rsize * count];
          for (int j = 0; j < rsize; j++) {
            for (int i = 0; i < count; i++) want[j * count + i] = value(1 - g, j, i);
          }
          holds(k, recv, rsize * count + 1, 1, want, what);
          Object vrecv = k.marked(vlen);
          inter.Gatherv(null, 0, 0, null, vrecv, 0, vc, vd, k.type, MPI.ROOT);
          Object marks = k.marked(vlen);
          for (int j = 0; j < rsize; j++) {
            for (int i = 0; i < vc[j]; i++) k.set(marks, vd[j] + i, value(1 - g, j, i));
          }
          for (int i = 0; i < vlen; i++) Check.eq(k.get(marks, i), k.get(vrecv, i), what + "v: element " + i);
        } else if (g == color) {
          inter.Gather(null, 0, 0, null, null, 0, 0, null, MPI.PROC_NULL);
          inter.Gatherv(null, 0, 0, null, null, 0, null, null, null, MPI.PROC_NULL);
        } else {
          inter.Gather(filled(k, count + 1, 1, count), 1, count, k.type, null, 0, 0, null, root);
          inter.Gatherv(filled(k, 3, 0, 3), 0, vc[lrank], k.type, null, 0, null, null, null, root);
        }
      }
    }
  }

  /** Scatter and Scatterv from each root of each group to the other group. */
  static void scatter(Kind k) {
    for (int g = 0; g < 2; g++) {
      int roots = g == color ? lsize : rsize;
      for (int root = 0; root < roots; root++) {
        int count = root + g + 1;
        String what = "Scatter from rank " + root + " of group " + g + " on " + k;
        int receivers = g == color ? rsize : lsize;
        int[] vc = new int[receivers], vd = new int[receivers];
        for (int j = 0; j < receivers; j++) {
          vc[j] = (j + 1) % 3;
          vd[j] = 3 * (receivers - 1 - j);  // the blocks in reverse order
        }
        if (g == color && root == lrank) {
          Object send = filled(k, rsize * count, 0, rsize * count);
          inter.Scatter(send, 0, count, k.type, null, 0, 0, null, MPI.ROOT);
          inter.Scatterv(filled(k, 3 * rsize, 0, 3 * rsize), 0, vc, vd, k.type, null, 0, 0, null, MPI.ROOT);
        } else if (g == color) {
          inter.Scatter(null, 0, 0, null, null, 0, 0, null, MPI.PROC_NULL);
          inter.Scatterv(null, 0, null, null, null, null, 0, 0, null, MPI.PROC_NULL);
        } else {
          Object recv = k.marked(count + 2);
          inter.Scatter(null, 0, 0, null, recv, 2, count, k.type, root);
          long[] want = new long[count];
          for (int i = 0; i < count; i++) want[i] = value(g, root, lrank * count + i);
          holds(k, recv, count + 2, 2, want, what);
          Object vrecv = k.marked(4);
          inter.Scatterv(null, 0, null, null, null, vrecv, 1, vc[lrank], k.type, root);
          long[] vwant = new long[vc[lrank]];
          for (int i = 0; i < vwant.length; i++) vwant[i] = value(g, root, vd[lrank] + i);
          holds(k, vrecv, 4, 1, vwant, what + "v");
        }
      }
    }
  }

  /** Allgather(v): each group gets the other's items; the groups send counts of their own. */
  static void allgather(Kind k) {
    int mine = color + 1, theirs = 2 - color;  // group 0 sends 1 item each, group 1 sends 2
    Object recv = k.marked(rsize * theirs + 2);
    inter.Allgather(filled(k, mine + 1, 1, mine), 1, mine, k.type, recv, 1, theirs, k.type);
    long[] want = new long[rsize * theirs];
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < theirs; i++) want[j * theirs + i] = value(1 - color, j, i);
    }
    holds(k, recv, rsize * theirs + 2, 1, want, "Allgather on " + k);

    // Allgatherv: remote rank j sends j + 1 items; this rank sends lrank + 1.
    int[] c = new int[rsize], d = new int[rsize];
    for (int j = 0, at = 0; j < rsize; j++) {
      c[j] = j + 1;
      d[j] = at;
      at += c[j] + 2;
    }
    int len = d[rsize - 1] + c[rsize - 1] + 1;
    Object vrecv = k.marked(len);
    inter.Allgatherv(filled(k, lrank + 1, 0, lrank + 1), 0, lrank + 1, k.type, vrecv, 0, c, d, k.type);
    Object marks = k.marked(len);
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < c[j]; i++) k.set(marks, d[j] + i, value(1 - color, j, i));
    }
    for (int i = 0; i < len; i++) Check.eq(k.get(marks, i), k.get(vrecv, i), "Allgatherv on " + k + ": element " + i);
  }

  /** Alltoall(v): block j goes to rank j of the other group; the groups' block sizes differ. */
  static void alltoall(Kind k) {
    int out = color + 1, in = 2 - color;
    Object send = k.marked(rsize * out);
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < out; i++) k.set(send, j * out + i, value(color, lrank, 10 * j + i));
    }
    Object recv = k.marked(rsize * in + 1);
    inter.Alltoall(send, 0, out, k.type, recv, 1, in, k.type);
    long[] want = new long[rsize * in];
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < in; i++) want[j * in + i] = value(1 - color, j, 10 * lrank + i);
    }
    holds(k, recv, rsize * in + 1, 1, want, "Alltoall on " + k);

    // Alltoallv: this rank sends (lrank + j) % 2 + 1 items to remote rank j, which expects as many.
    int[] sc = new int[rsize], sd = new int[rsize], rc = new int[rsize], rd = new int[rsize];
    for (int j = 0; j < rsize; j++) {
      sc[j] = (lrank + j) % 2 + 1;
      sd[j] = 2 * j;
      rc[j] = (j + lrank) % 2 + 1;
      rd[j] = 2 * (rsize - 1 - j);
    }
    Object vsend = k.marked(2 * rsize);
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < sc[j]; i++) k.set(vsend, sd[j] + i, value(color, lrank, 10 * j + i));
    }
    Object vrecv = k.marked(2 * rsize + 1);
    inter.Alltoallv(vsend, 0, sc, sd, k.type, vrecv, 1, rc, rd, k.type);
    Object marks = k.marked(2 * rsize + 1);
    for (int j = 0; j < rsize; j++) {
      for (int i = 0; i < rc[j]; i++) k.set(marks, 1 + rd[j] + i, value(1 - color, j, 10 * lrank + i));
    }
    for (int i = 0; i < 2 * rsize + 1; i++) {
      Check.eq(k.get(marks, i), k.get(vrecv, i), "Alltoallv on " + k + ": element " + i);
    }
  }

  /** Sum over the ranks of group g (of n ranks) of value(g, r, i). */
  static long sum(int g, int n, int i) {
    long s = 0;
    for (int r = 0; r < n; r++) s += value(g, r, i);
    return s;
  }

  static void reductions(Kind k) {
    int other = 1 - color;
    // Reduce SUM to every root of each group.
    for (int g = 0; g < 2; g++) {
      int roots = g == color ? lsize : rsize;
      for (int root = 0; root < roots; root++) {
        if (g == color && root == lrank) {
          Object recv = k.marked(5);
          inter.Reduce(null, 0, recv, 1, 3, k.type, MPI.SUM, MPI.ROOT);
          // k.get reads back what k.set wrote: the sum of the set values, as the kind holds them.
          long[] want = new long[3];
          for (int i = 0; i < 3; i++) want[i] = summed(k, other, rsize, i);
          holds(k, recv, 5, 1, want, "Reduce to rank " + root + " of group " + g + " on " + k);
        } else if (g == color) {
          inter.Reduce(null, 0, null, 0, 3, k.type, MPI.SUM, MPI.PROC_NULL);
        } else {
          inter.Reduce(filled(k, 4, 1, 3), 1, null, 0, 3, k.type, MPI.SUM, root);
        }
      }
    }
    // Allreduce MAX: the other group's largest.
    Object recv = k.marked(4);
    inter.Allreduce(filled(k, 3, 0, 3), 0, recv, 1, 3, k.type, MPI.MAX);
    long[] want = new long[3];
    for (int i = 0; i < 3; i++) want[i] = value(other, rsize - 1, i);
    holds(k, recv, 4, 1, want, "Allreduce MAX on " + k);

    // Reduce_scatter: both groups give lsize * rsize items; this group's shares
    // are rsize each but the first, one more, and the last, one less.
    int total = lsize * rsize;
    int[] counts = new int[lsize];
    Arrays.fill(counts, rsize);
    if (lsize > 1) {
      counts[0]++;
      counts[lsize - 1]--;
    }
    int from = 0;
    for (int j = 0; j < lrank; j++) from += counts[j];
    Object rs = k.marked(counts[lrank] + 1);
    inter.Reduce_scatter(filled(k, total, 0, total), 0, rs, 1, counts, k.type, MPI.SUM);
    long[] share = new long[counts[lrank]];
    for (int i = 0; i < share.length; i++) share[i] = summed(k, other, rsize, from + i);
    holds(k, rs, counts[lrank] + 1, 1, share, "Reduce_scatter on " + k);

    // Reduce_scatter_block: rsize items each.
    Object rb = k.marked(rsize + 2);
    inter.Reduce_scatter_block(filled(k, total, 0, total), 0, rb, 2, rsize, k.type, MPI.SUM);
    long[] block = new long[rsize];
    for (int i = 0; i < rsize; i++) block[i] = summed(k, other, rsize, lrank * rsize + i);
    holds(k, rb, rsize + 2, 2, block, "Reduce_scatter_block on " + k);
  }

  /** The sum over group g's n ranks of element i, as k stores values and reads them back. */
  static long summed(Kind k, int g, int n, int i) {
    if (k.type == MPI.DOUBLE) {
      double s = 0;
      for (int r = 0; r < n; r++) s += value(g, r, i) + 0.5;
      return (long) Math.floor(s);
    }
    return sum(g, n, i);  // int kinds hold v, long kinds v << 33: either sum reads back whole
  }

  static void mistakes() {
    int[] a = new int[4];
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> inter.Bcast(a, 0, 1, MPI.INT, rsize), "a root outside the remote group");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> inter.Reduce(a, 0, a, 0, 1, MPI.INT, MPI.SUM, -7), "a root of no meaning");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> inter.Allreduce(MPI.IN_PLACE, 0, a, 0, 1, MPI.INT, MPI.SUM), "MPI.IN_PLACE on an intercommunicator");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> inter.Allgatherv(a, 0, 1, MPI.INT, a, 0, new int[rsize - 1], new int[rsize], MPI.INT),
        "Allgatherv's counts shorter than the remote group");
    ByteBuffer d = (ByteBuffer) P2PTestHelp.direct(MPI.INT).make(8);
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> inter.Alltoall(d, 0, 1, MPI.INT, d, 0, 1, MPI.INT), "one direct buffer as both sides");
    Check.throwsExactly(java.nio.ReadOnlyBufferException.class, null,
        () -> inter.Allgather(a, 0, 1, MPI.INT, d.asReadOnlyBuffer(), 0, 1, MPI.INT), "a read-only receive buffer");
  }
}
