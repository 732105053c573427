package mpi;

import static mpi.ObjectTestHelp.fails;
import static mpi.ObjectTestHelp.marked;
import static mpi.ObjectTestHelp.same;

import java.math.BigInteger;
import java.util.HashMap;
import java.util.Map;
import testkit.Check;

/**
 * Reductions of objects with user operations on one communicator
 * (args[0]: world, dup or reversed): every reduction, in place and not,
 * against results computed here by hand. A non-commutative concatenation
 * of strings with null elements (its order checked), a commutative merge
 * of maps, sums of BigIntegers, items of Contiguous(2, OBJECT) and of a
 * Vector of OBJECT with holes and of an Indexed datatype whose objects
 * travel in another order than they lie after a leading hole,
 * Reduce_local on the caller's
 * arrays. The
 * failures every process sees alike: a function that throws (an exception
 * and an Error), a result that does not serialize, counts that disagree,
 * a process that cannot serialize its objects; after each the next call
 * works. The refusals: predefined operations, the non-blocking forms, an
 * intercommunicator.
 */
public class ObjectReductionTest {
  private static Intracomm c;
  private static int rank, size;

  /** Items of the concatenation tests. */
  private static final int N = 7;

  /** The count and datatype that the concatenation was last handed. */
  private static int lastCount;
  private static Datatype lastType;

  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    c = ObjectTestHelp.comm(args[0]);
    rank = c.Rank();
    size = c.Size();
    // The concatenation: item i of inoutvec becomes (item i of invec) + (item
    // i of inoutvec), a null element standing for nothing (two nulls stay null).
    Op concat = new Op((in, inoff, inout, inoutoff, count, type) -> {
      Object[] a = (Object[]) in, b = (Object[]) inout;
      lastCount = count;
      lastType = type;
      for (int i = 0; i < count; i++) {
        b[inoutoff + i] = join(a[inoff + i], b[inoutoff + i]);
      }
    }, false);
    Check.isTrue(!concat.Is_commutative(), "the concatenation is not commutative");

    concatenation(concat);
    inPlace(concat);
    maps();
    bigSums();
    pairs();
    vectors();
    local(concat);
    failures(concat);
    refusals(concat);

