package mpi;

import testkit.Check;

/**
 * With MPI_ERRORS_RETURN on the world and self communicators, every native
 * whose MPI call fails raises MPIException, with MPI's error class, instead
 * of returning what the call did not make: the topology queries, the size,
 * rank and comparison queries of communicators and groups, the natives that
 * make a communicator or group, and the rooted collectives and reduce on a
 * communicator whose rank MPI cannot tell (which take nothing of the root's
 * side: null there is not touched). Where the Java front refuses the
 * argument itself (a rank outside, the null communicator or group), the
 * package-private native is called directly, to show MPI's own error path;
 * the public calls of those cases throw the Java exceptions shown beside
 * them. The call after each works. Runs on 4 ranks.
 */
public class ErrorsReturnTest {
  /** Runs call and checks that it throws MPIException of errorClass. */
  static void fails(int errorClass, String what, Runnable call) {
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null, call, what);
    Check.eq(errorClass, e.getErrorClass(), what + ": error class (" + e.getMessage() + ")");
    Check.eq(errorClass, MPI.Error_class(e.getErrorCode()), what + ": the class of the code");
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    w.Set_errhandler(MPI.ERRORS_RETURN);
    MPI.COMM_SELF.Set_errhandler(MPI.ERRORS_RETURN);
    Check.isTrue(w.Get_errhandler() == MPI.ERRORS_RETURN, "the world's handler returns now");
    int n = w.Size(), r = w.Rank();
    long nul = Intracomm.nullHandle();

    // The world has no topology: the topology queries fail on it.
    Cartcomm flat = new Cartcomm(w.handle, 1);
    Graphcomm plain = new Graphcomm(w.handle);
    fails(MPI.ERR_TOPOLOGY, "Cartcomm.Get without a topology", flat::Get);
    fails(MPI.ERR_TOPOLOGY, "Coords without a topology", () -> flat.Coords(0));
    fails(MPI.ERR_TOPOLOGY, "Graphcomm.Get without a topology", plain::Get);
    fails(MPI.ERR_TOPOLOGY, "Neighbours without a topology", () -> plain.Neighbours(0));
    fails(MPI.ERR_TOPOLOGY, "Sub without a topology", () -> flat.Sub(new boolean[] {true}));
    fails(MPI.ERR_TOPOLOGY, "Shift without a topology", () -> flat.Shift(0, 1));

