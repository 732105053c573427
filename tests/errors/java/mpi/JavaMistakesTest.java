package mpi;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import testkit.Check;

/**
 * The Java mistakes that used to reach MPI and end the job, as one table:
 * each call throws the usual Java exception, naming the value, before any
 * MPI call (the helper counts every MPI call of libmpibind: only queries
 * such as MPI_Comm_size may run, to learn the valid range), with nothing
 * changed (no record, loan or scratch left, the arrays and the direct buffer
 * as they were, the requests still active), under the default error handler;
 * and the job goes on. The table runs before Init, on live objects, on freed
 * communicators of every class and on MPI.COMM_NULL (every public method,
 * found by reflection), and after Finalize. Three ranks: every rank makes
 * the same mistakes, so that none enters a collective alone.
 */
public class JavaMistakesTest {
  static final Class<NullPointerException> NPE = NullPointerException.class;
  static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;
  static final Class<IllegalStateException> ISE = IllegalStateException.class;

  /** One mistake: what it is, the exception, a part of its message (null: any), the call. */
  static final class Case {
    final String what;
    final Class<? extends Throwable> thrown;
    final String says;
    final Runnable call;

    Case(String what, Class<? extends Throwable> thrown, String says, Runnable call) {
      this.what = what;
      this.thrown = thrown;
      this.says = says;
      this.call = call;
    }
  }

  static int n, me;
  /** Arrays and a direct buffer that the mistakes name; they must stay as they are. */
  static final int[] ints = new int[64];
  static final ByteBuffer direct = ByteBuffer.allocateDirect(256).order(ByteOrder.nativeOrder());

  static void mark() {
    for (int i = 0; i < ints.length; i++) {
      ints[i] = -1 - i;
    }
    for (int i = 0; i < direct.capacity(); i += 4) {
      direct.putInt(i, 1000 + i);
    }
  }

  static boolean marked() {
    for (int i = 0; i < ints.length; i++) {
      if (ints[i] != -1 - i) return false;
    }
    for (int i = 0; i < direct.capacity(); i += 4) {
      if (direct.getInt(i) != 1000 + i) return false;
    }
    return true;
  }

  /** Runs each case: the exception, its message, no MPI call but queries, nothing changed. */
  static void run(List<Case> cases, String phase) {
    for (Case c : cases) {
      String what = phase + ": " + c.what;
      long[] calls = ErrTestHelp.counts();
      long[] held = ErrTestHelp.held();
      Throwable t = Check.throwsExactly(c.thrown, null, c.call, what);
      if (c.says != null) {
        Check.isTrue(t.getMessage() != null && t.getMessage().contains(c.says),
            what + ": the message says \"" + c.says + "\": " + t.getMessage());
      }
      Check.eq("", ErrTestHelp.changingCallsSince(calls), what + ": MPI calls");
      ErrTestHelp.nothingLeft(held, what);
      Check.isTrue(marked(), what + ": the arrays and the direct buffer are as they were");
    }
  }

  public static void main(String[] args) {
    mark();
    beforeInit();
    ErrTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    n = w.Size();
    me = w.Rank();
    // The wrappers are in front of libmpibind: a call is counted, and told apart from the queries.
    long[] calls = ErrTestHelp.counts();
    w.Barrier();
    Check.eq("MPI_Barrier x1", ErrTestHelp.changingCallsSince(calls), "the counted calls of a Barrier");
    Check.isTrue(MPI.Buffer_detach() == null, "the attach refused before Init attached nothing");
    onLiveObjects(w);
    freedObjects(w);
    afterEnd(w);
    Check.done("Java mistakes");
  }

  // ---- Before Init ----

