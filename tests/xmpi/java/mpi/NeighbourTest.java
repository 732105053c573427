package mpi;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeSet;
import mpi.P2PTestHelp.Kind;
import testkit.Check;

/**
 * Distributed graphs and the neighbourhood collectives, against results
 * counted by hand: a 2-D grid (periodic in both dimensions at 9 ranks, 3 by
 * 3; periodic in one and open in the other at 6 ranks, 3 by 2, where the
 * blocks of a missing neighbour are not moved), a ring graph, an irregular
 * distributed graph given adjacent and given by its sources, weighted or
 * not; the queries of mpi4py's test_comm_topo and the cases of
 * test_cco_ngh_buf; each non-blocking form completed after a collection
 * against its blocking form.
 *
 * <p>Arguments: the grid's dimensions and whether each is periodic, as
 * "3x3 periodic periodic" or "3x2 periodic open".
 */
public class NeighbourTest {
  static int rank, size;
  static int round;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    rank = MPI.COMM_WORLD.Rank();
    size = MPI.COMM_WORLD.Size();
    String[] d = args[0].split("x");
    int[] dims = {Integer.parseInt(d[0]), Integer.parseInt(d[1])};
    boolean[] periods = {args[1].equals("periodic"), args[2].equals("periodic")};
    Check.eq(size, dims[0] * dims[1], "the job's size is the grid's");
    int before = P2PTestHelp.recordsAlive();
    grid(dims, periods);
    ring();
    irregular();
    givenBySources();
    weights();
    mpi4pyCases();
    mistakes();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("NeighbourTest " + String.join(" ", args));
  }

  /** What rank r sends in block b (to its b-th out-neighbour), item i. */
  static long sent(int r, int b, int i) {
    return 1000L * r + 10L * b + i;
  }

  /**
   * The neighbourhood collectives on topo, whose in-neighbours (ins; -1 for
   * a missing one, PROC_NULL) and out-neighbours are given with, for each
   * in-neighbour, the index of this process among that neighbour's
   * out-neighbours (slot); checked against the blocks those neighbours sent.
   */
  static void collectives(Topocomm topo, int[] ins, int[] slot, int outs, String what) {
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.LONG), P2PTestHelp.doubleArray()}) {
      String w = what + " on " + k;
      int in = ins.length;
      // Allgather: 2 items from each in-neighbour, after an offset of 1.
      Object send = k.make(3);
      for (int i = 0; i < 2; i++) k.set(send, 1 + i, sent(rank, 0, i));
      Object recv = k.marked(2 * in + 2);
      topo.Neighbor_allgather(send, 1, 2, k.type, recv, 1, 2, k.type);
      Object want = k.marked(2 * in + 2);
      for (int j = 0; j < in; j++) {
        for (int i = 0; i < 2 && ins[j] >= 0; i++) k.set(want, 1 + 2 * j + i, sent(ins[j], 0, i));
      }
      same(k, want, recv, 2 * in + 2, w + ": Neighbor_allgather");
      Object irecv = k.marked(2 * in + 2);
      complete(topo.Ineighbor_allgather(send, 1, 2, k.type, irecv, 1, 2, k.type));
      same(k, want, irecv, 2 * in + 2, w + ": Ineighbor_allgather");

      // Allgatherv: in-neighbour j's block at displacement 3 * (in - 1 - j), 2 items.
      int[] c = new int[in], disp = new int[in];
      for (int j = 0; j < in; j++) {
        c[j] = 2;
        disp[j] = 3 * (in - 1 - j);
      }
      Object vrecv = k.marked(3 * in + 1);
      topo.Neighbor_allgatherv(send, 1, 2, k.type, vrecv, 0, c, disp, k.type);
      Object vwant = k.marked(3 * in + 1);
      for (int j = 0; j < in; j++) {
        for (int i = 0; i < 2 && ins[j] >= 0; i++) k.set(vwant, disp[j] + i, sent(ins[j], 0, i));
      }
      same(k, vwant, vrecv, 3 * in + 1, w + ": Neighbor_allgatherv");
      Object ivrecv = k.marked(3 * in + 1);
      complete(topo.Ineighbor_allgatherv(send, 1, 2, k.type, ivrecv, 0, c, disp, k.type));
      same(k, vwant, ivrecv, 3 * in + 1, w + ": Ineighbor_allgatherv");

      // Alltoall: block b (2 items) to out-neighbour b.
      Object blocks = k.make(2 * outs);
      for (int b = 0; b < outs; b++) {
        for (int i = 0; i < 2; i++) k.set(blocks, 2 * b + i, sent(rank, b, i));
      }
      Object arecv = k.marked(2 * in + 1);
      topo.Neighbor_alltoall(blocks, 0, 2, k.type, arecv, 1, 2, k.type);
      Object awant = k.marked(2 * in + 1);
      for (int j = 0; j < in; j++) {
        for (int i = 0; i < 2 && ins[j] >= 0; i++) k.set(awant, 1 + 2 * j + i, sent(ins[j], slot[j], i));
      }
      same(k, awant, arecv, 2 * in + 1, w + ": Neighbor_alltoall");
      Object iarecv = k.marked(2 * in + 1);
      complete(topo.Ineighbor_alltoall(blocks, 0, 2, k.type, iarecv, 1, 2, k.type));
      same(k, awant, iarecv, 2 * in + 1, w + ": Ineighbor_alltoall");

      // Alltoallv: block b of 1 + b % 2 items to out-neighbour b, received at
      // displacement 2 * j from in-neighbour j (which sends 1 + slot % 2).
      int[] sc = new int[outs], sd = new int[outs], rc = new int[in], rd = new int[in];
      for (int b = 0; b < outs; b++) {
        sc[b] = 1 + b % 2;
        sd[b] = 2 * b;
      }
      for (int j = 0; j < in; j++) {
        rc[j] = 1 + slot[j] % 2;
        rd[j] = 2 * j;
      }
      Object vvrecv = k.marked(2 * in + 1);
      topo.Neighbor_alltoallv(blocks, 0, sc, sd, k.type, vvrecv, 0, rc, rd, k.type);
      Object vvwant = k.marked(2 * in + 1);
      for (int j = 0; j < in; j++) {
        for (int i = 0; i < rc[j] && ins[j] >= 0; i++) k.set(vvwant, rd[j] + i, sent(ins[j], slot[j], i));
      }
      same(k, vvwant, vvrecv, 2 * in + 1, w + ": Neighbor_alltoallv");
      Object ivvrecv = k.marked(2 * in + 1);
      complete(topo.Ineighbor_alltoallv(blocks, 0, sc, sd, k.type, ivvrecv, 0, rc, rd, k.type));
      same(k, vvwant, ivvrecv, 2 * in + 1, w + ": Ineighbor_alltoallv");
    }
  }

  static void same(Kind k, Object want, Object got, int n, String what) {
    for (int i = 0; i < n; i++) {
      if (k.get(want, i) != k.get(got, i)) {
        Check.fail(what + ": element " + i + " is " + k.get(got, i) + ", expected " + k.get(want, i));
      }
    }
    Check.isTrue(true, what);
  }

  /** Completes r by the next completion call in turn, after a collection. */
  static void complete(Request r) {
    P2PTestHelp.collect();
    switch (round++ % 4) {
      case 0: r.Wait(); break;
      case 1: while (r.Test() == null) Thread.yield(); break;
      case 2: Request.Waitall(new Request[] {r}); break;
      default: Request.Waitany(new Request[] {null, r});
    }
    Check.isTrue(r.Is_null(), "completed");
  }

  /**
   * The grid: for each dimension the neighbour below and the one above
   * (Shift by 1), PROC_NULL beyond an open edge. This process is the
   * neighbour above of the one below it (slot 2 d + 1) and the neighbour
   * below of the one above (slot 2 d).
   */
  static void grid(int[] dims, boolean[] periods) {
    Cartcomm g = MPI.COMM_WORLD.Create_cart(dims, periods, false);
    int[] ins = new int[4], slot = new int[4];
    for (int dim = 0; dim < 2; dim++) {
      ShiftParms s = g.Shift(dim, 1);
      ins[2 * dim] = s.rank_source == MPI.PROC_NULL ? -1 : s.rank_source;
      slot[2 * dim] = 2 * dim + 1;
      ins[2 * dim + 1] = s.rank_dest == MPI.PROC_NULL ? -1 : s.rank_dest;
      slot[2 * dim + 1] = 2 * dim;
    }
    String what = (periods[0] && periods[1] ? "periodic " : "partly open ") + dims[0] + "x" + dims[1] + " grid";
    collectives(g, ins, slot, 4, what);
    Cartcomm copy = g.Idup();
    copy.Idup_request().Wait();
    collectives(copy, ins, slot, 4, what + " (its Idup)");
    copy.Free();
    g.Free();
  }

  /**
   * A ring graph: the neighbours of node i are i - 1 and i + 1, as mpi4py
   * makes it. Left out below 3 ranks, where both neighbours are one process
   * and which of its blocks lands where is MPI's choice.
   */
  static void ring() {
    if (size < 3) {
      return;
    }
    int[] index = new int[size], edges = new int[2 * size];
    for (int i = 0; i < size; i++) {
      index[i] = 2 * (i + 1);
      edges[2 * i] = (i + size - 1) % size;
      edges[2 * i + 1] = (i + 1) % size;
    }
    Graphcomm g = MPI.COMM_WORLD.Create_graph(index, edges, false);
    int left = (rank + size - 1) % size, right = (rank + 1) % size;
    // This process is the right neighbour (slot 1) of its left one and the left (slot 0) of its right one.
    collectives(g, new int[] {left, right}, new int[] {1, 0}, 2, "ring graph");
    g.Free();
  }

  /** The irregular graph: node r's edges lead to r + 1, 2 r + 3 and, for r a multiple of 3, to r itself. */
  static int[] destinationsOf(int r) {
    TreeSet<Integer> d = new TreeSet<>();
    d.add((r + 1) % size);
    d.add((2 * r + 3) % size);
    if (r % 3 == 0) d.add(r);
    int[] a = new int[d.size()];
    int i = 0;
    for (int x : d) a[i++] = x;
    return a;
  }

  /** The sources of node r, in rank order, and where r is among each source's destinations. */
  static int[][] sourcesOf(int r) {
    List<int[]> s = new ArrayList<>();
    for (int q = 0; q < size; q++) {
      int[] d = destinationsOf(q);
      for (int i = 0; i < d.length; i++) {
        if (d[i] == r) s.add(new int[] {q, i});
      }
    }
    int[][] out = new int[2][s.size()];
    for (int j = 0; j < s.size(); j++) {
      out[0][j] = s.get(j)[0];
      out[1][j] = s.get(j)[1];
    }
    return out;
  }

  /** The irregular graph given adjacent, unweighted and weighted; the queries and the collectives. */
  static void irregular() {
    int[] dst = destinationsOf(rank);
    int[][] src = sourcesOf(rank);
    Distgraphcomm g = MPI.COMM_WORLD.Create_dist_graph_adjacent(src[0], null, dst, null, false);
    Check.eq(src[0].length, g.Indegree(), "irregular graph: in-degree");
    Check.eq(dst.length, g.Outdegree(), "irregular graph: out-degree");
    Check.isTrue(!g.Is_weighted(), "irregular graph: unweighted");
    DistGraphParms p = g.Get();
    Check.eq(src[0], p.sources, "irregular graph: sources");
    Check.eq(dst, p.destinations, "irregular graph: destinations");
    Check.isTrue(p.sourceweights == null && p.destweights == null, "irregular graph: no weights");
    collectives(g, src[0], src[1], dst.length, "irregular distributed graph");
    Distgraphcomm copy = g.Dup();
    Check.eq(src[0], copy.Get().sources, "Dup of a distributed graph: its sources");
    copy.Free();
    g.Free();
  }

  /**
   * The same graph given by its sources (MPI_Dist_graph_create): rank 0
   * gives the edges of the even ranks, every odd rank its own. MPI picks the
   * order of the neighbours; Get tells it, and the collectives follow it.
   */
  static void givenBySources() {
    List<Integer> sources = new ArrayList<>(), degrees = new ArrayList<>(), ends = new ArrayList<>();
    for (int r = 0; r < size; r++) {
      if ((rank == 0 && r % 2 == 0) || (rank % 2 == 1 && r == rank)) {
        int[] d = destinationsOf(r);
        sources.add(r);
        degrees.add(d.length);
        for (int x : d) ends.add(x);
      }
    }
    Distgraphcomm g = MPI.COMM_WORLD.Create_dist_graph(ints(sources), ints(degrees), ints(ends), null, false);
    DistGraphParms p = g.Get();
    int[] dst = p.destinations.clone(), src = p.sources.clone();
    Arrays.sort(dst);
    Arrays.sort(src);
    Check.eq(destinationsOf(rank), dst, "graph given by sources: the destinations");
    Check.eq(sourcesOf(rank)[0], src, "graph given by sources: the sources");
    // Where this process is among each source's destinations, in the order MPI gives them: each
    // source asks its own order of destinations, which this process learns from an Allgather.
    int maxOut = 3;
    int[] order = new int[maxOut + 1];
    order[0] = p.destinations.length;
    System.arraycopy(p.destinations, 0, order, 1, p.destinations.length);
    int[] all = new int[(maxOut + 1) * size];
    MPI.COMM_WORLD.Allgather(order, 0, maxOut + 1, MPI.INT, all, 0, maxOut + 1, MPI.INT);
    int[] slot = new int[p.sources.length];
    for (int j = 0; j < p.sources.length; j++) {
      int s = p.sources[j];
      for (int i = 0; i < all[(maxOut + 1) * s]; i++) {
        if (all[(maxOut + 1) * s + 1 + i] == rank) slot[j] = i;
      }
    }
    collectives(g, p.sources, slot, p.destinations.length, "distributed graph given by sources");
    g.Free();
  }

  static int[] ints(List<Integer> l) {
    int[] a = new int[l.size()];
    for (int i = 0; i < a.length; i++) a[i] = l.get(i);
    return a;
  }

  /** Weights come back as given; no edges with weights is a weighted graph (MPI's WEIGHTS_EMPTY). */
  static void weights() {
    int[] dst = destinationsOf(rank);
    int[][] src = sourcesOf(rank);
    int[] sw = new int[src[0].length], dw = new int[dst.length];
    for (int j = 0; j < sw.length; j++) sw[j] = 100 * src[0][j] + rank;  // the weight of edge s -> r: 100 s + r
    for (int i = 0; i < dw.length; i++) dw[i] = 100 * rank + dst[i];
    Distgraphcomm g = MPI.COMM_WORLD.Create_dist_graph_adjacent(src[0], sw, dst, dw, false);
    Check.isTrue(g.Is_weighted(), "weighted graph");
    DistGraphParms p = g.Get();
    Check.eq(sw, p.sourceweights, "weighted graph: source weights");
    Check.eq(dw, p.destweights, "weighted graph: destination weights");
    g.Free();
    Distgraphcomm none = MPI.COMM_WORLD.Create_dist_graph_adjacent(new int[0], new int[0], new int[0], new int[0],
                                                                   false);
    Check.eq(0, none.Indegree(), "a graph with no edges: in-degree");
    Check.isTrue(none.Is_weighted(), "a graph with no edges but weights: weighted");
    none.Free();
    int[] ws = {1, 2, 3};
    Distgraphcomm given = MPI.COMM_WORLD.Create_dist_graph(new int[] {rank}, new int[] {3},
        new int[] {(rank + size - 1) % size, rank, (rank + 1) % size}, ws, false);
    Check.eq(3, given.Outdegree(), "Create_dist_graph weighted: out-degree");
    Check.isTrue(given.Is_weighted(), "Create_dist_graph weighted");
    given.Free();
  }

  /**
   * mpi4py's test_cco_ngh_buf: on a periodic 1-D grid of the world, the
   * ring graph and the distributed graph of sources r - 2, r - 1 and
   * destinations r + 1, r + 2, every value received is the value v sent.
   */
  static void mpi4pyCases() {
    List<Topocomm> comms = new ArrayList<>();
    comms.add(MPI.COMM_WORLD.Create_cart(new int[] {size}, new boolean[] {true}, false));
    int[] index = new int[size], edges = new int[2 * size];
    for (int i = 0; i < size; i++) {
      index[i] = 2 * (i + 1);
      edges[2 * i] = (i + size - 1) % size;
      edges[2 * i + 1] = (i + 1) % size;
    }
    comms.add(MPI.COMM_WORLD.Create_graph(index, edges, false));
    comms.add(MPI.COMM_WORLD.Create_dist_graph_adjacent(
        new int[] {(rank + size - 2) % size, (rank + size - 1) % size}, null,
        new int[] {(rank + 1) % size, (rank + 2) % size}, null, false));
    for (Topocomm t : comms) {
      int in = t.indegree(), out = t.outdegree();
      for (int v = 0; v < 3; v++) {
        int[] sbuf = new int[3 * out];
        Arrays.fill(sbuf, v);
        int[] rbuf = new int[3 * in];
        Arrays.fill(rbuf, -1);
        t.Neighbor_allgather(sbuf, 0, 3, MPI.INT, rbuf, 0, 3, MPI.INT);
        allEqual(rbuf, v, "mpi4py Neighbor_allgather");
        Arrays.fill(rbuf, -1);
        t.Ineighbor_alltoall(sbuf, 0, 3, MPI.INT, rbuf, 0, 3, MPI.INT).Wait();
        allEqual(rbuf, v, "mpi4py Ineighbor_alltoall");
        int[] c = new int[Math.max(in, out)], d = new int[Math.max(in, out)];
        for (int i = 0; i < c.length; i++) {
          c[i] = 3;
          d[i] = 3 * i;
        }
        Arrays.fill(rbuf, -1);
        t.Neighbor_alltoallv(sbuf, 0, c, d, MPI.INT, rbuf, 0, c, d, MPI.INT);
        allEqual(rbuf, v, "mpi4py Neighbor_alltoallv");
        Arrays.fill(rbuf, -1);
        t.Ineighbor_allgatherv(sbuf, 0, 3, MPI.INT, rbuf, 0, c, d, MPI.INT).Wait();
        allEqual(rbuf, v, "mpi4py Ineighbor_allgatherv");
      }
      t.Free();
    }
  }

  static void allEqual(int[] a, int v, String what) {
    for (int x : a) {
      if (x != v) Check.fail(what + ": " + Arrays.toString(a) + ", expected all " + v);
    }
    Check.isTrue(true, what);
  }

  static void mistakes() {
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> MPI.COMM_WORLD.Create_dist_graph_adjacent(new int[] {size}, null, new int[0], null, false),
        "a source outside the communicator");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> MPI.COMM_WORLD.Create_dist_graph_adjacent(new int[] {0}, new int[] {1}, new int[0], null, false),
        "weights on one side only");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> MPI.COMM_WORLD.Create_dist_graph_adjacent(new int[] {0}, new int[] {-1}, new int[0], new int[0], false),
        "a negative weight");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> MPI.COMM_WORLD.Create_dist_graph(new int[] {0}, new int[] {2}, new int[] {0}, null, false),
        "destinations shorter than the degrees");
    Check.throwsExactly(NullPointerException.class, "sources",
        () -> MPI.COMM_WORLD.Create_dist_graph_adjacent(null, null, new int[0], null, false), "null sources");
    Cartcomm g = MPI.COMM_WORLD.Create_cart(new int[] {size}, new boolean[] {true}, false);
    int[] a = new int[4];
    Check.throwsExactly(IllegalArgumentException.class, "recvcount has 1 entries, this process has 2 in-neighbours",
        () -> g.Neighbor_allgatherv(a, 0, 1, MPI.INT, a, 0, new int[1], new int[2], MPI.INT),
        "per-neighbour counts too short");
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null,
        () -> g.Neighbor_alltoall(a, 0, 3, MPI.INT, new int[8], 0, 3, MPI.INT), "a send buffer too short");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> g.Neighbor_allgather(MPI.IN_PLACE, 0, 1, MPI.INT, a, 0, 1, MPI.INT), "MPI.IN_PLACE");
    g.Free();
  }
}
