package mpi;

import testkit.Check;

/**
 * One table of bad arguments swept over the communicator methods: each throws
 * the usual Java exception before any native runs (so no rank enters MPI and
 * the job goes on), and a collective afterwards still works.
 */
public class ArgChecksTest {
  static final Class<? extends Throwable> NPE = NullPointerException.class;
  static final Class<? extends Throwable> IAE = IllegalArgumentException.class;
  static final Class<? extends Throwable> AIOOBE = ArrayIndexOutOfBoundsException.class;
  static final Class<? extends Throwable> ISE = IllegalStateException.class;

  static final class Case {
    final String what;
    final Class<? extends Throwable> thrown;
    final Runnable call;

    Case(String what, Class<? extends Throwable> thrown, Runnable call) {
      this.what = what;
      this.thrown = thrown;
      this.call = call;
    }
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int n = w.Size();
    Cartcomm grid = w.Create_cart(new int[] {n}, new boolean[] {false}, false);
    int[] ringIndex = new int[n], ringEdges = new int[n];
    for (int i = 0; i < n; i++) {
      ringIndex[i] = i + 1;
      ringEdges[i] = (i + 1) % n;
    }
    Graphcomm ring = w.Create_graph(ringIndex, ringEdges, false);
    int me = w.Rank();
    Datatype boolPair = Datatype.Contiguous(2, MPI.BOOLEAN);
    // The front asks a communicator's size and this process's rank once, at first use.
    w.size();
    w.rank();
    int[] four = new int[4], big = new int[4 * n + 8];
    int[] ones = new int[n], zeros = new int[n], shortArr = new int[n - 1];
    java.util.Arrays.fill(ones, 1);
    Datatype pair = Datatype.Contiguous(2, MPI.INT);
    Datatype strided = Datatype.Vector(2, 1, 3, MPI.INT);  // spans 4 ints
    Datatype backwards = Datatype.Vector(2, 1, -2, MPI.INT);  // reaches 2 ints below the offset
    Datatype gone = Datatype.Vector(2, 1, 3, MPI.INT);
    gone.Free();