    // A real grid: a rank outside it is refused before MPI sees it.
    Cartcomm grid = w.Create_cart(new int[] {2, n / 2}, new boolean[] {false, false}, false);
    Check.throwsExactly(IllegalArgumentException.class, "rank " + (n + 5) + " is outside the grid of " + n + " processes",
        () -> grid.Coords(n + 5), "Coords of a rank outside");
    fails(MPI.ERR_ARG, "Cart_rank off a non-periodic grid", () -> grid.Rank(new int[] {2, 0}));
    Check.throwsExactly(IllegalArgumentException.class, null, () -> grid.Cart_rank(new int[] {2, 0}),
        "Cart_rank off a non-periodic grid, through the front");
    fails(MPI.ERR_DIMS, "Cart_map larger than the grid", () -> grid.Map(new int[] {2 * n}, new boolean[] {false}));
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> grid.Cart_map(new int[] {2 * n}, new boolean[] {false}), "Cart_map larger than the grid, through the front");
    fails(MPI.ERR_COMM, "Cart_map on the null communicator",
        () -> new Cartcomm(nul, 1).Map(new int[] {1}, new boolean[] {false}));
    fails(MPI.ERR_COMM, "Cart_rank on the null communicator", () -> new Cartcomm(nul, 1).Rank(new int[] {0}));
    Check.isTrue(grid.Get() != null, "the grid itself answers");

    int[] index = new int[n], edges = new int[n];
    for (int i = 0; i < n; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % n;
    }
    Graphcomm ring = w.Create_graph(index, edges, false);
    fails(MPI.ERR_RANK, "Graph_neighbors_count of a rank outside", () -> ring.neighborsCount(n + 5));
    Check.throwsExactly(IllegalArgumentException.class, "rank " + (n + 5) + " is not a node of the graph of " + n
        + " nodes", () -> ring.Neighbours(n + 5), "Neighbours of a rank outside, refused by the native");
    fails(MPI.ERR_COMM, "Graph_map on the null communicator",
        () -> new Graphcomm(nul).Map(new int[] {1}, new int[] {0}));

    // Communicators and groups that MPI refuses to make.
    fails(MPI.ERR_ARG, "Split with a negative colour", () -> w.split(-5, 0));
    Group bad = Group.empty();
    bad.handle = CommTestHelp.groupNull();
    fails(MPI.ERR_GROUP, "Creat with the null group", () -> w.creat(bad));

    // Failed size, rank and comparison queries of the null communicator and
    // group: the public natives Size and Rank refuse the null handles
    // themselves (IllegalStateException); the others reach MPI.
    Intracomm nullComm = new Intracomm(nul);
    Group wg = w.Group();
    Class<IllegalStateException> ise = IllegalStateException.class;
    Check.throwsExactly(ise, "the communicator was freed, or is MPI.COMM_NULL", nullComm::Size,
        "Comm.Size of the null communicator");
    Check.throwsExactly(ise, "the communicator was freed, or is MPI.COMM_NULL", nullComm::Rank,
        "Comm.Rank of the null communicator");
    fails(MPI.ERR_COMM, "the group of the null communicator", nullComm::group);
    Check.throwsExactly(ise, "the group is MPI.GROUP_NULL", bad::Size, "Group.Size of the null group");
    Check.throwsExactly(ise, "the group is MPI.GROUP_NULL", bad::Rank, "Group.Rank of the null group");
    fails(MPI.ERR_GROUP, "Compare with the null group", () -> Group.Compare(wg, bad));
    fails(MPI.ERR_GROUP, "Compare of the null group", () -> Group.Compare(bad, wg));
    fails(MPI.ERR_GROUP, "Translate_ranks from the null group", () -> Group.Translate_ranks(bad, new int[] {0}, wg));
    fails(MPI.ERR_GROUP, "Translate_ranks into the null group", () -> Group.Translate_ranks(wg, new int[] {0}, bad));
    Check.eq(new int[] {1, 0}, wg.Translate_ranks(new int[] {1, 0}, wg), "the world group itself answers");
    wg.Free();
    fails(MPI.ERR_ARG, "Create_cart larger than the communicator",
        () -> w.GetCart(new int[] {n + 1}, new boolean[] {false}, false));
    int[] bigIndex = new int[n + 1];
    for (int i = 0; i <= n; i++) bigIndex[i] = 0;
    fails(MPI.ERR_ARG, "Create_graph larger than the communicator", () -> w.GetGraph(bigIndex, new int[0], false));
    fails(MPI.ERR_ARG, "Intercomm_create with a leader outside", () -> w.Create_intercomm(n + 5, w, 0, 1));
    Intercomm notInter = new Intercomm(w.handle);
    fails(MPI.ERR_COMM, "Merge of an intracommunicator", () -> notInter.Merge(false));
    Intercomm nullInter = new Intercomm(nul);
    Check.throwsExactly(ise, "the communicator was freed, or is MPI.COMM_NULL", nullInter::Remote_size,
        "Remote_size on the null communicator");
    fails(MPI.ERR_COMM, "remote_group on the null communicator", nullInter::remote_group);
    fails(MPI.ERR_COMM, "Merge on the null communicator", () -> nullInter.merge(true));

    // No rank on the null communicator: the rooted natives raise MPI's error
    // before they lend anything (null at the root's side would crash the JVM).
    Intracomm none = new Intracomm(nul);
    int[] send = {1, 2};
    fails(MPI.ERR_COMM, "gather on the null communicator",
        () -> none.gather(send, 0, 1, MPI.INT, null, 0, 1, MPI.INT, 0));
    fails(MPI.ERR_COMM, "gatherv on the null communicator",
        () -> none.gatherv(send, 0, 1, MPI.INT, null, 0, null, null, null, 0));
    fails(MPI.ERR_COMM, "scatter on the null communicator",
        () -> none.scatter(null, 0, 1, MPI.INT, send, 0, 1, MPI.INT, 0));
    fails(MPI.ERR_COMM, "scatterv on the null communicator",
        () -> none.scatterv(null, 0, null, null, null, send, 0, 1, MPI.INT, 0));
    fails(MPI.ERR_COMM, "reduce on the null communicator", () -> none.reduce(send, 0, null, 0, 1, MPI.INT, MPI.SUM, 0));
    Check.eq(new int[] {1, 2}, send, "the buffer is as it was");

    ring.Free();
    grid.Free();
    w.Barrier();
    Check.isTrue(r >= 0, "rank");
    Check.done("errors that return");
    MPI.Finalize();
  }
}