  static void beforeInit() {
    Intracomm w = MPI.COMM_WORLD;
    Status s = new Status();  // needs no MPI
    String notStarted = "MPI has not been started: call MPI.Init first";
    List<Case> cases = new ArrayList<>(Arrays.asList(
        new Case("Size", ISE, notStarted, w::Size),
        new Case("Rank", ISE, notStarted, w::Rank),
        new Case("Send", ISE, notStarted, () -> w.Send(ints, 0, 1, MPI.INT, 0, 0)),
        new Case("Recv", ISE, notStarted, () -> w.Recv(ints, 0, 1, MPI.INT, 0, 0)),
        new Case("Isend", ISE, notStarted, () -> w.Isend(ints, 0, 1, MPI.INT, 0, 0)),
        new Case("Iprobe", ISE, notStarted, () -> w.Iprobe(0, 0)),
        new Case("Barrier", ISE, notStarted, w::Barrier),
        new Case("Bcast", ISE, notStarted, () -> w.Bcast(ints, 0, 1, MPI.INT, 0)),
        new Case("Dup", ISE, notStarted, w::Dup),
        new Case("Group", ISE, notStarted, w::Group),
        new Case("Get_errhandler", ISE, notStarted, w::Get_errhandler),
        new Case("Attr_get", ISE, notStarted, () -> w.Attr_get(MPI.TAG_UB)),
        new Case("Topo_test", ISE, notStarted, w::Topo_test),
        new Case("Get_count", ISE, notStarted, () -> s.Get_count(MPI.INT)),
        new Case("Test_cancelled", ISE, notStarted, s::Test_cancelled),
        new Case("Waitall", ISE, notStarted, () -> Request.Waitall(new Request[0])),
        new Case("Wait on REQUEST_NULL", ISE, notStarted, () -> MPI.REQUEST_NULL.Wait()),
        new Case("Wtime", ISE, notStarted, MPI::Wtime),
        new Case("Buffer_attach", ISE, notStarted, () -> MPI.Buffer_attach(new byte[64])),
        new Case("Group of the empty group", ISE, notStarted, MPI.GROUP_EMPTY::Size),
        new Case("Finalize", ISE, "MPI was not started", MPI::Finalize)));
    ErrTestHelp.calls("MPI_Init");  // the helper is in place before MPI starts
    run(cases, "before Init");
  }

  // ---- On live objects ----