    Case[] cases = {
      // Topology arrays.
      new Case("Create_cart periods shorter than dims", IAE,
               () -> w.Create_cart(new int[] {1, n}, new boolean[] {false}, false)),
      new Case("Create_cart null dims", NPE, () -> w.Create_cart(null, new boolean[1], false)),
      new Case("Create_cart null periods", NPE, () -> w.Create_cart(new int[] {n}, null, false)),
      new Case("Create_graph edges shorter than the last index", IAE,
               () -> w.Create_graph(new int[] {1, 3}, new int[] {1, 0}, false)),
      new Case("Create_graph null index", NPE, () -> w.Create_graph(null, new int[0], false)),
      new Case("Create_graph null edges", NPE, () -> w.Create_graph(new int[] {0}, null, false)),
      new Case("Creat null group", NPE, () -> w.Creat(null)),
      new Case("Cart_map periods shorter than dims", IAE,
               () -> grid.Cart_map(new int[] {1, 1}, new boolean[] {true})),
      new Case("Cart_map null dims", NPE, () -> grid.Cart_map(null, new boolean[0])),
      new Case("Cart_rank coords shorter than the grid", IAE, () -> grid.Cart_rank(new int[0])),
      new Case("Cart_rank null coords", NPE, () -> grid.Cart_rank(null)),
      new Case("Sub flags shorter than the grid", IAE, () -> grid.Sub(new boolean[0])),
      new Case("Sub null flags", NPE, () -> grid.Sub(null)),
      new Case("Create_dims null dims", NPE, () -> Cartcomm.Create_dims(4, null)),
      new Case("Graph_map edges shorter than the last index", IAE,
               () -> ring.Graph_map(new int[] {2}, new int[] {0})),
      new Case("Graph_map null edges", NPE, () -> ring.Graph_map(new int[] {0}, null)),

      // Buffers: null, wrong element type, offsets outside, too short for count items.
      new Case("Bcast null buffer", NPE, () -> w.Bcast(null, 0, 1, MPI.INT, 0)),
      new Case("Bcast null datatype", NPE, () -> w.Bcast(four, 0, 1, null, 0)),
      new Case("Bcast long[] as INT", IAE, () -> w.Bcast(new long[4], 0, 1, MPI.INT, 0)),
      new Case("Bcast int[] as INT2 is fine, int[] as DOUBLE is not", IAE,
               () -> w.Bcast(four, 0, 1, MPI.DOUBLE, 0)),
      new Case("Bcast a String", IAE, () -> w.Bcast("abc", 0, 1, MPI.CHAR, 0)),
      new Case("Bcast negative offset", AIOOBE, () -> w.Bcast(four, -1, 1, MPI.INT, 0)),
      new Case("Bcast offset past the end", AIOOBE, () -> w.Bcast(four, 5, 0, MPI.INT, 0)),
      new Case("Bcast count past the end", AIOOBE, () -> w.Bcast(four, 1, 4, MPI.INT, 0)),
      new Case("Bcast negative count", IAE, () -> w.Bcast(four, 0, -1, MPI.INT, 0)),
      new Case("Bcast INT2 items past the end", AIOOBE, () -> w.Bcast(four, 1, 2, MPI.INT2, 0)),
      new Case("Bcast contiguous items past the end", AIOOBE, () -> w.Bcast(four, 0, 3, pair, 0)),
      new Case("Bcast vector items past the end", AIOOBE, () -> w.Bcast(four, 1, 1, strided, 0)),
      new Case("Bcast vector reaching below the array", AIOOBE, () -> w.Bcast(four, 1, 1, backwards, 0)),
      // The other collectives get their buffers from the offset on: nothing below it.
      new Case("Allgather vector reaching below the send offset", AIOOBE,
               () -> w.Allgather(four, 3, 1, backwards, big, 0, 4, MPI.INT)),
      new Case("Scatter vector reaching below the receive offset", AIOOBE,
               () -> w.Scatter(big, 0, 1, MPI.INT, four, 3, 1, backwards, 0)),
      // A freed datatype, and datatypes that cannot be made.
      new Case("Bcast with a freed datatype", ISE, () -> w.Bcast(big, 0, 1, gone, 0)),
      new Case("Gather with a freed receive datatype", ISE,
               () -> w.Gather(four, 0, 1, MPI.INT, big, 0, 1, gone, 0)),
      new Case("Contiguous of a freed datatype", ISE, () -> Datatype.Contiguous(2, gone)),
      new Case("Contiguous negative count", IAE, () -> Datatype.Contiguous(-1, MPI.INT)),
      new Case("Vector negative blocklength", IAE, () -> Datatype.Vector(2, -1, 3, MPI.INT)),
      new Case("Bcast root outside", IAE, () -> w.Bcast(four, 0, 1, MPI.INT, n)),
      new Case("Bcast negative root", IAE, () -> w.Bcast(four, 0, 1, MPI.INT, -1)),
      new Case("Allreduce receive too short", AIOOBE,
               () -> w.Allreduce(four, 0, new int[2], 0, 3, MPI.INT, MPI.SUM)),
      new Case("Allgather receive too short for the group", AIOOBE,
               () -> w.Allgather(four, 0, 2, MPI.INT, new int[2 * n - 1], 0, 2, MPI.INT)),
      new Case("Alltoall send too short for the group", AIOOBE,
               () -> w.Alltoall(new int[n - 1], 0, 1, MPI.INT, big, 0, 1, MPI.INT)),
      new Case("Gather null receive datatype", NPE,
               () -> w.Gather(four, 0, 1, MPI.INT, big, 0, 1, null, 0)),
      new Case("Gather receive too short at the root", AIOOBE,
               () -> w.Gather(four, 0, 1, MPI.INT, new int[n], 1, 1, MPI.INT, me)),
      new Case("Scatter null send datatype", NPE,
               () -> w.Scatter(big, 0, 1, null, four, 0, 1, MPI.INT, 0)),

      // Count and displacement arrays shorter than the group, blocks outside.
      new Case("Gatherv counts shorter than the group at the root", IAE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, big, 0, shortArr, zeros, MPI.INT, me)),
      new Case("Gatherv displacements shorter than the group at the root", IAE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, big, 0, ones, shortArr, MPI.INT, me)),
      new Case("Gatherv block outside the receive buffer", AIOOBE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, new int[2], 0, ones, withLast(zeros, 2), MPI.INT, me)),
      new Case("Gatherv negative displacement", AIOOBE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, big, 0, ones, withLast(zeros, -1), MPI.INT, me)),
      new Case("Gatherv block below the receive offset", AIOOBE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, big, 2, ones, withLast(zeros, -1), MPI.INT, me)),
      new Case("Alltoallv send block below the send offset", AIOOBE,
               () -> w.Alltoallv(big, 1, ones, withLast(zeros, -1), MPI.INT, big, 0, ones, zeros, MPI.INT)),
      new Case("Gatherv negative count", IAE,
               () -> w.Gatherv(four, 0, 1, MPI.INT, big, 0, withLast(ones, -1), zeros, MPI.INT, me)),
      new Case("Scatterv counts shorter than the group at the root", IAE,
               () -> w.Scatterv(big, 0, shortArr, zeros, MPI.INT, four, 0, 1, MPI.INT, me)),
      new Case("Allgatherv null counts", NPE,
               () -> w.Allgatherv(four, 0, 1, MPI.INT, big, 0, null, zeros, MPI.INT)),
      new Case("Allgatherv displacements shorter than the group", IAE,
               () -> w.Allgatherv(four, 0, 1, MPI.INT, big, 0, ones, shortArr, MPI.INT)),
      new Case("Alltoallv receive displacements shorter than the group", IAE,
               () -> w.Alltoallv(big, 0, ones, zeros, MPI.INT, big, 0, ones, shortArr, MPI.INT)),
      new Case("Alltoallv send block outside", AIOOBE,
               () -> w.Alltoallv(four, 0, ones, withLast(zeros, 4), MPI.INT, big, 0, ones, zeros, MPI.INT)),
      new Case("Reduce_scatter counts shorter than the group", IAE,
               () -> w.Reduce_scatter(big, 0, big, 0, shortArr, MPI.INT, MPI.SUM)),
      new Case("Reduce_scatter send shorter than the counts' sum", AIOOBE,
               () -> w.Reduce_scatter(new int[n - 1], 0, big, 0, ones, MPI.INT, MPI.SUM)),

      // Operations the datatype does not support, and missing ones.
      new Case("SUM on boolean", IAE,
               () -> w.Allreduce(new boolean[1], 0, new boolean[1], 0, 1, MPI.BOOLEAN, MPI.SUM)),
      new Case("BAND on double", IAE,
               () -> w.Reduce(new double[1], 0, new double[1], 0, 1, MPI.DOUBLE, MPI.BAND, 0)),
      new Case("MAXLOC on INT", IAE, () -> w.Scan(four, 0, big, 0, 1, MPI.INT, MPI.MAXLOC)),
      new Case("SUM on INT2", IAE, () -> w.Allreduce(four, 0, big, 0, 1, MPI.INT2, MPI.SUM)),
      new Case("MAX on PACKED", IAE,
               () -> w.Allreduce(new byte[1], 0, new byte[1], 0, 1, MPI.PACKED, MPI.MAX)),
      new Case("operation not predefined", IAE,
               () -> w.Allreduce(four, 0, big, 0, 1, MPI.INT, new Op(Op.NULL))),
      new Case("null operation", NPE, () -> w.Allreduce(four, 0, big, 0, 1, MPI.INT, null)),
      // A predefined operation takes a derived datatype without holes (pair), not one with holes.
      new Case("SUM on a derived datatype with holes", IAE, () -> w.Allreduce(big, 0, big, 8, 1, strided, MPI.SUM)),
      new Case("MAX on a derived datatype with holes, scan", IAE, () -> w.Scan(big, 0, big, 8, 1, strided, MPI.MAX)),
      new Case("SUM on a contiguous boolean type", IAE,
               () -> w.Allreduce(new boolean[2], 0, new boolean[2], 0, 1, boolPair, MPI.SUM)),
    };

    CommTestHelp.countFreeList();
    for (Case c : cases) {
      Check.throwsExactly(c.thrown, null, c.call, c.what);
    }
    Check.eq(0, CommTestHelp.freeListCalls, "no native ran for any bad argument");
    CommTestHelp.quietFreeList();

    // Offsets at the edges that are fine: count 0 at the array's end, the last items.
    w.Bcast(four, 4, 0, MPI.INT, 0);
    w.Bcast(four, 2, 1, MPI.INT2, 0);
    w.Bcast(four, 3, 1, backwards, 0);
    int[] sum = new int[1];
    w.Allreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(n, sum[0], "a collective after the refused calls");
    ring.Free();
    grid.Free();
    Check.done("argument checks");
    MPI.Finalize();
  }

  static int[] withLast(int[] a, int v) {
    int[] b = a.clone();
    b[b.length - 1] = v;
    return b;
  }
}
