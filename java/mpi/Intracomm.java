package mpi;

/**
 * An intracommunicator: construction of new communicators from it, the
 * barrier, the collective data movement and the reductions on Java arrays.
 *
 * <p>Buffers are Java arrays of the element type of their datatype (see
 * {@link Datatype}); offsets count elements of the array. Every method checks
 * its arguments before it reaches MPI and throws NullPointerException,
 * IllegalArgumentException or ArrayIndexOutOfBoundsException on a mistake.
 * Arguments that MPI reads only at the root are checked, and may be null,
 * only there.
 *
 * <p>A method that makes a communicator returns null where MPI gives the
 * null communicator (a process outside the new communicator).
 */
public class Intracomm extends Comm {
  /** Size of the communicator and rank of this process, asked once (they never change). */
  private int size = -1;
  private int rank = -1;

  /** Wraps an MPI_Comm handle. */
  protected Intracomm(long handle) {
    super(handle);
  }

  // ---- Wrapping of new handles ----

  private static long nullHandle;

  /** The handle of COMM_NULL, a constant of the MPI library. */
  static long nullHandle() {
    if (nullHandle == 0) {
      Comm c = new Comm(0);
      c.GetComm(0);
      nullHandle = c.handle;
    }
    return nullHandle;
  }

  /** An Intracomm around h, or null for COMM_NULL. */
  static Intracomm wrap(long h) {
    return h == nullHandle() ? null : new Intracomm(h);
  }

  /** The number of processes, asked of MPI on first use. */
  int size() {
    if (size < 0) {
      size = Size();
    }
    return size;
  }

  /** The rank of this process, asked of MPI on first use. */
  int rank() {
    if (rank < 0) {
      rank = Rank();
    }
    return rank;
  }