  static void onLiveObjects(Intracomm w) {
    // The communicators, grids and groups that the mistakes are made on, and
    // what the front asks once per object (sizes, ranks, the grid).
    Cartcomm grid = w.Create_cart(new int[] {n}, new boolean[] {false}, false);
    Graphcomm ring = ring(w);
    Group g = w.Group();
    Intracomm gone = w.Dup();
    gone.Free();
    for (Intracomm c : new Intracomm[] {w, grid, ring, MPI.COMM_SELF}) {
      c.size();
      c.rank();
    }
    grid.Cart_rank(new int[] {0});
    ring.Graph_neighbors_count(0);
    g.Size();
    Status freedStatus = new Status();
    freedStatus.Free();
    Request pending = w.Irecv(new int[1], 0, 1, MPI.INT, me, 99);
    Datatype pairs = Datatype.Contiguous(2, MPI.INT);
    int tagUb = w.Attr_get(MPI.TAG_UB);
    ByteBuffer b = direct;
    int[] all = new int[n], zeros = new int[n];
    Arrays.fill(all, 1);

    List<Case> cases = new ArrayList<>(Arrays.asList(
        // The world and self are freed by MPI.
        new Case("COMM_WORLD.Free", ISE, "MPI frees them", MPI.COMM_WORLD::Free),
        new Case("COMM_SELF.Free", ISE, "MPI frees them", MPI.COMM_SELF::Free),

        // Grids and dimensions.
        new Case("Create_cart larger than the communicator", IAE, "more processes than the communicator has (" + n + ")",
                 () -> w.Create_cart(new int[] {n + 1}, new boolean[] {false}, false)),
        new Case("Create_cart of two dimensions, too large", IAE, "the grid [" + n + ", 2]",
                 () -> w.Create_cart(new int[] {n, 2}, new boolean[] {true, false}, true)),
        new Case("Create_cart with a dimension 0", IAE, "dims[0] is 0",
                 () -> w.Create_cart(new int[] {0}, new boolean[] {false}, false)),
        new Case("Create_cart with a negative dimension", IAE, "dims[1] is -1",
                 () -> w.Create_cart(new int[] {1, -1}, new boolean[] {false, false}, false)),
        new Case("Create_dims that do not divide", IAE, "the fixed dimensions of [2, 0] do not divide 5",
                 () -> Cartcomm.Create_dims(5, new int[] {2, 0})),
        new Case("Create_dims that do not multiply", IAE, "do not multiply to 4",
                 () -> Cartcomm.Create_dims(4, new int[] {2, 2, 2})),
        new Case("Create_dims of no process", IAE, "nnodes is 0", () -> Cartcomm.Create_dims(0, new int[] {0})),
        new Case("Create_dims of no dimension", IAE, "dims is empty", () -> Cartcomm.Create_dims(4, new int[0])),
        new Case("Create_dims with a negative entry", IAE, "dims[0] is -1, negative",
                 () -> Cartcomm.Create_dims(4, new int[] {-1, 0})),
        new Case("Cart_map larger than the communicator", IAE, "more processes than this communicator has",
                 () -> grid.Cart_map(new int[] {2 * n}, new boolean[] {false})),
        new Case("Cart_map with a dimension 0", IAE, "dims[0] is 0",
                 () -> grid.Cart_map(new int[] {0}, new boolean[] {false})),
        new Case("Cart_rank off a dimension that does not wrap", IAE, "coords[0] is " + n,
                 () -> grid.Cart_rank(new int[] {n})),
        new Case("Cart_rank below a dimension that does not wrap", IAE, "coords[0] is -1",
                 () -> grid.Cart_rank(new int[] {-1})),
        new Case("Shift along no dimension", IAE, "direction 1 is outside the grid's 1 dimension",
                 () -> grid.Shift(1, 1)),
        new Case("Coords of a rank outside", IAE, "rank " + n + " is outside the grid", () -> grid.Coords(n)),

        // Groups.
        new Case("Incl of a rank outside", IAE, "ranks[1] is " + n + ", not a rank of this group of " + n,
                 () -> g.Incl(new int[] {0, n})),
        new Case("Incl of a negative rank", IAE, "ranks[0] is -1", () -> g.Incl(new int[] {-1})),
        new Case("Incl of a rank twice", IAE, "ranks[2] is 0, listed already as ranks[0]",
                 () -> g.Incl(new int[] {0, 1, 0})),
        new Case("Excl of a rank outside", IAE, "ranks[0] is " + (n + 4), () -> g.Excl(new int[] {n + 4})),
        new Case("Excl of a rank twice", IAE, "listed already", () -> g.Excl(new int[] {1, 1})),
        new Case("Range_incl past the group", IAE, "first and last must be ranks of this group of " + n,
                 () -> g.Range_incl(new int[][] {{0, n, 1}})),
        new Case("Range_incl of stride 0", IAE, "the stride is 0", () -> g.Range_incl(new int[][] {{0, 1, 0}})),
        new Case("Range_incl that runs away", IAE, "the stride runs away from last",
                 () -> g.Range_incl(new int[][] {{1, 0, 1}})),
        new Case("Range_incl of a rank twice", IAE, "rank 1 comes up twice",
                 () -> g.Range_incl(new int[][] {{0, 1, 1}, {1, 2, 1}})),
        new Case("Range_excl past the group", IAE, "first and last must be ranks",
                 () -> g.Range_excl(new int[][] {{-1, 0, 1}})),
        new Case("Range_excl that runs away", IAE, "runs away", () -> g.Range_excl(new int[][] {{0, 2, -1}})),

        // Graphs.
        new Case("Neighbours of a rank outside the graph", IAE, "rank " + n + " is not a node of the graph of " + n,
                 () -> ring.Neighbours(n)),
        new Case("Neighbours of a negative rank", IAE, "rank -1 is not a node", () -> ring.Neighbours(-1)),
        new Case("Graph_neighbors_count of a rank outside", IAE, "rank " + n + " is not a node",
                 () -> ring.Graph_neighbors_count(n)),
        new Case("Create_graph larger than the communicator", IAE, "the graph has " + (n + 1) + " nodes",
                 () -> w.Create_graph(new int[n + 1], new int[0], false)),
        new Case("Create_graph with an edge outside", IAE, "edges[0] is " + n + ", not a node",
                 () -> w.Create_graph(new int[] {1}, new int[] {n}, false)),
        new Case("Create_graph with a decreasing index", IAE, "index[1] is 0, below index[0], 1",
                 () -> w.Create_graph(new int[] {1, 0}, new int[] {0}, false)),
        new Case("Create_graph with a negative index", IAE, "index[0] is -1, below 0",
                 () -> w.Create_graph(new int[] {-1}, new int[0], false)),
        new Case("Graph_map with an edge outside", IAE, "edges[1] is -2",
                 () -> ring.Graph_map(new int[] {2}, new int[] {0, -2})),

        // The same direct buffer as both sides (each rank is the root of the rooted ones).
        new Case("Allreduce into its own items", IAE, "MPI.IN_PLACE",
                 () -> w.Allreduce(b, 0, b, 1, 2, MPI.INT, MPI.SUM)),
        new Case("Reduce into its own items at the root", IAE, "the same direct ByteBuffer",
                 () -> w.Reduce(b, 4, b, 4, 1, MPI.INT, MPI.SUM, me)),
        new Case("Scan into its own items", IAE, "overlap", () -> w.Scan(b, 0, b, 0, 1, MPI.INT, MPI.SUM)),
        new Case("Reduce_scatter over its items", IAE, "overlap",
                 () -> w.Reduce_scatter(b, 0, b, 0, all, MPI.INT, MPI.SUM)),
        new Case("Allgather over the items sent", IAE, "overlap",
                 () -> w.Allgather(b, 2, 1, MPI.INT, b, 0, 1, MPI.INT)),
        new Case("Allgatherv over the items sent", IAE, "overlap",
                 () -> w.Allgatherv(b, 0, 1, MPI.INT, b, 0, all, zeros, MPI.INT)),
        new Case("Alltoall over the items sent", IAE, "overlap",
                 () -> w.Alltoall(b, 0, 1, MPI.INT, b, n - 1, 1, MPI.INT)),
        new Case("Alltoallv over the items sent", IAE, "overlap",
                 () -> w.Alltoallv(b, 0, all, zeros, MPI.INT, b, 0, all, zeros, MPI.INT)),
        new Case("Gather over the items sent at the root", IAE, "overlap",
                 () -> w.Gather(b, 1, 1, MPI.INT, b, 0, 1, MPI.INT, me)),
        new Case("Gatherv over the items sent at the root", IAE, "overlap",
                 () -> w.Gatherv(b, 0, 1, MPI.INT, b, 0, all, zeros, MPI.INT, me)),
        new Case("Scatter over the items sent at the root", IAE, "overlap",
                 () -> w.Scatter(b, 0, 1, MPI.INT, b, 0, 1, MPI.INT, me)),
        new Case("Scatterv over the items sent at the root", IAE, "overlap",
                 () -> w.Scatterv(b, 0, all, zeros, MPI.INT, b, 0, 1, MPI.INT, me)),
        new Case("Sendrecv over the items sent", IAE, "overlap",
                 () -> w.Sendrecv(b, 0, 2, MPI.INT, me, 1, b, 1, 2, MPI.INT, me, 1)),

        // Colors, leaders, tags, roots, counts.
        new Case("Split with a negative color", IAE, "color -5 is negative and not MPI.UNDEFINED",
                 () -> w.Split(-5, 0)),
        new Case("Intercomm_create with a leader outside", IAE, "localLeader " + n + " is not a rank",
                 () -> w.Intercomm_create(n, w, 0, 1)),
        new Case("Intercomm_create with a remote leader outside the peer", IAE, "remoteLeader " + (n + 2),
                 () -> MPI.COMM_SELF.Intercomm_create(0, w, n + 2, 1)),
        new Case("Intercomm_create with COMM_NULL as the leader's peer", IAE, "peer is MPI.COMM_NULL",
                 () -> MPI.COMM_SELF.Intercomm_create(0, MPI.COMM_NULL, 0, 1)),
        new Case("Intercomm_create with a freed peer", ISE, "peer was freed",
                 () -> MPI.COMM_SELF.Intercomm_create(0, gone, 0, 1)),
        new Case("Intercomm_create with no peer", NPE, "peer", () -> MPI.COMM_SELF.Intercomm_create(0, null, 0, 1)),
        new Case("Intercomm_create with a negative tag", IAE, "tag -1 is negative",
                 () -> MPI.COMM_SELF.Intercomm_create(0, w, (me + 1) % n, -1)),
        new Case("Send with a negative tag", IAE, "tag -3 is negative", () -> w.Send(ints, 0, 1, MPI.INT, 0, -3)),
        new Case("Bcast from a root outside", IAE, "root " + n + " is not a rank",
                 () -> w.Bcast(ints, 0, 1, MPI.INT, n)),
        new Case("Bcast of more bytes than a packed message holds", IAE,
                 "300000000 items of LONG span 2400000000 bytes, more than one packed message holds",
                 () -> w.Bcast(new long[1], 0, 300_000_000, MPI.LONG, 0)),
        new Case("Allreduce of a negative count", IAE, "count is negative",
                 () -> w.Allreduce(ints, 0, ints, 8, -1, MPI.INT, MPI.SUM)),
        new Case("Send to a rank outside", IAE, "dest " + n, () -> w.Send(ints, 0, 1, MPI.INT, n, 0)),

        // Null handles where MPI needs a real one.
        new Case("Set_errhandler(ERRHANDLER_NULL)", IAE, "MPI.ERRHANDLER_NULL",
                 () -> w.Set_errhandler(MPI.ERRHANDLER_NULL)),
        new Case("Send of DATATYPE_NULL", IAE, "buf datatype is MPI.DATATYPE_NULL",
                 () -> w.Send(ints, 0, 1, MPI.DATATYPE_NULL, me, 0)),
        new Case("Irecv of DATATYPE_NULL", IAE, "MPI.DATATYPE_NULL",
                 () -> w.Irecv(ints, 0, 1, MPI.DATATYPE_NULL, me, 0)),
        new Case("Bcast of DATATYPE_NULL", IAE, "MPI.DATATYPE_NULL", () -> w.Bcast(ints, 0, 1, MPI.DATATYPE_NULL, 0)),
        new Case("Gather into DATATYPE_NULL at the root", IAE, "MPI.DATATYPE_NULL",
                 () -> w.Gather(ints, 0, 1, MPI.INT, ints, 8, 1, MPI.DATATYPE_NULL, me)),
        new Case("Contiguous of DATATYPE_NULL", IAE, "oldtype is MPI.DATATYPE_NULL",
                 () -> Datatype.Contiguous(2, MPI.DATATYPE_NULL)),
        new Case("Get_count of DATATYPE_NULL", IAE, "MPI.DATATYPE_NULL", () -> new Status().Get_count(MPI.DATATYPE_NULL)),
        new Case("Allreduce with OP_NULL", IAE, "op is MPI.OP_NULL",
                 () -> w.Allreduce(ints, 0, ints, 8, 1, MPI.INT, MPI.OP_NULL)),
        new Case("Creat of GROUP_NULL", IAE, "group is MPI.GROUP_NULL", () -> w.Creat(MPI.GROUP_NULL)),
        new Case("Union with GROUP_NULL", IAE, "group2 is MPI.GROUP_NULL", () -> Group.Union(g, MPI.GROUP_NULL)),
        new Case("Translate_ranks into GROUP_NULL", IAE, "group2 is MPI.GROUP_NULL",
                 () -> g.Translate_ranks(new int[] {0}, MPI.GROUP_NULL)),
        new Case("Size of GROUP_NULL", ISE, "the group is MPI.GROUP_NULL", MPI.GROUP_NULL::Size),
        new Case("Incl of GROUP_NULL", ISE, "this group is MPI.GROUP_NULL", () -> MPI.GROUP_NULL.Incl(new int[0])),
        new Case("Compare with COMM_NULL", IAE, "comm2 is MPI.COMM_NULL", () -> Comm.Compare(w, MPI.COMM_NULL)),
        new Case("Compare with a freed communicator", ISE, "comm1 was freed", () -> Comm.Compare(gone, w)),

        // Keys, codes, statuses, requests, buffers.
        new Case("Attr_get of no key", IAE, "keyval 99 is not a predefined attribute key", () -> w.Attr_get(99)),
        new Case("Error_string of no code", IAE, "-3 is not an error code", () -> MPI.Error_string(-3)),
        new Case("Error_class of no code", IAE, "is not an error code",
                 () -> MPI.Error_class(MPI.ERR_LASTCODE + 100000)),
        new Case("Waitall into too few statuses", IAE, "statuses has 0 entries, requests has 1",
                 () -> Request.Waitall(new Request[] {pending}, new Status[0])),
        new Case("Waitall into a null status", NPE, "statuses[1]",
                 () -> Request.Waitall(new Request[] {null, pending}, new Status[] {new Status(), null})),
        new Case("Waitsome into a freed status", ISE, "statuses[0] was freed",
                 () -> Request.Waitsome(new Request[] {pending}, new Status[] {freedStatus})),
        new Case("Testall into no statuses", NPE, "statuses", () -> Request.Testall(new Request[] {pending}, null)),
        new Case("Testsome into too few statuses", IAE, "statuses has 1 entry, requests has 2",
                 () -> Request.Testsome(new Request[] {pending, null}, new Status[1])),
        new Case("Waitany into no status", NPE, "status", () -> Request.Waitany(new Request[] {pending}, null)),
        new Case("Testany into a freed status", ISE, "the status was freed",
                 () -> Request.Testany(new Request[] {pending}, freedStatus)),
        new Case("Waitall with a request twice", IAE, "appears twice",
                 () -> Request.Waitall(new Request[] {pending, pending})),
        new Case("Probe into no status", NPE, "status", () -> w.Probe(me, 0, null)),
        new Case("Iprobe into a freed status", ISE, "the status was freed", () -> w.Iprobe(me, 0, freedStatus)),
        new Case("Recv of a derived datatype past the array", ArrayIndexOutOfBoundsException.class, null,
                 () -> w.Recv(ints, 60, 3, pairs, me, 0)),
        new Case("Buffer_attach of no bytes", IAE, "empty", () -> MPI.Buffer_attach(new byte[0]))));

    // A tag above MPI's TAG_UB: Open MPI's is 2^31 - 1, which no int passes,
    // so the check is shown with a smaller bound set for the test.
    Check.isTrue(tagUb >= 32767, "TAG_UB at least 32767: " + tagUb);
    cases.add(new Case("Send with a tag above TAG_UB", IAE, "tag 40001 is above MPI.TAG_UB, 40000",
                       () -> withTagUb(40000, () -> w.Send(ints, 0, 1, MPI.INT, me, 40001))));
    cases.add(new Case("Irecv with a tag above TAG_UB", IAE, "above MPI.TAG_UB",
                       () -> withTagUb(40000, () -> w.Irecv(ints, 0, 1, MPI.INT, me, 50000))));
    cases.add(new Case("Sendrecv with a tag above TAG_UB", IAE, "sendtag 40001 is above",
                       () -> withTagUb(40000, () -> w.Sendrecv(ints, 0, 1, MPI.INT, me, 40001, ints, 8, 1,
                                                                MPI.INT, me, 1))));

    run(cases, "on live objects");

    // What goes on after the table: the request the mistakes named is still
    // pending and completes; disjoint items of one direct buffer are fine;
    // a tag of TAG_UB itself is taken; a collective works.
    Check.isTrue(!pending.Is_null(), "the request the mistakes named is still active");
    w.Send(new int[] {77}, 0, 1, MPI.INT, me, 99);
    Check.eq(me, pending.Wait().source, "it completes");
    ByteBuffer two = ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder());
    two.putInt(0, 3);
    w.Allreduce(two, 0, two, 1, 1, MPI.INT, MPI.SUM);
    Check.eq(3 * n, two.getInt(4), "Allreduce between disjoint items of one direct buffer");
    int[] got = new int[1];
    Request r = MPI.COMM_SELF.Isend(new int[] {5}, 0, 1, MPI.INT, 0, tagUb);
    MPI.COMM_SELF.Recv(got, 0, 1, MPI.INT, 0, tagUb);
    r.Wait();
    Check.eq(5, got[0], "a message of tag TAG_UB");
    int[] sum = new int[1];
    w.Allreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(n, sum[0], "a collective after the mistakes");
    grid.Free();
    ring.Free();
    g.Free();
  }

  /** A ring of n nodes: node i is joined to node i + 1. */
  static Graphcomm ring(Intracomm w) {
    int[] index = new int[n], edges = new int[n];
    for (int i = 0; i < n; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % n;
    }
    return w.Create_graph(index, edges, false);
  }

  /** Runs call with CommArgs's TAG_UB set to ub, then restores it. */
  static void withTagUb(int ub, Runnable call) {
    int before = CommArgs.tagUb;
    CommArgs.tagUb = ub;
    try {
      call.run();
    } finally {
      CommArgs.tagUb = before;
    }
  }

  // ---- Freed communicators and COMM_NULL: every public method ----

  static void freedObjects(Intracomm w) {
    Intracomm gone = w.Dup();
    Cartcomm goneGrid = w.Create_cart(new int[] {n}, new boolean[] {true}, false);
    Graphcomm goneRing = ring(w);
    Intracomm side = w.Split(me == 0 ? 0 : 1, me);
    Intercomm goneInter = side.Intercomm_create(0, w, me == 0 ? 1 : 0, 5);
    gone.Free();
    goneInter.Free();
    side.Free();
    goneRing.Free();
    goneGrid.Free();
    sweep(Comm.class, gone, "a freed communicator");
    sweep(Intracomm.class, gone, "a freed communicator");
    sweep(Cartcomm.class, goneGrid, "a freed grid");
    sweep(Graphcomm.class, goneRing, "a freed graph");
    sweep(Intercomm.class, goneInter, "a freed intercommunicator");
    sweep(Comm.class, goneInter, "a freed intercommunicator");
    sweep(Comm.class, MPI.COMM_NULL, "COMM_NULL");
    sweep(Intracomm.class, MPI.COMM_NULL, "COMM_NULL");
    int[] sum = new int[1];
    w.Allreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(n, sum[0], "a collective after the calls on freed communicators");
  }

  /**
   * Every public instance method that cls declares, called on target with
   * zeros, false and nulls for its arguments: IllegalStateException naming
   * the freed (or null) communicator, before any MPI call.
   */
  static void sweep(Class<?> cls, Comm target, String what) {
    int swept = 0;
    for (Method m : cls.getDeclaredMethods()) {
      if (!Modifier.isPublic(m.getModifiers()) || Modifier.isStatic(m.getModifiers()) || m.isSynthetic()
          || m.isBridge()) {
        continue;
      }
      Class<?>[] types = m.getParameterTypes();
      Object[] args = new Object[types.length];
      for (int i = 0; i < types.length; i++) {
        args[i] = types[i] == int.class ? Integer.valueOf(0)
            : types[i] == boolean.class ? Boolean.FALSE
            : types[i] == long.class ? Long.valueOf(0) : null;
      }
      String call = what + ": " + cls.getSimpleName() + "." + m.getName() + Arrays.toString(types);
      long[] calls = ErrTestHelp.counts();
      Throwable thrown = null;
      try {
        m.invoke(target, args);
      } catch (InvocationTargetException e) {
        thrown = e.getCause();
      } catch (IllegalAccessException e) {
        Check.fail(call + ": " + e);
      }
      Check.isTrue(thrown instanceof IllegalStateException && thrown.getMessage().startsWith("the communicator"),
          call + ": IllegalStateException naming the communicator, got " + thrown);
      Check.eq("", ErrTestHelp.changingCallsSince(calls), call + ": MPI calls");
      swept++;
    }
    Check.isTrue(swept > 0, what + ": " + cls.getSimpleName() + " has public methods");
  }

  // ---- After Finalize ----

  static void afterEnd(Intracomm w) {
    // Objects made before the end, to call on afterwards.
    Intracomm dup = w.Dup();
    Cartcomm grid = w.Create_cart(new int[] {n}, new boolean[] {false}, false);
    Graphcomm ring = ring(w);
    Group g = w.Group();
    Status s = w.Sendrecv(new int[1], 0, 1, MPI.INT, me, 3, new int[1], 0, 1, MPI.INT, me, 3);
    int[] into = {-5};
    Request pending = w.Irecv(into, 0, 1, MPI.INT, MPI.PROC_NULL, 4);
    int records = ErrTestHelp.recordsAlive();
    w.Barrier();
    MPI.Finalize();

    String ended = "MPI has ended";
    Request[] set = {pending};
    Status[] sts = {new Status()};
    List<Case> cases = new ArrayList<>(Arrays.asList(
        new Case("Wait", ISE, ended, () -> pending.Wait()),
        new Case("Wait into a status", ISE, ended, () -> pending.Wait(sts[0])),
        new Case("Test", ISE, ended, pending::Test),
        new Case("Cancel", ISE, ended, pending::Cancel),
        new Case("Waitall", ISE, ended, () -> Request.Waitall(set)),
        new Case("Waitall into statuses", ISE, ended, () -> Request.Waitall(set, sts)),
        new Case("Testall", ISE, ended, () -> Request.Testall(set)),
        new Case("Waitany", ISE, ended, () -> Request.Waitany(set)),
        new Case("Testany", ISE, ended, () -> Request.Testany(set)),
        new Case("Waitsome", ISE, ended, () -> Request.Waitsome(set)),
        new Case("Testsome", ISE, ended, () -> Request.Testsome(set, sts)),
        new Case("Send", ISE, ended, () -> w.Send(ints, 0, 1, MPI.INT, me, 0)),
        new Case("Ssend", ISE, ended, () -> dup.Ssend(ints, 0, 1, MPI.INT, me, 0)),
        new Case("Recv", ISE, ended, () -> w.Recv(ints, 0, 1, MPI.INT, me, 0)),
        new Case("Isend", ISE, ended, () -> w.Isend(ints, 0, 1, MPI.INT, me, 0)),
        new Case("Irecv", ISE, ended, () -> w.Irecv(ints, 0, 1, MPI.INT, me, 0)),
        new Case("Sendrecv", ISE, ended, () -> w.Sendrecv(ints, 0, 1, MPI.INT, me, 0, ints, 8, 1, MPI.INT, me, 0)),
        new Case("Probe", ISE, ended, () -> w.Probe(me, 0)),
        new Case("Iprobe", ISE, ended, () -> w.Iprobe(me, 0)),
        new Case("Get_count", ISE, ended, () -> s.Get_count(MPI.INT)),
        new Case("Get_elements", ISE, ended, () -> s.Get_elements(MPI.INT)),
        new Case("Test_cancelled", ISE, ended, s::Test_cancelled),
        new Case("Size", ISE, ended, dup::Size),
        new Case("Rank", ISE, ended, dup::Rank),
        new Case("Group", ISE, ended, dup::Group),
        new Case("Dup", ISE, ended, w::Dup),
        new Case("Free", ISE, ended, dup::Free),
        new Case("Split", ISE, ended, () -> w.Split(0, 0)),
        new Case("Creat", ISE, ended, () -> w.Creat(g)),
        new Case("Barrier", ISE, ended, w::Barrier),
        new Case("Bcast", ISE, ended, () -> w.Bcast(ints, 0, 1, MPI.INT, 0)),
        new Case("Allreduce", ISE, ended, () -> w.Allreduce(ints, 0, ints, 8, 1, MPI.INT, MPI.SUM)),
        new Case("Gather", ISE, ended, () -> w.Gather(ints, 0, 1, MPI.INT, ints, 8, 1, MPI.INT, 0)),
        new Case("Create_cart", ISE, ended, () -> w.Create_cart(new int[] {1}, new boolean[] {false}, false)),
        new Case("Set_errhandler", ISE, ended, () -> w.Set_errhandler(MPI.ERRORS_RETURN)),
        new Case("Get_errhandler", ISE, ended, w::Get_errhandler),
        new Case("Compare", ISE, ended, () -> Comm.Compare(w, dup)),
        new Case("Test_inter", ISE, ended, w::Test_inter),
        new Case("Attr_get", ISE, ended, () -> w.Attr_get(MPI.TAG_UB)),
        new Case("Topo_test", ISE, ended, grid::Topo_test),
        new Case("Cartcomm.Get", ISE, ended, grid::Get),
        new Case("Shift", ISE, ended, () -> grid.Shift(0, 1)),
        new Case("Coords", ISE, ended, () -> grid.Coords(0)),
        new Case("Cartdim_get", ISE, ended, grid::Cartdim_get),
        new Case("Sub", ISE, ended, () -> grid.Sub(new boolean[] {true})),
        new Case("Graphcomm.Get", ISE, ended, ring::Get),
        new Case("Neighbours", ISE, ended, () -> ring.Neighbours(0)),
        new Case("Graphdims_get", ISE, ended, ring::Graphdims_get),
        new Case("Group.Size", ISE, ended, g::Size),
        new Case("Group.Rank", ISE, ended, g::Rank),
        new Case("Group.Incl", ISE, ended, () -> g.Incl(new int[] {0})),
        new Case("Group.Union", ISE, ended, () -> Group.Union(g, g)),
        new Case("Contiguous", ISE, ended, () -> Datatype.Contiguous(2, MPI.INT)),
        new Case("Wtime", ISE, ended, MPI::Wtime),
        new Case("Wtick", ISE, ended, MPI::Wtick),
        new Case("Get_processor_name", ISE, ended, MPI::Get_processor_name),
        new Case("Buffer_attach", ISE, ended, () -> MPI.Buffer_attach(new byte[64])),
        new Case("Buffer_detach", ISE, ended, MPI::Buffer_detach),
        new Case("Query_thread", ISE, ended, MPI::Query_thread),
        new Case("Is_thread_main", ISE, ended, MPI::Is_thread_main),
        new Case("a second Finalize", ISE, "MPI has ended already", MPI::Finalize),
        new Case("Init again", ISE, "it cannot be started again", () -> MPI.Init(new String[0]))));
    run(cases, "after Finalize");
    Check.isTrue(!pending.Is_null(), "after Finalize: the refused calls left the request as it was");
    Check.eq(records, ErrTestHelp.recordsAlive(), "after Finalize: its record is still held");
    Check.eq(-5, into[0], "after Finalize: nothing stored into the receive's array");
    Check.isTrue(MPI.Initialized() && MPI.Is_finalized(), "Initialized and Is_finalized after Finalize");
    pending.Free();  // a release after the end: the record's memory, no MPI call
    Check.eq(records - 1, ErrTestHelp.recordsAlive(), "after Finalize: Free gives the record back");
  }
}
