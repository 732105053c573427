package mpi;

/**
 * An intracommunicator: construction of new communicators from it, the
 * barrier, the collective data movement and the reductions on Java arrays.
 *
 * <p>Buffers are Java arrays of the element type of their datatype (see
 * {@link Datatype}); offsets count elements of the array. Every method checks
 * its arguments before it reaches MPI and throws NullPointerException,
 * IllegalArgumentException or ArrayIndexOutOfBoundsException on a mistake,
 * and ReadOnlyBufferException for a read-only ByteBuffer where the process
 * receives (a file mapped read-only, or a read-only view). Arguments that
 * MPI reads only at the root are checked, and may be null, only there.
 *
 * <p>Units: an offset counts elements of its array; a count counts items of
 * its datatype; a displacement counts extents of its datatype (items), from
 * the buffer's offset. Per-process arrays (counts, displacements) have an
 * entry per process of the communicator, in rank order; longer ones are
 * read only that far. The items of a buffer must lie inside its array, from
 * its offset on.
 *
 * <p>Every public method here is collective: every process of the
 * communicator calls it, in the same order, with matching arguments (the same root, counts that agree between sender and
 * receiver). What the front cannot check (a count that disagrees with the
 * peer's, a rank out of range in a topology) is MPI's error, which aborts
 * the job under MPI's default error handler.
 *
 * <p>A method that makes a communicator returns null where MPI gives the
 * null communicator (a process outside the new communicator).
 */
public class Intracomm extends Comm {
  /** Rank of this process, asked once (it never changes). */
  private int rank = -1;

  /** Wraps an MPI_Comm handle of an intracommunicator that MPI made. */
  Intracomm(long handle) {
    super(handle);
  }

  /**
   * An intracommunicator of a subclass: a duplicate of comm, as
   * {@link Comm#Comm(Comm)} makes it. Collective over comm.
   *
   * @param comm the intracommunicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Intracomm(Intracomm comm) {
    super(duplicateOf(comm));
  }

  // ---- Wrapping of new handles ----

  private static volatile long nullHandle;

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

  /** The number of processes, asked of MPI on first use (the ranks point-to-point calls name). */
  int size() {
    return peers();
  }

  /** The rank of this process, asked of MPI on first use. */
  int rank() {
    if (rank < 0) {
      rank = Rank();
    }
    return rank;
  }