  /** A duplicate of this communicator (MPI_Comm_dup): an Intracomm, or of the receiver's topology class. Collective. */
  @Override
  public Intracomm Dup() {
    return (Intracomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Intracomm(h);
  }

  // ---- Construction ----

  /**
   * Splits the communicator: processes of equal color form one new
   * communicator, ordered by key (ties by rank here). Returns null for color
   * MPI.UNDEFINED.
   */
  public Intracomm Split(int color, int key) {
    return wrap(split(color, key));
  }

  /** The communicator of the processes of group (a subgroup of this one); null outside it. */
  public Intracomm Creat(Group group) {
    Group.live(group, "group");
    return wrap(creat(group));
  }

  /** Blocks until every process of the communicator has called it. */
  public native void Barrier();

  /**
   * A communicator with a Cartesian grid of dims.length dimensions, of
   * dims[i] processes each, periodic where periods[i] is true. Processes
   * beyond the grid get null.
   */
  public Cartcomm Create_cart(int[] dims, boolean[] periods, boolean reorder) {
    CommArgs.notNull(dims, "dims");
    CommArgs.notNull(periods, "periods");
    if (periods.length < dims.length) {
      throw new IllegalArgumentException("periods has " + periods.length + " entries, dims has " + dims.length);
    }
    return Cartcomm.wrap(GetCart(dims, periods, reorder), dims.length);
  }

  /**
   * A communicator with the graph of index.length nodes given by index and
   * edges (the MPI form). Processes beyond the graph get null.
   */
  public Graphcomm Create_graph(int[] index, int[] edges, boolean reorder) {
    CommArgs.notNull(index, "index");
    CommArgs.notNull(edges, "edges");
    if (index.length > 0 && edges.length < index[index.length - 1]) {
      throw new IllegalArgumentException("edges has " + edges.length + " entries, index names "
          + index[index.length - 1]);
    }
    return Graphcomm.wrap(GetGraph(index, edges, reorder));
  }

  /**
   * An intercommunicator between this communicator and the one whose leader
   * is remoteLeader in peer. peer is read only at localLeader (null
   * elsewhere is accepted).
   */
  public Intercomm Intercomm_create(int localLeader, Intracomm peer, int remoteLeader, int tag) {
    return Intercomm.wrap(Create_intercomm(localLeader, peer, remoteLeader, tag));
  }

  // ---- Collective data movement ----

  /** Broadcasts count items at offset of buf from root to every process. */
  public void Bcast(Object buf, int offset, int count, Datatype type, int root) {
    CommArgs.root(root, size());
    CommArgs.packedBuffer(buf, offset, count, type, "buf");
    bcast(buf, offset, count, type, root);
  }

  /** Gathers sendcount items from each process into recvbuf at root, in rank order. */
  public void Gather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    CommArgs.root(root, size());
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.notNull(recvtype, "recvtype").checkUsable("recvtype");
    if (rank() == root) {
      CommArgs.count(recvcount, "recvcount");
      CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
    }
    int k = 0;
    if (rank() == root) {
      LoanPlan.items(k++, recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    }
    LoanPlan.items(k++, sendbuf, sendoffset, sendcount, sendtype, false);
    LoanPlan.arm(k);
    try {
      gather(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      LoanPlan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf at root: those of
   * rank i as recvcount[i] items at displs[i] extents from recvoffset. The
   * receive arguments are read only at root.
   */
  public void Gatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    if (rank() == root) {
      CommArgs.perProcess(recvcount, n, "recvcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    }
    int k = 0;
    if (rank() == root) {
      LoanPlan.blocks(k++, recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    }
    LoanPlan.items(k++, sendbuf, sendoffset, sendcount, sendtype, false);
    LoanPlan.arm(k);
    try {
      gatherv(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, recvtype, root);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Scatters sendcount items to each process from sendbuf at root, in rank order. */
  public void Scatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    CommArgs.root(root, size());
    CommArgs.notNull(sendtype, "sendtype").checkUsable("sendtype");
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    if (rank() == root) {
      CommArgs.count(sendcount, "sendcount");
      CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * size(), sendtype, "sendbuf");
    }
    LoanPlan.items(0, recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      LoanPlan.items(1, sendbuf, sendoffset, (long) sendcount * size(), sendtype, false);
    }
    LoanPlan.arm(rank() == root ? 2 : 1);
    try {
      scatter(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      LoanPlan.disarm();
    }
  }

  /**
   * Scatters from sendbuf at root sendcount[i] items at displs[i] extents
   * from sendoffset to rank i. The send arguments are read only at root.
   */
  public void Scatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    if (rank() == root) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
    }
    LoanPlan.items(0, recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      LoanPlan.blocks(1, sendbuf, sendoffset, sendcount, displs, n, sendtype, false);
    }
    LoanPlan.arm(rank() == root ? 2 : 1);
    try {
      scatterv(sendbuf, sendoffset, sendcount, displs, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Gathers sendcount items from each process into recvbuf on every process. */
  public void Allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
    LoanPlan.items(0, recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    LoanPlan.items(1, sendbuf, sendoffset, sendcount, sendtype, false);
    LoanPlan.arm(2);
    try {
      allgather(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Gatherv to every process. */
  public void Allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    int n = size();
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    LoanPlan.blocks(0, recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    LoanPlan.items(1, sendbuf, sendoffset, sendcount, sendtype, false);
    LoanPlan.arm(2);
    try {
      allgatherv(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, recvtype);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Sends sendcount items to each process and receives recvcount from each, in rank order. */
  public void Alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    int n = size();
    CommArgs.count(sendcount, "sendcount");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * n, sendtype, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
    LoanPlan.items(0, recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    LoanPlan.items(1, sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    LoanPlan.arm(2);
    try {
      alltoall(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** All-to-all with a count and a displacement (in extents) per process on each side. */
  public void Alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                        Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    int n = size();
    CommArgs.perProcess(sendcount, n, "sendcount");
    CommArgs.perProcess(sdispls, n, "sdispls");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(rdispls, n, "rdispls");
    CommArgs.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, "sendbuf");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, "recvbuf");
    LoanPlan.blocks(0, recvbuf, recvoffset, recvcount, rdispls, n, recvtype, true);
    LoanPlan.blocks(1, sendbuf, sendoffset, sendcount, sdispls, n, sendtype, false);
    LoanPlan.arm(2);
    try {
      alltoallv(sendbuf, sendoffset, sendcount, sdispls, sendtype, recvbuf, recvoffset, recvcount, rdispls, recvtype);
    } finally {
      LoanPlan.disarm();
    }
  }

  // ---- Reductions ----

  /** Combines count items of every process with op into recvbuf at root (read only there). */
  public void Reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root) {
    CommArgs.root(root, size());
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    if (rank() == root) {
      CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
    }
    int k = 0;
    if (rank() == root) {
      LoanPlan.items(k++, recvbuf, recvoffset, count, type, true);
    }
    LoanPlan.items(k++, sendbuf, sendoffset, count, type, false);
    LoanPlan.arm(k);
    try {
      reduce(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, root);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Combines count items of every process with op into recvbuf on every process. */
  public void Allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                        Datatype type, Op op) {
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
    LoanPlan.items(0, recvbuf, recvoffset, count, type, true);
    LoanPlan.items(1, sendbuf, sendoffset, count, type, false);
    LoanPlan.arm(2);
    try {
      allreduce(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op);
    } finally {
      LoanPlan.disarm();
    }
  }

  /**
   * Combines the items of every process with op and scatters the result:
   * rank i receives recvcounts[i] items.
   */
  public void Reduce_scatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int[] recvcounts,
                             Datatype type, Op op) {
    int n = size();
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.perProcess(recvcounts, n, "recvcounts");
    long total = CommArgs.sum(recvcounts, n, "recvcounts");
    CommArgs.buffer(sendbuf, sendoffset, total, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, recvcounts[rank()], type, "recvbuf");
    LoanPlan.items(0, recvbuf, recvoffset, recvcounts[rank()], type, true);
    LoanPlan.items(1, sendbuf, sendoffset, total, type, false);
    LoanPlan.arm(2);
    try {
      reduce_scatter(sendbuf, sendoffset, recvbuf, recvoffset, recvcounts, type, op);
    } finally {
      LoanPlan.disarm();
    }
  }

  /** Combines with op the items of ranks 0 to this one (inclusive prefix). */
  public void Scan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                   Datatype type, Op op) {
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
    LoanPlan.items(0, recvbuf, recvoffset, count, type, true);
    LoanPlan.items(1, sendbuf, sendoffset, count, type, false);
    LoanPlan.arm(2);
    try {
      scan(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op);
    } finally {
      LoanPlan.disarm();
    }
  }

  // ---- Natives: each reaches MPI at once and checks nothing ----

  native long split(int color, int key);

  native long creat(Group group);

  native long GetCart(int[] dims, boolean[] periods, boolean reorder);

  native long GetGraph(int[] index, int[] edges, boolean reorder);

  native long Create_intercomm(int localLeader, Intracomm peer, int remoteLeader, int tag);

  native void bcast(Object buf, int offset, int count, Datatype type, int root);

  native void gather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root);

  native void gatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype, int root);

  native void scatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root);

  native void scatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root);

  native void allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object recvbuf, int recvoffset, int recvcount, Datatype recvtype);

  native void allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype);

  native void alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype);

  native void alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                        Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype);

  native void reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root);

  native void allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                        Datatype type, Op op);

  native void reduce_scatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int[] recvcounts,
                             Datatype type, Op op);

  native void scan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                   Datatype type, Op op);
}