    c.Barrier();
    int[] areas = MessageArea.counts();
    Check.isTrue(areas[0] <= 40, "areas are given back, failures too: " + areas[0] + " made for all the calls");
    concat.Free();
    if (c != MPI.COMM_WORLD) {
      c.Free();
    }
    MPI.Finalize();
    Check.done("ObjectReductionTest " + args[0]);
  }

  /** a + b of the concatenation, null standing for nothing. */
  private static Object join(Object a, Object b) {
    return a == null ? b : b == null ? a : (String) a + b;
  }

  /** Rank r's item j: null now and then (item 5 on every rank, item 1 mod 3 on the odd ranks). */
  private static String word(int r, int j) {
    return j == 5 || (j % 3 == 1 && r % 2 == 1) ? null : "<" + r + ":" + j + ">";
  }

  /** Items 0 .. n - 1 of rank r at offset of an array of length. */
  private static Object[] words(int r, int n, int offset, int length) {
    Object[] a = marked(length);
    for (int j = 0; j < n; j++) {
      a[offset + j] = word(r, j);
    }
    return a;
  }

  /** The concatenation of item j of ranks from to to - 1, in rank order, by hand. */
  private static String concatOf(int from, int to, int j) {
    StringBuilder b = new StringBuilder();
    boolean any = false;
    for (int r = from; r < to; r++) {
      String w = word(r, j);
      if (w != null) {
        b.append(w);
        any = true;
      }
    }
    return any ? b.toString() : null;
  }

  /** marked(length) with the concatenations of ranks from to to - 1 of items first .. first + n - 1 at offset. */
  private static Object[] expected(int length, int offset, int first, int n, int from, int to) {
    Object[] a = marked(length);
    for (int j = 0; j < n; j++) {
      a[offset + j] = concatOf(from, to, first + j);
    }
    return a;
  }

  /** Every reduction with the concatenation, at offsets: the order is rank order. */
  private static void concatenation(Op concat) {
    Object[] mine = words(rank, N, 1, N + 2);
    Object[] sent = mine.clone();
    // A literal result, where the fold of the strings is easy to read: item 0 on every rank.
    StringBuilder literal = new StringBuilder();
    for (int r = 0; r < size; r++) {
      literal.append("<").append(r).append(":0>");
    }
    for (int root = 0; root < size; root++) {
      Object[] got = rank == root ? marked(N + 3) : null;
      c.Reduce(mine, 1, got, 2, N, MPI.OBJECT, concat, root);
      if (rank == root) {
        same(expected(N + 3, 2, 0, N, 0, size), got, "Reduce at " + root);
        Check.eq(literal.toString(), got[2], "Reduce at " + root + ": rank order");
      }
    }
    if (size > 1) {
      Check.eq(N, lastCount, "the function gets every item at once");
      Check.isTrue(lastType == MPI.OBJECT, "the function gets the call's datatype");
    }
    Object[] got = marked(N + 3);
    c.Allreduce(mine, 1, got, 2, N, MPI.OBJECT, concat);
    same(expected(N + 3, 2, 0, N, 0, size), got, "Allreduce");
    Check.isTrue(got[7] == null, "Allreduce: nulls on every rank stay null");
    got = marked(N + 3);
    c.Scan(mine, 1, got, 2, N, MPI.OBJECT, concat);
    same(expected(N + 3, 2, 0, N, 0, rank + 1), got, "Scan");
    got = marked(N + 3);
    c.Exscan(mine, 1, got, 2, N, MPI.OBJECT, concat);
    same(rank == 0 ? marked(N + 3) : expected(N + 3, 2, 0, N, 0, rank), got, "Exscan");
    // Reduce_scatter: rank i gets i items, from item i(i-1)/2 on (rank 0 none; on one process no items at all).
    int[] counts = new int[size];
    int total = 0;
    for (int i = 0; i < size; i++) {
      counts[i] = i;
      total += counts[i];
    }
    int first = rank * (rank - 1) / 2;
    Object[] all = words(rank, total, 3, total + 3);
    got = marked(rank + 1);
    lastCount = -1;
    c.Reduce_scatter(all, 3, got, 1, counts, MPI.OBJECT, concat);
    same(expected(rank + 1, 1, first, rank, 0, size), got, "Reduce_scatter");
    if (rank == 0) {
      Check.eq(size == 1 ? -1 : total, lastCount, "Reduce_scatter: the function gets every item, or none");
    }
    Object[] blocks = words(rank, 2 * size, 0, 2 * size);
    got = marked(4);
    c.Reduce_scatter_block(blocks, 0, got, 2, 2, MPI.OBJECT, concat);
    same(expected(4, 2, 2 * rank, 2, 0, size), got, "Reduce_scatter_block");
    same(sent, mine, "the send buffer is left as it was");
  }

  /** The forms in place: each process's items in recvbuf, the results replacing them. */
  private static void inPlace(Op concat) {
    int root = size - 1;
    Object[] buf = words(rank, N, 2, N + 3);
    c.Reduce(rank == root ? MPI.IN_PLACE : buf, 2, buf, 2, N, MPI.OBJECT, concat, root);
    if (rank == root) {
      same(expected(N + 3, 2, 0, N, 0, size), buf, "Reduce in place");
    }
    buf = words(rank, N, 2, N + 3);
    c.Allreduce(MPI.IN_PLACE, 0, buf, 2, N, MPI.OBJECT, concat);
    same(expected(N + 3, 2, 0, N, 0, size), buf, "Allreduce in place");
    buf = words(rank, N, 2, N + 3);
    c.Scan(MPI.IN_PLACE, 0, buf, 2, N, MPI.OBJECT, concat);
    same(expected(N + 3, 2, 0, N, 0, rank + 1), buf, "Scan in place");
    buf = words(rank, N, 2, N + 3);
    c.Exscan(MPI.IN_PLACE, 0, buf, 2, N, MPI.OBJECT, concat);
    same(rank == 0 ? words(0, N, 2, N + 3) : expected(N + 3, 2, 0, N, 0, rank), buf, "Exscan in place");
    int[] counts = new int[size];
    for (int i = 0; i < size; i++) {
      counts[i] = size - i;  // rank i gets size - i items
    }
    int total = size * (size + 1) / 2, first = 0;
    for (int i = 0; i < rank; i++) {
      first += counts[i];
    }
    buf = words(rank, total, 1, total + 1);
    c.Reduce_scatter(MPI.IN_PLACE, 0, buf, 1, counts, MPI.OBJECT, concat);
    same(expected(counts[rank] + 1, 1, first, counts[rank], 0, size),
         java.util.Arrays.copyOf(buf, counts[rank] + 1), "Reduce_scatter in place: this rank's share first");
    buf = words(rank, 3 * size, 0, 3 * size);
    c.Reduce_scatter_block(MPI.IN_PLACE, 0, buf, 0, 3, MPI.OBJECT, concat);
    same(expected(3, 0, 3 * rank, 3, 0, size), java.util.Arrays.copyOf(buf, 3), "Reduce_scatter_block in place");
  }

  /**
   * A commutative merge of maps (the values of a key summed; a null map is
   * no map): it changes the maps of inoutvec, which are copies, never the
   * senders' own.
   */
  private static void maps() {
    Op merge = new Op((in, inoff, inout, inoutoff, count, type) -> {
      Object[] a = (Object[]) in, b = (Object[]) inout;
      for (int i = 0; i < count; i++) {
        @SuppressWarnings("unchecked")
        Map<String, Integer> x = (Map<String, Integer>) a[inoff + i], y = (Map<String, Integer>) b[inoutoff + i];
        if (y == null) {
          b[inoutoff + i] = x;
        } else if (x != null) {
          x.forEach((k, v) -> y.merge(k, v, Integer::sum));
        }
      }
    }, true);
    Check.isTrue(merge.Is_commutative(), "the merge is commutative");
    Map<String, Integer> m = new HashMap<>();
    m.put("sum", rank);
    m.put("r" + rank, 10 * rank + 1);
    Map<String, Integer> original = new HashMap<>(m);
    Object[] mine = {m, rank == 0 ? null : new HashMap<>(Map.of("odd", rank % 2))};
    Map<String, Integer> want = new HashMap<>();
    Map<String, Integer> odd = new HashMap<>();
    for (int r = 0; r < size; r++) {
      want.merge("sum", r, Integer::sum);
      want.put("r" + r, 10 * r + 1);
      if (r > 0) {
        odd.merge("odd", r % 2, Integer::sum);
      }
    }
    Object[] got = new Object[2];
    c.Allreduce(mine, 0, got, 0, 2, MPI.OBJECT, merge);
    same(want, got[0], "Allreduce of maps");
    same(size > 1 ? odd : null, got[1], "Allreduce of maps: a null map is no map");
    Check.isTrue(got[0] != m, "the result is not the sender's own map");
    same(original, m, "the sender's map is left as it was");
    for (int root = 0; root < size; root++) {
      Map<?, ?>[] at = rank == root ? new Map<?, ?>[3] : null;  // a receive buffer of a class of objects
      c.Reduce(mine, 0, at, 1, 2, MPI.OBJECT, merge, root);
      if (rank == root) {
        same(want, at[1], "Reduce of maps at " + root);
        Check.isTrue(at[0] == null, "Reduce of maps: nothing before the offset");
      }
    }
    same(original, m, "the sender's map is left as it was by Reduce");
    merge.Free();
  }

  /** Sums of BigIntegers beyond a long, at every root and on every process, against the sum by formula. */
  private static void bigSums() {
    Op sum = new Op((in, inoff, inout, inoutoff, count, type) -> {
      Object[] a = (Object[]) in, b = (Object[]) inout;
      for (int i = 0; i < count; i++) {
        b[inoutoff + i] = ((BigInteger) a[inoff + i]).add((BigInteger) b[inoutoff + i]);
      }
    }, true);
    int n = 4;
    BigInteger[] mine = new BigInteger[n];
    for (int j = 0; j < n; j++) {
      mine[j] = BigInteger.ONE.shiftLeft(100 + j).multiply(BigInteger.valueOf(rank + 1)).add(BigInteger.valueOf(j));
    }
    // Sum over r of (r + 1) 2^(100 + j) + j = 2^(100 + j) size (size + 1) / 2 + size j.
    BigInteger[] want = new BigInteger[n];
    for (int j = 0; j < n; j++) {
      want[j] = BigInteger.ONE.shiftLeft(100 + j).multiply(BigInteger.valueOf(size * (size + 1) / 2))
          .add(BigInteger.valueOf((long) size * j));
    }
    for (int root = 0; root < size; root++) {
      BigInteger[] got = rank == root ? new BigInteger[n + 1] : null;
      c.Reduce(mine, 0, got, 1, n, MPI.OBJECT, sum, root);
      if (rank == root) {
        same(want, java.util.Arrays.copyOfRange(got, 1, n + 1), "Reduce of BigIntegers at " + root);
      }
    }
    Object[] got = new Object[n];
    c.Allreduce(mine, 0, got, 0, n, MPI.OBJECT, sum);
    same(want, java.util.Arrays.copyOf(got, n, BigInteger[].class), "Allreduce of BigIntegers");
    // The result does not fit a receive buffer of Strings: this process's store fails alone, nothing stored.
    String[] strings = {"kept", "kept", "kept", "kept"};
    fails(() -> c.Allreduce(mine, 0, strings, 0, n, MPI.OBJECT, sum), "a result the receive buffer cannot hold",
          "cannot hold", "nothing was stored");
    Check.eq("kept", strings[0], "nothing stored");
    sum.Free();
  }

  /**
   * Items of Contiguous(2, OBJECT): the function gets count items of two
   * objects each, a name and a number; names are concatenated, numbers
   * summed.
   */
  private static void pairs() {
    Datatype pair = Datatype.Contiguous(2, MPI.OBJECT);
    int[] seen = {-1};
    Op op = new Op((in, inoff, inout, inoutoff, count, type) -> {
      Check.isTrue(type == pair, "the function gets the call's datatype");
      seen[0] = count;
      Object[] a = (Object[]) in, b = (Object[]) inout;
      for (int i = 0; i < count; i++) {
        int x = inoff + 2 * i, y = inoutoff + 2 * i;
        b[y] = (String) a[x] + b[y];
        b[y + 1] = (Integer) a[x + 1] + (Integer) b[y + 1];
      }
    }, false);
    int items = 3;
    Object[] mine = marked(1 + 2 * items);
    for (int i = 0; i < items; i++) {
      mine[1 + 2 * i] = "p" + rank + "i" + i;
      mine[2 + 2 * i] = rank * 100 + i;
    }
    Object[] got = marked(2 * items + 2);
    c.Allreduce(mine, 1, got, 2, items, pair, op);
    Object[] want = marked(2 * items + 2);
    for (int i = 0; i < items; i++) {
      StringBuilder names = new StringBuilder();
      int total = 0;
      for (int r = 0; r < size; r++) {
        names.append("p").append(r).append("i").append(i);
        total += r * 100 + i;
      }
      want[2 + 2 * i] = names.toString();
      want[3 + 2 * i] = total;
    }
    same(want, got, "Allreduce of pairs");
    if (size > 1 && rank == 0) {  // rank 0 combines
      Check.eq(items, seen[0], "the function counts items of the pair, not objects");
    }
    got = marked(2 * items);
    c.Scan(mine, 1, got, 0, items, pair, op);
    for (int i = 0; i < items; i++) {
      StringBuilder names = new StringBuilder();
      int total = 0;
      for (int r = 0; r <= rank; r++) {
        names.append("p").append(r).append("i").append(i);
        total += r * 100 + i;
      }
      Check.eq(names.toString(), got[2 * i], "Scan of pairs: the name of item " + i);
      Check.eq(total, got[2 * i + 1], "Scan of pairs: the number of item " + i);
    }
    op.Free();
    pair.Free();
  }

  /**
   * Items of Vector(2, 1, 3, OBJECT): elements 0 and 3 of each item, extent
   * 4. The function gets them laid out as the datatype lays them out, the
   * holes null in its copies; the holes of the receive buffer stay as they
   * were.
   */
  private static void vectors() {
    Datatype spread = Datatype.Vector(2, 1, 3, MPI.OBJECT);
    boolean[] holesNull = {true};
    Op op = new Op((in, inoff, inout, inoutoff, count, type) -> {
      Object[] a = (Object[]) in, b = (Object[]) inout;
      for (int i = 0; i < count; i++) {
        for (int e : new int[] {0, 3}) {
          b[inoutoff + 4 * i + e] = (String) a[inoff + 4 * i + e] + b[inoutoff + 4 * i + e];
        }
        holesNull[0] &= a[inoff + 4 * i + 1] == null && b[inoutoff + 4 * i + 2] == null;
      }
    }, false);
    Object[] mine = marked(9);
    mine[1] = "a" + rank;
    mine[4] = "b" + rank;
    mine[5] = "c" + rank;
    mine[8] = "d" + rank;
    int root = size / 2;
    Object[] got = rank == root ? marked(10) : null;
    c.Reduce(mine, 1, got, 2, 2, spread, op, root);
    if (rank == root) {
      Object[] want = marked(10);
      String[] names = {"a", "b", "c", "d"};
      int[] at = {2, 5, 6, 9};
      for (int k = 0; k < 4; k++) {
        StringBuilder s = new StringBuilder();
        for (int r = 0; r < size; r++) {
          s.append(names[k]).append(r);
        }
        want[at[k]] = s.toString();
      }
      same(want, got, "Reduce of vectors: the holes are left as they were");
      Check.isTrue(holesNull[0], "the function's copies have null holes");
    }
    op.Free();
    spread.Free();
    // Indexed({1, 1}, {3, 1}, OBJECT): elements 3 and 1 of each item, in that order, after a leading hole
    // (MPI's extent: from lb 1 to ub 4, 3): its objects travel in another order than they lie.
    Datatype around = Datatype.Indexed(new int[] {1, 1}, new int[] {3, 1}, MPI.OBJECT);
    int[] offsets = {-1, -1};
    Op swap = new Op((in, inoff, inout, inoutoff, count, type) -> {
      offsets[0] = inoff;
      offsets[1] = inoutoff;
      Object[] a = (Object[]) in, b = (Object[]) inout;
      for (int i = 0; i < count; i++) {
        int at = inoutoff + 3 * i, from = inoff + 3 * i;
        b[at + 3] = (String) a[from + 3] + b[at + 3];
        b[at + 1] = (String) b[at + 1] + a[from + 1];  // reversed: the higher ranks first
      }
    }, false);
    Check.eq(3, around.Extent(), "the extent of the Indexed datatype");
    Object[] items = marked(8);
    items[4] = "x" + rank;  // item 0 at 1: elements 4 and 2
    items[2] = "y" + rank;
    items[7] = "z" + rank;  // item 1 at 4: elements 7 and 5
    items[5] = "w" + rank;
    Object[] sums = marked(9);
    c.Allreduce(items, 1, sums, 2, 2, around, swap);
    StringBuilder x = new StringBuilder(), y = new StringBuilder(), z = new StringBuilder(),
        v = new StringBuilder();
    for (int r = 0; r < size; r++) {
      x.append("x").append(r);
      y.insert(0, "y" + r);
      z.append("z").append(r);
      v.insert(0, "w" + r);
    }
    Object[] want = marked(9);
    want[5] = x.toString();  // item 0 at 2: elements 5 and 3
    want[3] = y.toString();
    want[8] = z.toString();  // item 1 at 5: elements 8 and 6
    want[6] = v.toString();
    same(want, sums, "Allreduce of an Indexed datatype in another order");
    if (rank == 0 && size > 1) {
      Check.eq(0, offsets[0], "the copies start item 0 at element 0 (invec)");
      Check.eq(0, offsets[1], "the copies start item 0 at element 0 (inoutvec)");
    }
    swap.Free();
    around.Free();
  }

  /** Reduce_local: the function runs on the caller's own arrays, at their offsets. */
  private static void local(Op concat) {
    Object[] in = {"x", "a", null, "c"};
    String[] inout = {"y", "1", "2", null, "z"};
    concat.Reduce_local(in, 1, inout, 1, 3, MPI.OBJECT);
    same(new String[] {"y", "a1", "2", "c", "z"}, inout, "Reduce_local");
    same(new Object[] {"x", "a", null, "c"}, in, "Reduce_local leaves inbuf as it was");
    Datatype pair = Datatype.Contiguous(2, MPI.OBJECT);
    Object[] left = {"l0", "l1", "l2", "l3"}, right = {"r0", "r1", "r2", "r3"};
    concat.Reduce_local(left, 0, right, 0, 2, pair);
    Check.eq(2, lastCount, "Reduce_local hands count items of the pair");
    Check.isTrue(lastType == pair, "Reduce_local hands the call's datatype");
    lastCount = -1;
    concat.Reduce_local(left, 0, right, 0, 0, pair);
    Check.eq(-1, lastCount, "no items: the function is not called");
    pair.Free();
    Op boom = new Op((a, ao, b, bo, count, type) -> {
      throw new IllegalStateException("local boom");
    }, true);
    Check.throwsExactly(IllegalStateException.class, "local boom",
        () -> boom.Reduce_local(in, 0, inout, 0, 1, MPI.OBJECT), "Reduce_local: the function's own exception");
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null,
        () -> concat.Reduce_local(in, 2, inout, 0, 3, MPI.OBJECT), "Reduce_local: items beyond inbuf");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> concat.Reduce_local(new int[3], 0, inout, 0, 1, MPI.OBJECT), "Reduce_local: an int[] of objects");
    boom.Free();
  }

  /** Whether the root runs the function in call on this many processes (Exscan combines one prefix fewer). */
  private static boolean combines(String call) {
    return call.equals("Exscan") ? size > 2 : size > 1;
  }

  /** The reductions of calls, each of N items of words, with op, their root for Reduce: size - 1. */
  private static Runnable call(String name, Op op, Object[] mine, Object[] got) {
    int[] counts = new int[size];
    java.util.Arrays.fill(counts, 1);
    switch (name) {
      case "Reduce": return () -> c.Reduce(mine, 0, got, 0, N, MPI.OBJECT, op, size - 1);
      case "Allreduce": return () -> c.Allreduce(mine, 0, got, 0, N, MPI.OBJECT, op);
      case "Scan": return () -> c.Scan(mine, 0, got, 0, N, MPI.OBJECT, op);
      case "Exscan": return () -> c.Exscan(mine, 0, got, 0, N, MPI.OBJECT, op);
      case "Reduce_scatter": return () -> c.Reduce_scatter(mine, 0, got, 0, counts, MPI.OBJECT, op);
      default: return () -> c.Reduce_scatter_block(mine, 0, got, 0, 1, MPI.OBJECT, op);
    }
  }

  private static final String[] CALLS = {"Reduce", "Allreduce", "Scan", "Exscan", "Reduce_scatter",
                                         "Reduce_scatter_block"};

  /** The rank that combines in call. */
  private static int combiner(String call) {
    return call.equals("Reduce") ? size - 1 : 0;
  }

  /**
   * The failures of a combination: the process that combines throws its
   * own exception, every other ObjectMessageException naming it and
   * quoting the exception; nothing is stored; the next call works.
   */
  private static void failures(Op concat) {
    Op boom = new Op((in, inoff, inout, inoutoff, count, type) -> {
      throw new IllegalStateException("boom on rank " + rank);
    }, false);
    Op deep = new Op((in, inoff, inout, inoutoff, count, type) -> {
      throw new AssertionError("deep trouble");
    }, true);
    Op opaque = new Op((in, inoff, inout, inoutoff, count, type) -> {
      ((Object[]) inout)[inoutoff] = new ObjectTestHelp.Opaque(1);
    }, true);
    Object[] mine = words(rank, size * N, 0, size * N);
    for (String call : CALLS) {
      int at = combiner(call);
      Object[] got = marked(N);
      String what = call + " whose function throws";
      if (!combines(call)) {
        call(call, boom, mine, got).run();  // nothing to combine: the function is not called
      } else if (rank == at) {
        Check.throwsExactly(IllegalStateException.class, "boom on rank " + at, call(call, boom, mine, got), what);
      } else {
        fails(call(call, boom, mine, got), what, "Intracomm." + call, "failed on rank " + at,
              "java.lang.IllegalStateException: boom on rank " + at, "nothing was stored");
      }
      if (combines(call)) {
        same(marked(N), got, what + ": nothing stored");
      }
      afterwards(concat, what);
      // A result that does not serialize: the combining process's own ObjectMessageException, for all.
      what = call + " whose result does not serialize";
      if (!combines(call) || call.equals("Reduce")) {
        call(call, opaque, mine, got).run();  // Reduce sends no result; without a combination, nothing is made
      } else if (rank == at) {
        fails(call(call, opaque, mine, got), what, "is not serializable");
      } else {
        fails(call(call, opaque, mine, got), what, "failed on rank " + at, "is not serializable");
      }
      afterwards(concat, what);
    }
    // An Error of the function: the combining process gets it as it is.
    Object[] got = marked(N);
    if (size == 1) {
      c.Allreduce(mine, 0, got, 0, N, MPI.OBJECT, deep);
    } else if (rank == 0) {
      Check.throwsExactly(AssertionError.class, "deep trouble", call("Allreduce", deep, mine, got), "an Error");
    } else {
      fails(call("Allreduce", deep, mine, got), "an Error at rank 0", "java.lang.AssertionError: deep trouble");
    }
    afterwards(concat, "an Error");
    // Counts that disagree: the last rank gives one item more; every process throws.
    if (size > 1) {
      Object[] more = words(rank, N + 1, 0, N + 1);
      int count = rank == size - 1 ? N + 1 : N;
      Runnable disagree = () -> c.Allreduce(more, 0, marked(N + 1), 0, count, MPI.OBJECT, concat);
      if (rank == 0) {
        fails(disagree, "counts that disagree", "rank " + (size - 1) + " gave " + (N + 1) + " objects",
              "every process gives the same items");
      } else {
        fails(disagree, "counts that disagree, off the root", "failed on rank 0", "gave " + (N + 1) + " objects");
      }
      afterwards(concat, "counts that disagree");
    }
    // A process that cannot serialize its objects: nothing is combined, every process throws.
    int bad = size - 1;
    Object[] items = {rank == bad ? new ObjectTestHelp.Opaque(rank) : "fine"};
    for (String call : new String[] {"Reduce", "Scan"}) {
      Runnable body = call.equals("Reduce") ? () -> c.Reduce(items, 0, new Object[1], 0, 1, MPI.OBJECT, boom, 0)
          : () -> c.Scan(items, 0, new Object[1], 0, 1, MPI.OBJECT, boom);
      if (rank == bad) {
        fails(body, call + " where this process cannot serialize", "is not serializable");
      } else {
        fails(body, call + " where rank " + bad + " cannot serialize", "rank " + bad,
              "could not serialize its objects");
      }
      afterwards(concat, call + " of an unserializable object");
    }
    boom.Free();
    deep.Free();
    opaque.Free();
  }

  /** The communicator works on: an Allreduce of the concatenation. */
  private static void afterwards(Op concat, String what) {
    Object[] mine = words(rank, N, 0, N);
    Object[] got = marked(N);
    c.Allreduce(mine, 0, got, 0, N, MPI.OBJECT, concat);
    same(expected(N, 0, 0, N, 0, size), got, "an Allreduce after " + what);
  }

  /** What is refused before any communication. */
  private static void refusals(Op concat) {
    Object[] a = {"x"}, b = new Object[1];
    int[] ones = new int[size];
    java.util.Arrays.fill(ones, 1);
    Runnable[] predefined = {
      () -> c.Reduce(a, 0, b, 0, 1, MPI.OBJECT, MPI.SUM, 0),
      () -> c.Allreduce(a, 0, b, 0, 1, MPI.OBJECT, MPI.MAX),
      () -> c.Scan(a, 0, b, 0, 1, MPI.OBJECT, MPI.PROD),
      () -> c.Exscan(a, 0, b, 0, 1, MPI.OBJECT, MPI.LAND),
      () -> c.Reduce_scatter(a, 0, b, 0, ones, MPI.OBJECT, MPI.MIN),
      () -> c.Reduce_scatter_block(a, 0, b, 0, 1, MPI.OBJECT, MPI.BOR),
      () -> MPI.SUM.Reduce_local(a, 0, b, 0, 1, MPI.OBJECT),
      () -> c.Iallreduce(a, 0, b, 0, 1, MPI.OBJECT, MPI.SUM),
    };
    for (int i = 0; i < predefined.length; i++) {
      Throwable t = Check.throwsExactly(IllegalArgumentException.class, null, predefined[i], "predefined " + i);
      Check.isTrue(t.getMessage().contains("is predefined: it combines numbers"), t.getMessage());
    }
    Object[] many = new Object[size];
    Runnable[] later = {
      () -> c.Ireduce(a, 0, b, 0, 1, MPI.OBJECT, concat, 0),
      () -> c.Iallreduce(a, 0, b, 0, 1, MPI.OBJECT, concat),
      () -> c.Iscan(a, 0, b, 0, 1, MPI.OBJECT, concat),
      () -> c.Iexscan(a, 0, b, 0, 1, MPI.OBJECT, concat),
      () -> c.Ireduce_scatter(many, 0, b, 0, ones, MPI.OBJECT, concat),
      () -> c.Ireduce_scatter_block(many, 0, b, 0, 1, Datatype.Contiguous(1, MPI.OBJECT), concat),
    };
    int records = ObjectTestHelp.recordsAlive();
    for (int i = 0; i < later.length; i++) {
      Throwable t = Check.throwsExactly(IllegalArgumentException.class, null, later[i], "non-blocking " + i);
      Check.isTrue(t.getMessage().contains("MPI.OBJECT") && t.getMessage().contains("no non-blocking form"),
                   t.getMessage());
    }
    Check.eq(records, ObjectTestHelp.recordsAlive(), "no record left by the refusals");
    if (size > 1) {
      // An intercommunicator between the two halves: its reductions take no objects.
      Intracomm half = c.Split(rank % 2, rank);
      Intercomm inter = half.Intercomm_create(0, c, rank % 2 == 0 ? 1 : 0, 5);
      Throwable t = Check.throwsExactly(IllegalArgumentException.class, null,
          () -> inter.Allreduce(a, 0, b, 0, 1, MPI.OBJECT, concat), "Intercomm.Allreduce of objects");
      Check.isTrue(t.getMessage().contains("MPI.OBJECT"), t.getMessage());
      inter.Free();
      half.Free();
    }
    afterwards(concat, "the refusals");
  }
}
