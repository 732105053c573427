package mpi;

import testkit.Check;

/**
 * Every communicator method drains the free list before its native: those
 * whose natives are the older ones by exactly one clearFreeList up-call (the
 * natives'), the collectives (whose natives are the front's own) by
 * MPI.enter, with no up-call; once the front knows the communicator's size and this process's
 * rank (and a grid's dimensions), which it asks once per communicator. Runs
 * on 4 ranks.
 */
public class FreeListOnceTest {
  static void once(String what, Runnable call) {
    CommTestHelp.countFreeList();
    call.run();
    int calls = CommTestHelp.freeListCalls;
    CommTestHelp.quietFreeList();
    Check.eq(1, calls, what + ": clearFreeList calls");
  }

  /** A collective: the free list drained once before its native, and no clearFreeList up-call. */
  static void drainsOnce(String what, Runnable call) {
    int[] frees = {0};
    FreeList.release(FreeList.trackMemory(new Object(), () -> frees[0]++));
    CommTestHelp.countFreeList();
    call.run();
    int calls = CommTestHelp.freeListCalls;
    CommTestHelp.quietFreeList();
    Check.eq(0, calls, what + ": clearFreeList up-calls");
    Check.eq(1, frees[0], what + ": the free list drained");
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int n = w.Size(), r = w.Rank();
    w.size();
    w.rank();
    int[] a = new int[4 * n], b = new int[4 * n], ones = new int[n], displs = new int[n];
    for (int i = 0; i < n; i++) {
      ones[i] = 1;
      displs[i] = i;
    }
    Intracomm[] made = new Intracomm[1];
    once("Split", () -> made[0] = w.Split(0, r));
    Group all = w.Group();
    once("Creat", () -> w.Creat(all));
    once("Barrier", w::Barrier);
    drainsOnce("Bcast", () -> w.Bcast(a, 1, 2, MPI.INT, 0));
    drainsOnce("Gather", () -> w.Gather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT, 0));
    drainsOnce("Gatherv", () -> w.Gatherv(a, 0, 1, MPI.INT, b, 0, ones, displs, MPI.INT, 0));
    drainsOnce("Scatter", () -> w.Scatter(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT, 0));
    drainsOnce("Scatterv", () -> w.Scatterv(a, 0, ones, displs, MPI.INT, b, 0, 1, MPI.INT, 0));
    drainsOnce("Allgather", () -> w.Allgather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT));
    drainsOnce("Allgatherv", () -> w.Allgatherv(a, 0, 1, MPI.INT, b, 0, ones, displs, MPI.INT));
    drainsOnce("Alltoall", () -> w.Alltoall(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT));
    drainsOnce("Alltoallv", () -> w.Alltoallv(a, 0, ones, displs, MPI.INT, b, 0, ones, displs, MPI.INT));
    drainsOnce("Reduce", () -> w.Reduce(a, 0, b, 0, 2, MPI.INT, MPI.SUM, 0));
    drainsOnce("Allreduce", () -> w.Allreduce(a, 0, b, 0, 2, MPI.INT, MPI.SUM));
    drainsOnce("Reduce_scatter", () -> w.Reduce_scatter(a, 0, b, 0, ones, MPI.INT, MPI.SUM));
    drainsOnce("Scan", () -> w.Scan(a, 0, b, 0, 2, MPI.INT, MPI.SUM));

    Cartcomm[] grid = new Cartcomm[1];
    once("Create_cart", () -> grid[0] = w.Create_cart(new int[] {2, n / 2}, new boolean[] {true, false}, false));
    Cartcomm g = grid[0];
    // What the front asks once per communicator: its size, this rank, and a grid's dims and periods.
    g.size();
    g.rank();
    g.Cart_rank(new int[] {0, 0});
    once("Cartcomm.Get", g::Get);
    once("Shift", () -> g.Shift(1, 1));
    once("Coords", () -> g.Coords(0));
    once("Cart_map", () -> g.Cart_map(new int[] {2, 1}, new boolean[] {false, false}));
    once("Cart_rank", () -> g.Cart_rank(new int[] {0, 0}));
    once("Sub", () -> g.Sub(new boolean[] {false, true}));
    once("Create_dims", () -> Cartcomm.Create_dims(n, new int[2]));

    int[] index = new int[n], edges = new int[n];
    for (int i = 0; i < n; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % n;
    }
    Graphcomm[] graph = new Graphcomm[1];
    once("Create_graph", () -> graph[0] = w.Create_graph(index, edges, false));
    once("Graphcomm.Get", graph[0]::Get);
    once("Neighbours", () -> graph[0].Neighbours(r));
    once("Graph_map", () -> graph[0].Graph_map(index, edges));

    boolean low = r < n / 2;
    Intracomm local = w.Split(low ? 0 : 1, r);
    int localRank = local.Rank();
    local.size();
    local.rank();
    Intercomm[] inter = new Intercomm[1];
    once("Intercomm_create", () -> inter[0] = local.Intercomm_create(0, w, low ? n / 2 : 0, 3));
    once("Remote_size", inter[0]::Remote_size);
    once("Remote_group", inter[0]::Remote_group);
    once("Merge", () -> inter[0].Merge(low));
    Check.isTrue(localRank >= 0, "local rank");

    Check.done("clearFreeList once per method");
    MPI.Finalize();
  }
}
