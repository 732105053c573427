package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * The environment queries, MPI's empty status and the null handles, beside a
 * C peer (ranks 2 and 3, tests/errors/peer/errpeer.c) that asks MPI the same:
 * the version, the predefined attributes on the world, a duplicate and
 * COMM_SELF (MPI.UNDEFINED where MPI sets none), the topology kinds, the
 * dimension and neighbour counts of a grid and a graph, and the empty
 * status, all compared with the C peer's answers; then COMM_NULL as the peer
 * of Intercomm_create off the leader and DATATYPE_NULL off the root of Gather
 * and Scatter, as the C side passes MPI's null handles; and, Java only,
 * Get_version and Is_finalized before Init and after Finalize, the probes
 * that fill a status given, and REQUEST_NULL in a set. Two Java ranks, two C
 * ranks.
 */
public class QueriesTest {
  static final int VALUES = 40;

  public static void main(String[] args) {
    // Before Init: the version may be asked, and MPI has not ended.
    int[] early = MPI.Get_version();
    Check.isTrue(!MPI.Is_finalized(), "Is_finalized before Init");
    String library = MPI.Get_library_version();
    Check.isTrue(library.startsWith("Open MPI v"), "Get_library_version before Init: " + library);
    Status empty = new Status();  // before Init too

    ErrTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank();
    Check.eq(4, w.Size(), "two Java ranks and two C ranks");
    Check.eq(early, MPI.Get_version(), "the same version after Init");

    int[] v = new int[VALUES];
    int[] version = MPI.Get_version();
    v[0] = version[0];
    v[1] = version[1];
    v[2] = MPI.Get_library_version().length();
    Intracomm dup = w.Dup();
    int[] keys = {MPI.TAG_UB, MPI.HOST, MPI.IO, MPI.WTIME_IS_GLOBAL};
    for (int k = 0; k < 4; k++) {
      v[3 + k] = w.Attr_get(keys[k]);
      v[7 + k] = dup.Attr_get(keys[k]);
      v[11 + k] = MPI.COMM_SELF.Attr_get(keys[k]);
    }
    Cartcomm grid = w.Create_cart(new int[] {2, 2}, new boolean[] {false, true}, false);
    Graphcomm graph = w.Create_graph(new int[] {2, 3, 4, 5}, new int[] {1, 2, 2, 3, 0}, false);
    Cartcomm gridDup = grid.Dup();
    v[15] = w.Topo_test();
    v[16] = grid.Topo_test();
    v[17] = graph.Topo_test();
    v[18] = gridDup.Topo_test();
    v[19] = grid.Cartdim_get();
    int[] gdims = graph.Graphdims_get();
    v[20] = gdims[0];
    v[21] = gdims[1];
    for (int node = 0; node < 4; node++) {
      v[22 + node] = graph.Graph_neighbors_count(node);
      Check.eq(graph.Neighbours(node).length, v[22 + node], "Graph_neighbors_count of " + node + " and Neighbours");
    }
    Check.eq(grid.Get().dims.length, v[19], "Cartdim_get and Get");
    GraphParms gp = graph.Get();
    Check.eq(new int[] {gp.index.length, gp.edges.length}, gdims, "Graphdims_get and Get");
    v[26] = empty.source;
    v[27] = empty.tag;
    v[28] = empty.Get_count(MPI.INT);
    v[29] = empty.Get_elements(MPI.BYTE);
    v[30] = empty.Test_cancelled() ? 1 : 0;
    v[31] = MPI.Is_finalized() ? 1 : 0;
    Check.eq(MPI.SUCCESS, empty.Get_error(), "the empty status's error");
    Check.eq(MPI.UNDEFINED, empty.index, "the empty status's index");

    int[] all = new int[4 * VALUES];
    w.Allgather(v, 0, VALUES, MPI.INT, all, 0, VALUES, MPI.INT);
    int[] c = Arrays.copyOfRange(all, (rank + 2) * VALUES, (rank + 3) * VALUES);
    // The C peer's topology kinds are MPI's values; the binding's are its own codes.
    for (int i = 15; i <= 18; i++) {
      c[i] = c[i] == c[32] ? MPI.CART : c[i] == c[33] ? MPI.GRAPH : c[i] == c[34] ? MPI.UNDEFINED : -1;
    }
    c[32] = c[33] = c[34] = 0;
    Check.eq(c, v, "the answers of the C peer");
    // What those answers are, beside: MPI 3.1, tags to 2^31 - 1 with Open
    // MPI's shared memory, no attributes on COMM_SELF, the kinds of the grid
    // and the graph.
    Check.eq(new int[] {3, 1}, version, "MPI 3.1");
    Check.isTrue(v[3] >= 32767, "TAG_UB at least 32767: " + v[3]);
    Check.eq(new int[] {MPI.UNDEFINED, MPI.UNDEFINED, MPI.UNDEFINED, MPI.UNDEFINED}, Arrays.copyOfRange(v, 11, 15),
        "no attributes on COMM_SELF");
    Check.eq(new int[] {MPI.UNDEFINED, MPI.CART, MPI.GRAPH, MPI.CART}, Arrays.copyOfRange(v, 15, 19),
        "the topology kinds");
    Check.eq(new int[] {2, 4, 5, 2, 1, 1, 1}, Arrays.copyOfRange(v, 19, 26), "the grid's and the graph's counts");
    Check.eq(new int[] {MPI.ANY_SOURCE, MPI.ANY_TAG, 0, 0, 0, 0}, Arrays.copyOfRange(v, 26, 32),
        "the empty status, and MPI has not ended");
    gridDup.Free();
    graph.Free();
    grid.Free();
    dup.Free();

    // COMM_NULL as the peer of Intercomm_create off the leader (the C side
    // passes MPI_COMM_NULL there too).
    Intracomm side = w.Split(0, rank);
    Intercomm inter = side.Intercomm_create(0, rank == 0 ? w : MPI.COMM_NULL, 2, 77);
    Check.eq(2, inter.Remote_size(), "the remote group: the C side");
    inter.Free();
    side.Free();
    // DATATYPE_NULL off the root of Gather and of Scatter.
    int[] got = new int[4];
    w.Gather(new int[] {10 * rank}, 0, 1, MPI.INT, rank == 0 ? got : null, 0, 1,
             rank == 0 ? MPI.INT : MPI.DATATYPE_NULL, 0);
    if (rank == 0) {
      Check.eq(new int[] {0, 10, 20, 30}, got, "Gather with DATATYPE_NULL off the root");
    }
    int[] one = new int[1];
    w.Scatter(null, 0, 1, MPI.DATATYPE_NULL, one, 0, 1, MPI.INT, 2);
    Check.eq(100 + rank, one[0], "Scatter from the C root, DATATYPE_NULL here");
    w.Scatter(rank == 0 ? new int[] {200, 201, 202, 203} : null, 0, 1, rank == 0 ? MPI.INT : MPI.DATATYPE_NULL,
              one, 0, 1, MPI.INT, 0);
    Check.eq(200 + rank, one[0], "Scatter from a Java root, DATATYPE_NULL off it");
    w.Barrier();

    localQueries();
    MPI.Finalize();
    Check.isTrue(MPI.Is_finalized(), "Is_finalized after Finalize");
    Check.eq(early, MPI.Get_version(), "Get_version after Finalize");
    Check.eq(library, MPI.Get_library_version(), "Get_library_version after Finalize");
    Check.done("environment queries and null handles, beside C");
  }