  /**
   * A duplicate of this communicator (MPI_Comm_dup), of the receiver's class
   * (a {@link Cartcomm} or {@link Graphcomm} keeps its topology). Collective.
   *
   * @return the duplicate, to free with {@link #Free}
   * @throws IllegalStateException if this communicator was freed
   */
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
   * MPI.UNDEFINED. Collective.
   *
   * @param color the new communicator's color: not negative, or
   *     {@link MPI#UNDEFINED} for none
   * @param key the order of the process in its new communicator
   * @return the new communicator of this process's color, or null
   */
  public Intracomm Split(int color, int key) {
    return wrap(split(color, key));
  }

  /**
   * A communicator of the processes of group. Collective: every process of
   * this communicator calls it, with the same group.
   *
   * @param group a subgroup of this communicator's group
   * @return the new communicator, or null on a process outside group
   * @throws NullPointerException if group is null
   * @throws IllegalStateException if group was freed
   */
  public Intracomm Creat(Group group) {
    Group.live(group, "group");
    return wrap(creat(group));
  }

  /** Blocks until every process of the communicator has called it. Collective. */
  public native void Barrier();

  /**
   * A communicator with a Cartesian grid of dims.length dimensions, of
   * dims[i] processes each, periodic where periods[i] is true. Processes
   * beyond the grid get null. Collective, with the same arguments everywhere.
   *
   * @param dims the processes in each dimension; their product at most the
   *     communicator's size ({@link Cartcomm#Create_dims} can choose them)
   * @param periods whether each dimension wraps around; at least
   *     dims.length entries
   * @param reorder whether MPI may give the processes new ranks
   * @return the grid's communicator, or null on a process beyond the grid
   * @throws NullPointerException if dims or periods is null
   * @throws IllegalArgumentException if periods is shorter than dims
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
   * edges (the MPI form). Processes beyond the graph get null. Collective,
   * with the same arguments everywhere.
   *
   * @param index entry i: the total number of neighbours of nodes 0 to i
   * @param edges the neighbour lists of nodes 0, 1, ..., one after another;
   *     at least index[index.length - 1] entries
   * @param reorder whether MPI may give the processes new ranks
   * @return the graph's communicator, or null on a process beyond the graph
   * @throws NullPointerException if index or edges is null
   * @throws IllegalArgumentException if edges is shorter than index names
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
   * elsewhere is accepted). Collective over both groups.
   *
   * @param localLeader the rank in this communicator of its leader
   * @param peer a communicator that holds both leaders (at the local leader)
   * @param remoteLeader the rank in peer of the other group's leader (read at
   *     the local leader)
   * @param tag the tag of the leaders' messages on peer
   * @return the intercommunicator
   */
  public Intercomm Intercomm_create(int localLeader, Intracomm peer, int remoteLeader, int tag) {
    return Intercomm.wrap(Create_intercomm(localLeader, peer, remoteLeader, tag));
  }

  // ---- Collective data movement ----

  /**
   * Broadcasts count items at offset of buf from root to every process.
   * Collective.
   *
   * @param buf the array: sent from at the root, received into elsewhere
   * @param offset the element of buf where the items start
   * @param count the items of type
   * @param type the datatype of the items
   * @param root the rank of the sender
   * @throws IllegalArgumentException if root is not a rank, count is
   *     negative, or buf is not of type's element type
   * @throws NullPointerException if buf or type is null
   * @throws ArrayIndexOutOfBoundsException if the items do not fit buf
   * @throws IllegalStateException if type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer on a process other than root
   */
  public void Bcast(Object buf, int offset, int count, Datatype type, int root) {
    CommArgs.root(root, size());
    CommArgs.itemsInArray(buf, offset, count, type, "buf");
    if (rank() != root) {
      CommArgs.writable(buf);  // received into off the root
    }
    bcast(buf, offset, count, type, root);
  }

  /**
   * Gathers sendcount items from each process into recvbuf at root, in rank
   * order. Collective; the receive arguments are read (and checked) only at
   * root.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type, at
   *     root
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received; not null anywhere
   * @param root the rank of the receiving process
   * @throws NullPointerException if a buffer or datatype that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, or an array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public void Gather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    CommArgs.root(root, size());
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.notNull(recvtype, "recvtype").checkUsable("recvtype");
    if (rank() == root) {
      CommArgs.count(recvcount, "recvcount");
      CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.items(recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    }
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      gather(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf at root: those of
   * rank i as recvcount[i] items at displs[i] extents from recvoffset. The
   * receive arguments are read only at root. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type, at
   *     root
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process: the items of recvtype received from it
   * @param displs per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @param root the rank of the receiving process
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a per-process array is shorter than the communicator, or an
   *     array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its array
   *     from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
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
      CommArgs.writable(recvbuf);
    }
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    }
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      gatherv(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, recvtype, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Scatters sendcount items to each process from sendbuf at root, in rank
   * order. Collective; the send arguments are read (and checked) only at
   * root.
   *
   * @param sendbuf the array to send from, of sendtype's element type, at root
   * @param sendoffset the element of sendbuf where the items for rank 0 start
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent; not null anywhere
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received
   * @param root the rank of the sending process
   * @throws NullPointerException if a buffer or datatype that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, or an array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    CommArgs.root(root, size());
    CommArgs.notNull(sendtype, "sendtype").checkUsable("sendtype");
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (rank() == root) {
      CommArgs.count(sendcount, "sendcount");
      CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * size(), sendtype, "sendbuf");
    }
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      plan.items(sendbuf, sendoffset, (long) sendcount * size(), sendtype, false);
    }
    plan.arm();
    try {
      scatter(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Scatters from sendbuf at root sendcount[i] items at displs[i] extents
   * from sendoffset to rank i. The send arguments are read only at root.
   * Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type, at root
   * @param sendoffset the element of sendbuf that displacements count from
   * @param sendcount per process: the items of sendtype sent to it
   * @param displs per process: where its items start, in extents of
   *     sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received
   * @param root the rank of the sending process
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a per-process array is shorter than the communicator, or an
   *     array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its array
   *     from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (rank() == root) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
    }
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      plan.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, false);
    }
    plan.arm();
    try {
      scatterv(sendbuf, sendoffset, sendcount, displs, sendtype, recvbuf, recvoffset, recvcount, recvtype, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf on every
   * process, in rank order. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, or an array is
   *     not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      allgather(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf on every
   * process: those of rank i as recvcount[i] items at displs[i] extents from
   * recvoffset. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process: the items of recvtype received from it
   * @param displs per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-process array is shorter than the communicator, or an
   *     array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its array
   *     from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    int n = size();
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      allgatherv(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, recvtype);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Sends sendcount items to each process and receives recvcount from each,
   * in rank order: block i of sendbuf goes to rank i, block i of recvbuf
   * comes from rank i. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the block for rank 0 starts
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the block of rank 0 goes
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, or an array is
   *     not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    int n = size();
    CommArgs.count(sendcount, "sendcount");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * n, sendtype, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    plan.items(sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    plan.arm();
    try {
      alltoall(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype);
    } finally {
      plan.disarm();
    }
  }

  /**
   * All-to-all with a count and a displacement per process on each side:
   * sendcount[i] items at sdispls[i] go to rank i, recvcount[i] items from
   * rank i land at rdispls[i]. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf that sdispls count from
   * @param sendcount per process: the items of sendtype sent to it
   * @param sdispls per process: where its items start, in extents of
   *     sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the array to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that rdispls count from
   * @param recvcount per process: the items of recvtype received from it
   * @param rdispls per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-process array is shorter than the communicator, or an
   *     array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its array
   *     from its offset
   * @throws IllegalStateException if a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                        Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    int n = size();
    CommArgs.perProcess(sendcount, n, "sendcount");
    CommArgs.perProcess(sdispls, n, "sdispls");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(rdispls, n, "rdispls");
    CommArgs.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, "sendbuf");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, true);
    plan.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, false);
    plan.arm();
    try {
      alltoallv(sendbuf, sendoffset, sendcount, sdispls, sendtype, recvbuf, recvoffset, recvcount, rdispls, recvtype);
    } finally {
      plan.disarm();
    }
  }

  // ---- Reductions ----

  /**
   * Combines count items of every process with op, item by item, into
   * recvbuf at root (read and checked only there). Collective.
   *
   * @param sendbuf the array of this process's items, of type's element type
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into at root
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op a predefined operation defined on type
   * @param root the rank of the receiving process
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if root is not a rank, count is negative, an array is
   *     not of type's element type, or op is not a predefined operation
   *     defined on type (see {@link Op}; derived datatypes are refused)
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public void Reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root) {
    CommArgs.root(root, size());
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    if (rank() == root) {
      CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.items(recvbuf, recvoffset, count, type, true);
    }
    plan.items(sendbuf, sendoffset, count, type, false);
    plan.arm();
    try {
      reduce(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Combines count items of every process with op, item by item, into
   * recvbuf on every process. Collective.
   *
   * @param sendbuf the array of this process's items, of type's element type
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op a predefined operation defined on type
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if count is negative, an array is
   *     not of type's element type, or op is not a predefined operation
   *     defined on type (see {@link Op}; derived datatypes are refused)
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                        Datatype type, Op op) {
    reduceAll(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, false);
  }

  /**
   * Combines the items of every process with op and scatters the result:
   * rank i receives recvcounts[i] items. Collective.
   *
   * @param sendbuf the array of this process's items (the sum of recvcounts
   *     of them), of type's element type
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive this process's share of the results
   * @param recvoffset the element of recvbuf where they go
   * @param recvcounts per process: the items of the result it receives
   * @param type a basic datatype
   * @param op a predefined operation defined on type
   * @throws NullPointerException if a buffer, recvcounts, type or op is null
   * @throws IllegalArgumentException if recvcounts is shorter than the
   *     communicator, a count is negative, an array is not of type's element
   *     type, or op is not a predefined operation
   *     defined on type (see {@link Op}; derived datatypes are refused)
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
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
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, recvcounts[rank()], type, true);
    plan.items(sendbuf, sendoffset, total, type, false);
    plan.arm();
    try {
      reduce_scatter(sendbuf, sendoffset, recvbuf, recvoffset, recvcounts, type, op);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Combines with op the items of ranks 0 to this one (inclusive prefix),
   * item by item, into recvbuf. Collective.
   *
   * @param sendbuf the array of this process's items, of type's element type
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op a predefined operation defined on type
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if count is negative, an array is
   *     not of type's element type, or op is not a predefined operation
   *     defined on type (see {@link Op}; derived datatypes are refused)
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                   Datatype type, Op op) {
    reduceAll(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, true);
  }

  /**
   * Allreduce, or Scan (prefix): the same checks and loans, a result on
   * every rank.
   */
  private void reduceAll(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count, Datatype type,
                         Op op, boolean prefix) {
    CommArgs.op(op, type);
    CommArgs.nativeOrder(sendbuf, "sendbuf");
    CommArgs.nativeOrder(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
    CommArgs.writable(recvbuf);
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, count, type, true);
    plan.items(sendbuf, sendoffset, count, type, false);
    plan.arm();
    try {
      if (prefix) {
        scan(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op);
      } else {
        allreduce(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op);
      }
    } finally {
      plan.disarm();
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
