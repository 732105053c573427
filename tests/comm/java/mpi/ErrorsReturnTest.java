package mpi;

import testkit.Check;

/**
 * With MPI_ERRORS_RETURN on the world and self communicators, natives whose
 * MPI call fails return without using the call's outputs: Get, Coords,
 * Neighbours and Translate_ranks give null; Map, Rank, Remote_size and the
 * size, rank and comparison queries of communicators and groups give
 * MPI.UNDEFINED; the natives that make a communicator or group give the
 * null handle (null from the front); the rooted collectives and reduce on a
 * communicator whose rank MPI cannot tell do not take the root's side (null
 * there is not touched). Runs on 4 ranks.
 */
public class ErrorsReturnTest {
  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    CommTestHelp.setErrorsReturn(w.handle);
    CommTestHelp.setErrorsReturn(MPI.COMM_SELF.handle);
    int n = w.Size(), r = w.Rank();
    long nul = Intracomm.nullHandle();

    // The world has no topology: the topology queries fail on it.
    Cartcomm flat = new Cartcomm(w.handle, 1);
    Graphcomm plain = new Graphcomm(w.handle);
    Check.isTrue(flat.Get() == null, "Cartcomm.Get without a topology is null");
    Check.isTrue(flat.Coords(0) == null, "Coords without a topology is null");
    Check.isTrue(plain.Get() == null, "Graphcomm.Get without a topology is null");
    Check.isTrue(plain.Neighbours(0) == null, "Neighbours without a topology is null");
    Check.isTrue(flat.Sub(new boolean[] {true}) == null, "Sub without a topology is null");
    ShiftParms s = flat.Shift(0, 1);
    Check.eq(MPI.UNDEFINED, s.rank_source, "failed Shift: source undefined");
    Check.eq(MPI.UNDEFINED, s.rank_dest, "failed Shift: dest undefined");

    // A real grid: a rank outside it is refused before MPI sees it.
    Cartcomm grid = w.Create_cart(new int[] {2, n / 2}, new boolean[] {false, false}, false);
    Check.throwsExactly(IllegalArgumentException.class, "rank " + (n + 5) + " is outside the grid of " + n + " processes",
        () -> grid.Coords(n + 5), "Coords of a rank outside");
    Check.eq(MPI.UNDEFINED, grid.Cart_rank(new int[] {2, 0}), "Cart_rank off a non-periodic grid");
    Check.eq(MPI.UNDEFINED, grid.Cart_map(new int[] {2 * n}, new boolean[] {false}), "Cart_map larger than the grid");
    Check.eq(MPI.UNDEFINED, new Cartcomm(nul, 1).Cart_map(new int[] {1}, new boolean[] {false}),
             "Cart_map on the null communicator");
    Check.eq(MPI.UNDEFINED, new Cartcomm(nul, 1).Cart_rank(new int[] {0}), "Cart_rank on the null communicator");
    Check.isTrue(grid.Get() != null, "the grid itself answers");

    int[] index = new int[n], edges = new int[n];
    for (int i = 0; i < n; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % n;
    }
    Graphcomm ring = w.Create_graph(index, edges, false);
    Check.isTrue(ring.Neighbours(n + 5) == null, "Neighbours of a rank outside is null");
    Check.eq(MPI.UNDEFINED, new Graphcomm(nul).Graph_map(new int[] {1}, new int[] {0}),
             "Graph_map on the null communicator");

    // Communicators and groups that MPI refuses to make.
    Check.isTrue(w.Split(-5, 0) == null, "Split with a negative colour");
    Group bad = Group.empty();
    bad.handle = CommTestHelp.groupNull();
    Check.isTrue(w.Creat(bad) == null, "Creat with the null group");

    // Failed size, rank and comparison queries answer MPI.UNDEFINED (0 is a
    // size, a rank and IDENT), a failed translation null.
    Intracomm nullComm = new Intracomm(nul);
    Group wg = w.Group();
    Check.eq(MPI.UNDEFINED, nullComm.Size(), "Comm.Size of the null communicator");
    Check.eq(MPI.UNDEFINED, nullComm.Rank(), "Comm.Rank of the null communicator");
    Check.eq(MPI.UNDEFINED, bad.Size(), "Group.Size of the null group");
    Check.eq(MPI.UNDEFINED, bad.Rank(), "Group.Rank of the null group");
    Check.eq(MPI.UNDEFINED, wg.Compare(bad), "Compare with the null group");
    Check.eq(MPI.UNDEFINED, Group.Compare(bad, wg), "Compare of the null group");
    Check.isTrue(bad.Translate_ranks(new int[] {0}, wg) == null, "Translate_ranks from the null group");
    Check.isTrue(wg.Translate_ranks(new int[] {0}, bad) == null, "Translate_ranks into the null group");
    Check.eq(new int[] {1, 0}, wg.Translate_ranks(new int[] {1, 0}, wg), "the world group itself answers");
    wg.Free();
    Check.isTrue(w.Create_cart(new int[] {n + 1}, new boolean[] {false}, false) == null,
                 "Create_cart larger than the communicator");
    int[] bigIndex = new int[n + 1];
    for (int i = 0; i <= n; i++) bigIndex[i] = 0;
    Check.isTrue(w.Create_graph(bigIndex, new int[0], false) == null, "Create_graph larger than the communicator");
    Check.isTrue(w.Intercomm_create(n + 5, w, 0, 1) == null, "Intercomm_create with a leader outside");
    Intercomm notInter = new Intercomm(w.handle);
    Check.isTrue(notInter.Merge(false) == null, "Merge of an intracommunicator");
    Intercomm nullInter = new Intercomm(nul);
    Check.eq(MPI.UNDEFINED, nullInter.Remote_size(), "Remote_size on the null communicator");
    Check.eq(CommTestHelp.groupNull(), nullInter.remote_group(), "remote_group on the null communicator");
    Check.isTrue(nullInter.Merge(true) == null, "Merge on the null communicator");

    // No rank on the null communicator: the root's side stays untouched
    // (null there would crash the JVM), and MPI's own call fails and returns.
    Intracomm none = new Intracomm(nul);
    int[] send = {1, 2};
    none.gather(send, 0, 1, MPI.INT, null, 0, 1, MPI.INT, 0);
    none.gatherv(send, 0, 1, MPI.INT, null, 0, null, null, null, 0);
    none.scatter(null, 0, 1, MPI.INT, send, 0, 1, MPI.INT, 0);
    none.scatterv(null, 0, null, null, null, send, 0, 1, MPI.INT, 0);
    none.reduce(send, 0, null, 0, 1, MPI.INT, MPI.SUM, 0);
    Check.eq(new int[] {1, 2}, send, "the lent buffer comes back as it was");

    ring.Free();
    grid.Free();
    w.Barrier();
    Check.isTrue(r >= 0, "rank");
    Check.done("errors that return");
    MPI.Finalize();
  }
}