  /** The probes that fill a status given, and REQUEST_NULL in a set. */
  static void localQueries() {
    Intracomm self = MPI.COMM_SELF;
    Status s = new Status();
    Check.isTrue(self.Iprobe(0, 5, s) == null, "Iprobe with nothing there");
    Check.eq(MPI.ANY_SOURCE, s.source, "Iprobe with nothing there leaves the status alone");
    Request r = self.Isend(new double[] {1, 2, 3}, 0, 3, MPI.DOUBLE, 0, 5);
    Check.isTrue(self.Probe(0, 5, s) == s, "Probe fills the status given");
    Check.eq(3, s.Get_count(MPI.DOUBLE), "Probe: the count");
    Check.eq(5, s.tag, "Probe: the tag");
    Status t = new Status();
    Check.isTrue(self.Iprobe(MPI.ANY_SOURCE, MPI.ANY_TAG, t) == t, "Iprobe fills the status given");
    Check.eq(0, t.source, "Iprobe: the source");
    Check.eq(24, t.elements, "Iprobe: the bytes");
    self.Recv(new double[3], 0, 3, MPI.DOUBLE, 0, 5);
    Status[] sts = {new Status(), new Status(), new Status()};
    Request.Waitall(new Request[] {MPI.REQUEST_NULL, r, MPI.REQUEST_NULL}, sts);
    Check.eq(MPI.ANY_SOURCE, sts[0].source, "REQUEST_NULL in Waitall: the empty status");
    Check.eq(1, sts[1].index, "REQUEST_NULL in Waitall: the send's status");
    Check.isTrue(MPI.REQUEST_NULL.Is_null() && r.Is_null(), "REQUEST_NULL stays null, the send is complete");
    Check.isTrue(MPI.REQUEST_NULL.Wait() != null, "Wait on REQUEST_NULL returns at once");
  }
}
