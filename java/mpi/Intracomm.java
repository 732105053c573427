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
 * receiver). What the front cannot check (a count that disagrees with
 * another process's, a root that differs between them) is MPI's error, for
 * the communicator's error handler (see {@link Comm}): under the default one
 * it ends the job, under {@link MPI#ERRORS_RETURN} the call throws
 * {@link MPIException} and stores nothing into its Java arrays.
 *
 * <p>A direct ByteBuffer may be both the send and the receive buffer of a
 * call only where the items sent and those received do not overlap: MPI
 * refuses aliased buffers, and the call throws IllegalArgumentException
 * instead (work in place with {@code MPI.IN_PLACE} as the send buffer). A
 * Java array may be both, as the binding copies it.
 *
 * <p>A method that makes a communicator returns null where MPI gives the
 * null communicator (a process outside the new communicator), not
 * {@link MPI#COMM_NULL}: code that tests for null keeps working.
 *
 * <p>Each collective has a non-blocking form (Ibarrier, Ibcast, ...,
 * Iexscan) with the arguments of the blocking one, which returns a
 * {@link Request} at once: its native record copies a Java array's items
 * sent now, receives into memory of its own and stores into the receive
 * array when the request completes (do not use the receive array's items
 * until then), keeps copies of the count and displacement arrays, and keeps
 * the arrays and direct buffers from the collector. Several may be pending
 * on one communicator; every process starts them in the same order and may
 * complete them in any. {@link MPI#IN_PLACE} as the send buffer (the
 * receive buffer of Scatter and Scatterv at the root) makes a collective
 * work in its receive buffer, in the blocking and the non-blocking forms;
 * one direct ByteBuffer given as both sides over overlapping items is
 * refused (IllegalArgumentException), and a read-only ByteBuffer as a
 * receive side too (ReadOnlyBufferException).
 *
 * <p>The collective data movement takes buffers of {@link MPI#OBJECT} too,
 * datatypes of objects on both sides: each process's objects travel
 * serialized, and arrive as copies; a process that cannot serialize its
 * objects makes the call throw {@link ObjectMessageException} on every
 * process. {@link #Bcast_object} and its kin move one object per process.
 * The reductions combine objects with an operation of the program's own
 * (see {@link #Reduce}); their non-blocking forms refuse objects.
 */
public class Intracomm extends Comm {
  /**
   * Rank of this process, asked once (it never changes). Threads may race to
   * fill it, safely at every level, as Comm's count of peers (the same value
   * whoever asks).
   */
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

  /**
   * COMM_NULL's handle, asked on first use: volatile, and the same constant
   * whichever thread asks first, so safe at every thread level.
   */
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

  /**
   * Starts a duplicate of this communicator with the same group and topology (MPI_Comm_idup);
   * see {@link Comm#Idup}. Collective.
   *
   * @return the new Intracomm, usable once its request ({@link #Idup_request}) has completed
   */
  @Override
  public Intracomm Idup() {
    return (Intracomm) super.Idup();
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
   * @return the new communicator of this process's color, or null (not
   *     {@link MPI#COMM_NULL}) for color MPI.UNDEFINED
   * @throws IllegalArgumentException if color is negative and not
   *     MPI.UNDEFINED
   * @throws IllegalStateException if this communicator was freed
   */
  public Intracomm Split(int color, int key) {
    live();
    if (color < 0 && color != MPI.UNDEFINED) {
      throw new IllegalArgumentException("color " + color + " is negative and not MPI.UNDEFINED");
    }
    return wrap(split(color, key));
  }

  /**
   * A communicator of the processes of group. Collective: every process of
   * this communicator calls it, with the same group.
   *
   * @param group a subgroup of this communicator's group
   * @return the new communicator, or null (not {@link MPI#COMM_NULL}) on a
   *     process outside group
   * @throws NullPointerException if group is null
   * @throws IllegalArgumentException if group is {@link MPI#GROUP_NULL}
   * @throws IllegalStateException if this communicator or group was freed
   */
  public Intracomm Creat(Group group) {
    live();
    Group.live(group, "group");
    return wrap(creat(group));
  }

  /**
   * Blocks until every process of the communicator has called it. Collective.
   *
   * @throws IllegalStateException if this communicator was freed, or is
   *     {@link MPI#COMM_NULL}
   */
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
   * @return the grid's communicator, or null (not {@link MPI#COMM_NULL}) on
   *     a process beyond the grid
   * @throws NullPointerException if dims or periods is null
   * @throws IllegalArgumentException if periods is shorter than dims, a
   *     dimension is not positive, or the grid has more processes than the
   *     communicator
   * @throws IllegalStateException if this communicator was freed
   */
  public Cartcomm Create_cart(int[] dims, boolean[] periods, boolean reorder) {
    live();
    CommArgs.notNull(dims, "dims");
    CommArgs.notNull(periods, "periods");
    if (periods.length < dims.length) {
      throw new IllegalArgumentException("periods has " + CommArgs.counted(periods.length, "entry", "entries")
          + ", dims has " + dims.length);
    }
    CommArgs.gridFits(dims, size(), "the communicator");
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
   * @return the graph's communicator, or null (not {@link MPI#COMM_NULL}) on
   *     a process beyond the graph
   * @throws NullPointerException if index or edges is null
   * @throws IllegalArgumentException if the graph has more nodes than the
   *     communicator has processes, index is negative or decreasing, edges
   *     is shorter than index names, or an edge names no node of the graph
   * @throws IllegalStateException if this communicator was freed
   */
  public Graphcomm Create_graph(int[] index, int[] edges, boolean reorder) {
    live();
    CommArgs.graph(index, edges);
    if (index.length > size()) {
      throw new IllegalArgumentException("the graph has " + CommArgs.counted(index.length, "node", "nodes")
          + ", the communicator " + CommArgs.counted(size(), "process", "processes"));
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
   * @param tag the tag of the leaders' messages on peer (read at the local
   *     leader: not negative, at most {@link MPI#TAG_UB})
   * @return the intercommunicator
   * @throws IllegalArgumentException if localLeader is not a rank of this
   *     communicator; at the local leader, if peer is
   *     {@link MPI#COMM_NULL}, remoteLeader is not a rank of peer, or tag is
   *     out of range
   * @throws NullPointerException if peer is null at the local leader
   * @throws IllegalStateException if this communicator, or peer at the
   *     local leader, was freed
   */
  public Intercomm Intercomm_create(int localLeader, Intracomm peer, int remoteLeader, int tag) {
    live();
    if (localLeader < 0 || localLeader >= size()) {
      throw new IllegalArgumentException("localLeader " + localLeader + " is not a rank of a communicator of "
          + size());
    }
    if (rank() == localLeader) {
      liveArgument(peer, "peer");
      if (remoteLeader < 0 || remoteLeader >= peer.size()) {
        throw new IllegalArgumentException("remoteLeader " + remoteLeader + " is not a rank of peer, of "
            + peer.size());
      }
      CommArgs.sendTag(tag, "tag");
    }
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
   *     negative, buf is not of type's element type, or the items span more
   *     than Integer.MAX_VALUE bytes (the broadcast moves them as one packed
   *     message, whose size MPI counts in an int)
   * @throws NullPointerException if buf or type is null
   * @throws ArrayIndexOutOfBoundsException if the items do not fit buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer on a process other than root
   */
  public void Bcast(Object buf, int offset, int count, Datatype type, int root) {
    live();
    CommArgs.root(root, size());
    CommArgs.notNull(type, "buf datatype");
    CommArgs.packedFits(count, type, "buf");
    CommArgs.itemsInArray(buf, offset, count, type, "buf");
    if (rank() != root) {
      CommArgs.writable(buf);  // received into off the root
    }
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.bcast(this, (Object[]) buf, offset, count, type, root);
      return;
    }
    boolean atRoot = rank() == root;
    int lo = CommArgs.spanStart(offset, count, type);
    MPI.enter();
    LoanPlan plan = LoanPlan.start().span(buf, lo, CommArgs.spanLength(count, type), type, !atRoot);
    plan.arm();
    try {
      mpiBcast(buf, offset, lo, count, type.handle, type.baseType, root, atRoot);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf at root, in rank
   * order. Collective; the receive arguments are read (and checked) only at
   * root.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or,
   *     at root, {@link MPI#IN_PLACE}: the root's own items are in place in
   *     recvbuf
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public void Gather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      gatherInPlace(recvbuf, recvoffset, recvcount, recvtype, root);
      return;
    }
    CommArgs.root(root, size());
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.notNull(recvtype, "recvtype").checkNotFreed("recvtype");  // DATATYPE_NULL passes off the root
    if (rank() == root) {
      CommArgs.count(recvcount, "recvcount");
      CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    if (sendbuf == recvbuf && rank() == root) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sendtype),
                          CommArgs.reach(recvoffset, (long) recvcount * size(), recvtype));
    }
    if (CommArgs.objects(sendtype, rank() == root ? recvtype : null, "Intracomm.Gather")) {
      ObjectCollectives.gather(this, (Object[]) sendbuf, sendoffset, sendcount, sendtype, (Object[]) recvbuf,
                               recvoffset, new int[] {recvcount}, null, recvtype, root, "Intracomm.Gather");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.items(recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    }
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      mpiGather(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                recvtype.handle, recvtype.baseType, root, rank() == root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf at root: those of
   * rank i as recvcount[i] items at displs[i] extents from recvoffset. The
   * receive arguments are read only at root. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or,
   *     at root, {@link MPI#IN_PLACE}: the root's own items are in place in
   *     recvbuf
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public void Gatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype, int root) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      gathervInPlace(recvbuf, recvoffset, recvcount, displs, recvtype, root);
      return;
    }
    int n = size();
    CommArgs.root(root, n);
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    if (rank() == root) {
      CommArgs.perProcess(recvcount, n, "recvcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    if (sendbuf == recvbuf && rank() == root) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sendtype),
                          CommArgs.reach(recvoffset, recvcount, displs, n, recvtype));
    }
    if (CommArgs.objects(sendtype, rank() == root ? recvtype : null, "Intracomm.Gatherv")) {
      ObjectCollectives.gather(this, (Object[]) sendbuf, sendoffset, sendcount, sendtype, (Object[]) recvbuf,
                               recvoffset, recvcount, displs, recvtype, root, "Intracomm.Gatherv");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    }
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      Datatype rtype = rank() == root ? recvtype : sendtype;  // recvtype is read at the root alone
      mpiGatherv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                 displs, rtype.handle, rtype.baseType, root, rank() == root, n);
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
   * @param recvbuf the array to receive into, of recvtype's element type;
   *     or, at root, {@link MPI#IN_PLACE}: the root's own items stay in
   *     sendbuf
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received
   * @param root the rank of the sending process
   * @throws NullPointerException if a buffer or datatype that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, or an array is not of its datatype's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    live();
    if (recvbuf == MPI.IN_PLACE) {
      scatterInPlace(sendbuf, sendoffset, sendcount, sendtype, root);
      return;
    }
    CommArgs.root(root, size());
    CommArgs.notNull(sendtype, "sendtype").checkNotFreed("sendtype");  // DATATYPE_NULL passes off the root
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (rank() == root) {
      CommArgs.count(sendcount, "sendcount");
      CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * size(), sendtype, "sendbuf");
    }
    if (sendbuf == recvbuf && rank() == root) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, (long) sendcount * size(), sendtype),
                          CommArgs.reach(recvoffset, recvcount, recvtype));
    }
    if (CommArgs.objects(rank() == root ? sendtype : null, recvtype, "Intracomm.Scatter")) {
      ObjectCollectives.scatter(this, (Object[]) sendbuf, sendoffset, new int[] {sendcount}, null, sendtype,
                                (Object[]) recvbuf, recvoffset, recvcount, recvtype, root, "Intracomm.Scatter");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      plan.items(sendbuf, sendoffset, (long) sendcount * size(), sendtype, false);
    }
    plan.arm();
    try {
      mpiScatter(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                 recvtype.handle, recvtype.baseType, root, rank() == root);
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
   * @param recvbuf the array to receive into, of recvtype's element type;
   *     or, at root, {@link MPI#IN_PLACE}: the root's own items stay in
   *     sendbuf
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    live();
    if (recvbuf == MPI.IN_PLACE) {
      scattervInPlace(sendbuf, sendoffset, sendcount, displs, sendtype, root);
      return;
    }
    int n = size();
    CommArgs.root(root, n);
    CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (rank() == root) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
    }
    if (sendbuf == recvbuf && rank() == root) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, displs, n, sendtype),
                          CommArgs.reach(recvoffset, recvcount, recvtype));
    }
    if (CommArgs.objects(rank() == root ? sendtype : null, recvtype, "Intracomm.Scatterv")) {
      ObjectCollectives.scatter(this, (Object[]) sendbuf, sendoffset, sendcount, displs, sendtype, (Object[]) recvbuf,
                                recvoffset, recvcount, recvtype, root, "Intracomm.Scatterv");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    if (rank() == root) {
      plan.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, false);
    }
    plan.arm();
    try {
      Datatype stype = rank() == root ? sendtype : recvtype;  // sendtype is read at the root alone
      mpiScatterv(sendbuf, sendoffset, sendcount, displs, stype.handle, stype.baseType, recvbuf, recvoffset, recvcount,
                  recvtype.handle, recvtype.baseType, root, rank() == root, n);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf on every
   * process, in rank order. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or
   *     {@link MPI#IN_PLACE}: each process's own items are in place in
   *     recvbuf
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      exchangeInPlace(recvbuf, recvoffset, recvcount, recvtype, 0, IN_PLACE_ALLGATHER);
      return;
    }
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * size(), recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sendtype),
                          CommArgs.reach(recvoffset, (long) recvcount * size(), recvtype));
    }
    if (CommArgs.objects(sendtype, recvtype, "Intracomm.Allgather")) {
      ObjectCollectives.allgather(this, (Object[]) sendbuf, sendoffset, sendcount, sendtype, (Object[]) recvbuf,
                                  recvoffset, new int[] {recvcount}, null, recvtype, "Intracomm.Allgather");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * size(), recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      mpiAllgather(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                   recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process into recvbuf on every
   * process: those of rank i as recvcount[i] items at displs[i] extents from
   * recvoffset. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or
   *     {@link MPI#IN_PLACE}: each process's own items are in place in
   *     recvbuf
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      exchangevInPlace(recvbuf, recvoffset, recvcount, displs, recvtype, 0, IN_PLACE_ALLGATHER);
      return;
    }
    int n = size();
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sendtype),
                          CommArgs.reach(recvoffset, recvcount, displs, n, recvtype));
    }
    if (CommArgs.objects(sendtype, recvtype, "Intracomm.Allgatherv")) {
      ObjectCollectives.allgather(this, (Object[]) sendbuf, sendoffset, sendcount, sendtype, (Object[]) recvbuf,
                                  recvoffset, recvcount, displs, recvtype, "Intracomm.Allgatherv");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      mpiAllgatherv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                    recvcount, displs, recvtype.handle, recvtype.baseType, n);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Sends sendcount items to each process and receives recvcount from each,
   * in rank order: block i of sendbuf goes to rank i, block i of recvbuf
   * comes from rank i. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or
   *     {@link MPI#IN_PLACE}: the blocks sent are taken from recvbuf and
   *     replaced there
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      exchangeInPlace(recvbuf, recvoffset, recvcount, recvtype, 0, IN_PLACE_ALLTOALL);
      return;
    }
    int n = size();
    CommArgs.alltoallSides(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, n);
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, (long) sendcount * n, sendtype),
                          CommArgs.reach(recvoffset, (long) recvcount * n, recvtype));
    }
    if (CommArgs.objects(sendtype, recvtype, "Intracomm.Alltoall")) {
      ObjectCollectives.alltoall(this, (Object[]) sendbuf, sendoffset, new int[] {sendcount}, null, sendtype,
                                 (Object[]) recvbuf, recvoffset, new int[] {recvcount}, null, recvtype,
                                 "Intracomm.Alltoall");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    plan.items(sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    plan.arm();
    try {
      mpiAlltoall(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                  recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * All-to-all with a count and a displacement per process on each side:
   * sendcount[i] items at sdispls[i] go to rank i, recvcount[i] items from
   * rank i land at rdispls[i]. Collective.
   *
   * @param sendbuf the array to send from, of sendtype's element type; or
   *     {@link MPI#IN_PLACE}: the blocks sent are taken from recvbuf (as
   *     recvcount and rdispls place them) and replaced there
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
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                        Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      exchangevInPlace(recvbuf, recvoffset, recvcount, rdispls, recvtype, 0, IN_PLACE_ALLTOALL);
      return;
    }
    int n = size();
    CommArgs.alltoallvSides(sendbuf, sendoffset, sendcount, sdispls, sendtype, recvbuf, recvoffset, recvcount, rdispls,
                            recvtype, n);
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sdispls, n, sendtype),
                          CommArgs.reach(recvoffset, recvcount, rdispls, n, recvtype));
    }
    if (CommArgs.objects(sendtype, recvtype, "Intracomm.Alltoallv")) {
      ObjectCollectives.alltoall(this, (Object[]) sendbuf, sendoffset, sendcount, sdispls, sendtype, (Object[]) recvbuf,
                                 recvoffset, recvcount, rdispls, recvtype, "Intracomm.Alltoallv");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, true);
    plan.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, false);
    plan.arm();
    try {
      mpiAlltoallv(sendbuf, sendoffset, sendcount, sdispls, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                   recvcount, rdispls, recvtype.handle, recvtype.baseType, n);
    } finally {
      plan.disarm();
    }
  }

  // ---- Collectives of one object each: the short forms ----

  /**
   * Broadcasts one object from root: Bcast of one item of
   * {@link MPI#OBJECT}. Collective.
   *
   * @param obj the object at root (serializable, or null); ignored elsewhere
   * @param root the rank of the sender
   * @return at root, obj itself; elsewhere a copy of it, deserialized
   * @throws IllegalArgumentException if root is not a rank
   * @throws ObjectMessageException on every process if the root's obj cannot
   *     be serialized (nothing is broadcast), or here if the copy does not
   *     deserialize
   */
  public Object Bcast_object(Object obj, int root) {
    Object[] one = {rank() == root ? obj : null};
    Bcast(one, 0, 1, MPI.OBJECT, root);
    return one[0];
  }

  /**
   * Gathers one object from each process at root, in rank order: Gather of
   * one item of {@link MPI#OBJECT}. Collective.
   *
   * @param obj this process's object: serializable, or null
   * @param root the rank of the receiving process
   * @return at root, the objects of every process (copies, deserialized, its
   *     own too), indexed by rank; null elsewhere
   * @throws IllegalArgumentException if root is not a rank
   * @throws ObjectMessageException on every process if one cannot serialize
   *     its object (nothing is gathered)
   */
  public Object[] Gather_object(Object obj, int root) {
    Object[] all = rank() == root ? new Object[size()] : null;
    Gather(new Object[] {obj}, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT, root);
    return all;
  }

  /**
   * Gathers one object from each process on every process, in rank order:
   * Allgather of one item of {@link MPI#OBJECT}. Collective.
   *
   * @param obj this process's object: serializable, or null
   * @return the objects of every process (copies), indexed by rank
   * @throws ObjectMessageException on every process if one cannot serialize
   *     its object (nothing is gathered)
   */
  public Object[] Allgather_object(Object obj) {
    Object[] all = new Object[size()];
    Allgather(new Object[] {obj}, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT);
    return all;
  }

  /**
   * Scatters one object to each process from root: objs[i] to rank i
   * (Scatter of one item of {@link MPI#OBJECT}). Collective.
   *
   * @param objs at root, one object per process (at least as many as the
   *     communicator has); ignored elsewhere (null is accepted there)
   * @param root the rank of the sending process
   * @return this process's object, a copy (deserialized), at root too
   * @throws NullPointerException if objs is null at root
   * @throws IllegalArgumentException if root is not a rank
   * @throws ArrayIndexOutOfBoundsException if objs has fewer objects than
   *     the communicator has processes
   * @throws ObjectMessageException on every process if root cannot serialize
   *     an object (nothing is scattered)
   */
  public Object Scatter_object(Object[] objs, int root) {
    Object[] one = new Object[1];
    Scatter(objs, 0, 1, MPI.OBJECT, one, 0, 1, MPI.OBJECT, root);
    return one[0];
  }

  /**
   * Sends objs[i] to rank i and receives one object from each, in rank
   * order: Alltoall of one item of {@link MPI#OBJECT}. Collective.
   *
   * @param objs one object per process (at least as many as the communicator has)
   * @return the object of every process for this one (copies), indexed by rank
   * @throws NullPointerException if objs is null
   * @throws ArrayIndexOutOfBoundsException if objs has fewer objects than
   *     the communicator has processes
   * @throws ObjectMessageException on every process if one cannot serialize
   *     its objects (nothing is exchanged)
   */
  public Object[] Alltoall_object(Object[] objs) {
    Object[] all = new Object[size()];
    Alltoall(objs, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT);
    return all;
  }

  // ---- Reductions ----
  //
  // The datatype and the operation of a reduction reach MPI through
  // Reduction: a predefined operation on a derived datatype without holes
  // gets the basic datatype of its elements, MINLOC and MAXLOC on SHORT2 and
  // LONG2 the binding's own operations.

  /**
   * Combines count items of every process with op, item by item, into
   * recvbuf at root (read and checked only there). Collective.
   *
   * <p>With a user operation ({@link Op#Op(UserFunction, boolean)}) the
   * datatype may be any; should its function throw, the call throws that
   * exception on this process once the collective has returned here, and
   * the result is undefined on every process (see {@link UserFunction}).
   *
   * <p>Objects ({@link MPI#OBJECT}, and its Contiguous and Vector) are
   * combined by a user operation in Java, at root (at rank 0 for Allreduce,
   * Reduce_scatter, Reduce_scatter_block, Scan and Exscan, which then
   * broadcast or scatter the results): every process's items travel there
   * serialized, and are combined in rank order, x0 op x1 op ... op xn-1
   * (for a commutative operation too), the function handed copies (see
   * {@link UserFunction}), called once per process after the first (never
   * for one process, or no items). Should the combination fail there (the
   * function throws, a process's objects do not deserialize there, the
   * processes give different numbers of objects, a result does not
   * serialize), that process throws its exception (the function's own, as
   * it was thrown) and every other process {@link ObjectMessageException}
   * naming that process and quoting its exception; nothing is stored, on
   * any process. A process that cannot serialize its own objects makes
   * every process throw, as in {@link #Gather}; a result that a process
   * cannot deserialize or hold (its recvbuf's element type) fails on that
   * process alone, with nothing stored there.
   *
   * @param sendbuf the array of this process's items, of type's element
   *     type; or, at root, {@link MPI#IN_PLACE}: the root's items are taken
   *     from recvbuf and the results replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into at root
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type the datatype of the items: for a predefined operation a
   *     basic datatype it is defined on, or a derived one of such elements
   *     without holes (see {@link Op})
   * @param op a predefined operation, or a user operation
   * @param root the rank of the receiving process
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if root is not a rank, count is negative, an array is
   *     not of type's element type, or op is predefined and not defined on
   *     type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator, type or op was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public void Reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      reduceInPlace(recvbuf, recvoffset, count, type, op, root);
      return;
    }
    CommArgs.root(root, size());
    Reduction r = Reduction.of(op, type);
    r.order(sendbuf, "sendbuf");
    r.order(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    if (rank() == root) {
      CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    int n = r.count(count, "count");
    if (sendbuf == recvbuf && rank() == root) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, count, type), CommArgs.reach(recvoffset, count, type));
    }
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.reduce(this, (Object[]) sendbuf, sendoffset, rank() == root ? (Object[]) recvbuf : null,
                               recvoffset, count, type, op, root);
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (rank() == root) {
      plan.items(recvbuf, r.offset(recvoffset), n, r.type, true);
    }
    plan.items(sendbuf, r.offset(sendoffset), n, r.type, false);
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      mpiReduce(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType,
                r.op.handle, r.op.isUser(), root, rank() == root);
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * Combines count items of every process with op, item by item, into
   * recvbuf on every process. Collective. A user operation's exception is
   * raised as for {@link #Reduce}, and objects are combined as there.
   *
   * @param sendbuf the array of this process's items, of type's element
   *     type; or {@link MPI#IN_PLACE}: the items are taken from recvbuf and
   *     the results replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type the datatype of the items (see {@link #Reduce})
   * @param op a predefined operation, or a user operation
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if count is negative, an array is
   *     not of type's element type, or op is predefined and not defined on
   *     type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator, type or op was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                        Datatype type, Op op) {
    reduceAll(sendbuf, sendoffset, recvbuf, recvoffset, count, type, op, false);
  }

  /**
   * Combines the items of every process with op and scatters the result:
   * rank i receives recvcounts[i] items. Collective. A user operation's
   * exception is raised as for {@link #Reduce}, and objects are combined as
   * there.
   *
   * @param sendbuf the array of this process's items (the sum of recvcounts
   *     of them), of type's element type; or {@link MPI#IN_PLACE}: the items
   *     are taken from recvbuf, whose first items get this process's share
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive this process's share of the results
   * @param recvoffset the element of recvbuf where they go
   * @param recvcounts per process: the items of the result it receives
   * @param type the datatype of the items (see {@link #Reduce})
   * @param op a predefined operation, or a user operation
   * @throws NullPointerException if a buffer, recvcounts, type or op is null
   * @throws IllegalArgumentException if recvcounts is shorter than the
   *     communicator, a count is negative, an array is not of type's element
   *     type, or op is predefined and not defined on type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator, type or op was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Reduce_scatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int[] recvcounts,
                             Datatype type, Op op) {
    live();
    if (sendbuf == MPI.IN_PLACE) {
      reduceScatterInPlace(recvbuf, recvoffset, recvcounts, type, op);
      return;
    }
    int size = size();
    Reduction r = Reduction.of(op, type);
    r.order(sendbuf, "sendbuf");
    r.order(recvbuf, "recvbuf");
    CommArgs.perProcess(recvcounts, size, "recvcounts");
    long total = CommArgs.sum(recvcounts, size, "recvcounts");
    CommArgs.buffer(sendbuf, sendoffset, total, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, recvcounts[rank()], type, "recvbuf");
    CommArgs.writable(recvbuf);
    int[] counts = r.counts(recvcounts, size, "recvcounts");
    r.count(total, "the sum of recvcounts");
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, total, type),
                          CommArgs.reach(recvoffset, recvcounts[rank()], type));
    }
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.reduceScatter(this, (Object[]) sendbuf, sendoffset, (Object[]) recvbuf, recvoffset,
                                      recvcounts, type, op, "MPI_Reduce_scatter", "Intracomm.Reduce_scatter");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, r.offset(recvoffset), counts[rank()], r.type, true);
    plan.items(sendbuf, r.offset(sendoffset), r.count(total, "recvcounts"), r.type, false);
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      mpiReduceScatter(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), counts, r.type.handle,
                       r.type.baseType, r.op.handle, r.op.isUser(), size);
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * Combines with op the items of ranks 0 to this one (inclusive prefix),
   * item by item, into recvbuf. Collective. A user operation's exception is
   * raised as for {@link #Reduce}, and objects are combined as there (each
   * prefix is serialized as soon as it is made, before the function sees it
   * again).
   *
   * @param sendbuf the array of this process's items, of type's element
   *     type; or {@link MPI#IN_PLACE}: the items are taken from recvbuf and
   *     the results replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type the datatype of the items (see {@link #Reduce})
   * @param op a predefined operation, or a user operation
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if count is negative, an array is
   *     not of type's element type, or op is predefined and not defined on
   *     type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator, type or op was freed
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
    live();
    if (sendbuf == MPI.IN_PLACE) {
      reduceAllInPlace(recvbuf, recvoffset, count, type, op, prefix);
      return;
    }
    Reduction r = Reduction.of(op, type);
    r.order(sendbuf, "sendbuf");
    r.order(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
    CommArgs.writable(recvbuf);
    int n = r.count(count, "count");
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, count, type), CommArgs.reach(recvoffset, count, type));
    }
    if (type.baseType == Datatype.OBJECT) {
      if (prefix) {
        ObjectCollectives.scan(this, (Object[]) sendbuf, sendoffset, (Object[]) recvbuf, recvoffset, count, type, op,
                               false);
      } else {
        ObjectCollectives.allreduce(this, (Object[]) sendbuf, sendoffset, (Object[]) recvbuf, recvoffset, count,
                                    type, op);
      }
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, r.offset(recvoffset), n, r.type, true);
    plan.items(sendbuf, r.offset(sendoffset), n, r.type, false);
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      if (prefix) {
        mpiScan(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType,
                r.op.handle, r.op.isUser());
      } else {
        mpiAllreduce(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n, r.type.handle,
                     r.type.baseType, r.op.handle, r.op.isUser());
      }
    } finally {
      r.end();
      plan.disarm();
    }
  }

  // ---- Distributed graphs ----

  /**
   * A communicator with a distributed graph of edges that each process
   * gives for itself: those that lead to it from sources and those that
   * lead from it to destinations (MPI_Dist_graph_create_adjacent). Every
   * edge must be given by both of its ends, with the same weight.
   * Collective.
   *
   * @param sources the ranks whose edges lead to this process; may be empty
   * @param sourceweights the weights of those edges, not negative (an entry
   *     per source); null for an unweighted graph, with destweights null too
   * @param destinations the ranks this process's edges lead to; may be empty
   * @param destweights the weights of those edges (an entry per
   *     destination); null for an unweighted graph
   * @param reorder whether MPI may give the processes new ranks
   * @return the graph's communicator
   * @throws NullPointerException if sources or destinations is null
   * @throws IllegalArgumentException if a rank is not one of this
   *     communicator, a weight is negative, a weight array is shorter than
   *     its ranks, or one weight array is null and the other is not
   * @throws IllegalStateException if this communicator was freed
   */
  public Distgraphcomm Create_dist_graph_adjacent(int[] sources, int[] sourceweights, int[] destinations,
                                                  int[] destweights, boolean reorder) {
    live();
    CommArgs.notNull(sources, "sources");
    CommArgs.notNull(destinations, "destinations");
    graphRanks(sources, sources.length, "sources");
    graphRanks(destinations, destinations.length, "destinations");
    if ((sourceweights == null) != (destweights == null)) {
      throw new IllegalArgumentException("sourceweights and destweights are both null (an unweighted graph) or "
          + "both given");
    }
    if (sourceweights != null) {
      weights(sourceweights, sources.length, "sourceweights");
      weights(destweights, destinations.length, "destweights");
    }
    MPI.enter();
    return Distgraphcomm.wrap(distGraphAdjacent(sources, sourceweights, destinations, destweights, reorder));
  }

  /**
   * A communicator with a distributed graph whose edges any process may
   * give (MPI_Dist_graph_create): this process gives, for each i, degrees[i]
   * edges from sources[i], to the next degrees[i] entries of destinations.
   * Collective.
   *
   * @param sources the ranks whose edges this process gives; may be empty
   * @param degrees per source: the number of its edges given here
   * @param destinations the ends of the edges, source after source (the
   *     sum of degrees of them)
   * @param weights the weights of the edges, not negative, in the order of
   *     destinations; null for an unweighted graph
   * @param reorder whether MPI may give the processes new ranks
   * @return the graph's communicator
   * @throws NullPointerException if sources, degrees or destinations is null
   * @throws IllegalArgumentException if a rank is not one of this
   *     communicator, a degree or weight is negative, or an array is shorter
   *     than the others need
   * @throws IllegalStateException if this communicator was freed
   */
  public Distgraphcomm Create_dist_graph(int[] sources, int[] degrees, int[] destinations, int[] weights,
                                         boolean reorder) {
    live();
    CommArgs.notNull(sources, "sources");
    CommArgs.notNull(degrees, "degrees");
    CommArgs.notNull(destinations, "destinations");
    int n = sources.length;
    if (degrees.length < n) {
      throw new IllegalArgumentException("degrees has " + degrees.length + " entries, sources has " + n);
    }
    long total = CommArgs.sum(degrees, n, "degrees");
    if (destinations.length < total) {
      throw new IllegalArgumentException("destinations has " + destinations.length + " entries, degrees name "
          + total);
    }
    graphRanks(sources, n, "sources");
    graphRanks(destinations, (int) total, "destinations");
    if (weights != null) {
      weights(weights, (int) total, "weights");
    }
    MPI.enter();
    return Distgraphcomm.wrap(distGraph(sources, degrees, destinations, weights, reorder));
  }

  /** The first n entries of ranks must be ranks of this communicator. */
  private void graphRanks(int[] ranks, int n, String name) {
    int size = size();
    for (int i = 0; i < n; i++) {
      if (ranks[i] < 0 || ranks[i] >= size) {
        throw new IllegalArgumentException(name + "[" + i + "] is " + ranks[i] + ", not a rank of a communicator of "
            + size);
      }
    }
  }

  /** At least n weights, none negative. */
  private static void weights(int[] weights, int n, String name) {
    if (weights.length < n) {
      throw new IllegalArgumentException(name + " has " + weights.length + " entries, " + n + " are needed");
    }
    for (int i = 0; i < n; i++) {
      if (weights[i] < 0) {
        throw new IllegalArgumentException(name + "[" + i + "] is negative: " + weights[i]);
      }
    }
  }

  // ---- The blocking collectives in place (MPI.IN_PLACE as a send buffer) ----
  //
  // The natives take a null buffer for MPI.IN_PLACE; the receive side, which
  // MPI reads too, is planned to be copied in and back (inout). A send count
  // and datatype that MPI ignores in place go to the natives as the receive
  // side's.

  private void gatherInPlace(Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    CommArgs.root(root, size());
    CommArgs.inPlaceAtRoot(rank() == root, "Gather");
    exchangeInPlace(recvbuf, recvoffset, recvcount, recvtype, root, IN_PLACE_GATHER);
  }

  private void gathervInPlace(Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype,
                              int root) {
    CommArgs.root(root, size());
    CommArgs.inPlaceAtRoot(rank() == root, "Gatherv");
    exchangevInPlace(recvbuf, recvoffset, recvcount, displs, recvtype, root, IN_PLACE_GATHER);
  }

  /** Scatter with MPI.IN_PLACE as the root's receive buffer: the root's own items stay in sendbuf. */
  private void scatterInPlace(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    CommArgs.inPlaceAtRoot(rank() == root, "Scatter (as the receive buffer)");
    CommArgs.count(sendcount, "sendcount");
    CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * n, sendtype, "sendbuf");
    MPI.enter();
    LoanPlan plan = LoanPlan.start().items(sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    plan.arm();
    try {
      mpiScatter(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, null, 0, 0, sendtype.handle,
                 sendtype.baseType, root, true);
    } finally {
      plan.disarm();
    }
  }

  private void scattervInPlace(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                               int root) {
    int n = size();
    CommArgs.root(root, n);
    CommArgs.inPlaceAtRoot(rank() == root, "Scatterv (as the receive buffer)");
    CommArgs.perProcess(sendcount, n, "sendcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
    MPI.enter();
    LoanPlan plan = LoanPlan.start().blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, false);
    plan.arm();
    try {
      mpiScatterv(sendbuf, sendoffset, sendcount, displs, sendtype.handle, sendtype.baseType, null, 0, 0,
                  sendtype.handle, sendtype.baseType, root, true, n);
    } finally {
      plan.disarm();
    }
  }

  /** Which call exchangeInPlace and exchangevInPlace make: (I)gather(v) at the root, Allgather(v), Alltoall(v). */
  private static final int IN_PLACE_GATHER = 0, IN_PLACE_ALLGATHER = 1, IN_PLACE_ALLTOALL = 2;

  /**
   * Gather at the root, Allgather or Alltoall with MPI.IN_PLACE (call): the
   * same checks and loans, recvcount items per process in and out of
   * recvbuf. root is used by Gather only.
   */
  private void exchangeInPlace(Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root, int call) {
    int n = size();
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    MPI.enter();
    LoanPlan plan = LoanPlan.start().inout(recvbuf, recvoffset, (long) recvcount * n, recvtype);
    plan.arm();
    try {
      if (call == IN_PLACE_GATHER) {
        mpiGather(null, 0, 0, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount, recvtype.handle,
                  recvtype.baseType, root, true);
      } else if (call == IN_PLACE_ALLGATHER) {
        mpiAllgather(null, 0, 0, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount,
                     recvtype.handle, recvtype.baseType);
      } else {
        mpiAlltoall(null, 0, 0, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount, recvtype.handle,
                    recvtype.baseType);
      }
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gatherv at the root, Allgatherv (their displacements named displs) or
   * Alltoallv (rdispls) with MPI.IN_PLACE (call): the same checks and loans,
   * the blocks in and out of recvbuf. root is used by Gatherv only.
   */
  private void exchangevInPlace(Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype,
                                int root, int call) {
    int n = size();
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, call == IN_PLACE_ALLTOALL ? "rdispls" : "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    MPI.enter();
    LoanPlan plan = LoanPlan.start().inoutBlocks(recvbuf, recvoffset, recvcount, displs, n, recvtype);
    plan.arm();
    try {
      if (call == IN_PLACE_GATHER) {
        mpiGatherv(null, 0, 0, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount, displs,
                   recvtype.handle, recvtype.baseType, root, true, n);
      } else if (call == IN_PLACE_ALLGATHER) {
        mpiAllgatherv(null, 0, 0, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount, displs,
                      recvtype.handle, recvtype.baseType, n);
      } else {
        mpiAlltoallv(null, 0, null, null, recvtype.handle, recvtype.baseType, recvbuf, recvoffset, recvcount, displs,
                     recvtype.handle, recvtype.baseType, n);
      }
    } finally {
      plan.disarm();
    }
  }

  private static Reduction reductionInPlace(Object recvbuf, int recvoffset, long count, Datatype type, Op op) {
    return reductionSides(MPI.IN_PLACE, 0, 0, recvbuf, recvoffset, count, type, op);
  }

  private void reduceInPlace(Object recvbuf, int recvoffset, int count, Datatype type, Op op, int root) {
    CommArgs.root(root, size());
    CommArgs.inPlaceAtRoot(rank() == root, "Reduce");
    Reduction r = reductionInPlace(recvbuf, recvoffset, count, type, op);
    int n = r.count(count, "count");
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.reduce(this, (Object[]) recvbuf, recvoffset, (Object[]) recvbuf, recvoffset, count, type, op,
                               root);
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start().inout(recvbuf, r.offset(recvoffset), n, r.type);
    plan.arm();
    r.begin(recvbuf, null);
    try {
      mpiReduce(null, 0, recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType, r.op.handle,
                r.op.isUser(), root, true);
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /** Allreduce, or Scan (prefix), with MPI.IN_PLACE: as reduceAll, recvbuf in and out. */
  private void reduceAllInPlace(Object recvbuf, int recvoffset, int count, Datatype type, Op op, boolean prefix) {
    Reduction r = reductionInPlace(recvbuf, recvoffset, count, type, op);
    int n = r.count(count, "count");
    if (type.baseType == Datatype.OBJECT) {
      if (prefix) {
        ObjectCollectives.scan(this, (Object[]) recvbuf, recvoffset, (Object[]) recvbuf, recvoffset, count, type, op,
                               false);
      } else {
        ObjectCollectives.allreduce(this, (Object[]) recvbuf, recvoffset, (Object[]) recvbuf, recvoffset, count,
                                    type, op);
      }
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start().inout(recvbuf, r.offset(recvoffset), n, r.type);
    plan.arm();
    r.begin(recvbuf, null);
    try {
      if (prefix) {
        mpiScan(null, 0, recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType, r.op.handle,
                r.op.isUser());
      } else {
        mpiAllreduce(null, 0, recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType, r.op.handle,
                     r.op.isUser());
      }
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /** In place, recvbuf holds the sum of recvcounts items of this process; its share replaces the first ones. */
  private void reduceScatterInPlace(Object recvbuf, int recvoffset, int[] recvcounts, Datatype type, Op op) {
    CommArgs.perProcess(recvcounts, size(), "recvcounts");
    long total = CommArgs.sum(recvcounts, size(), "recvcounts");
    Reduction r = reductionInPlace(recvbuf, recvoffset, total, type, op);
    int[] counts = r.counts(recvcounts, size(), "recvcounts");
    int all = r.count(total, "the sum of recvcounts");
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.reduceScatter(this, (Object[]) recvbuf, recvoffset, (Object[]) recvbuf, recvoffset,
                                      recvcounts, type, op, "MPI_Reduce_scatter", "Intracomm.Reduce_scatter");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start().inout(recvbuf, r.offset(recvoffset), all, r.type);
    plan.arm();
    r.begin(recvbuf, null);
    try {
      mpiReduceScatter(null, 0, recvbuf, r.offset(recvoffset), counts, r.type.handle, r.type.baseType, r.op.handle,
                       r.op.isUser(), size());
    } finally {
      r.end();
      plan.disarm();
    }
  }

  // ---- Reductions beyond MPI-1 ----

  /**
   * Combines with op the items of ranks 0 to this one, this one excluded
   * (exclusive prefix), item by item, into recvbuf: rank i gets the
   * combination of ranks 0 to i - 1. Rank 0's recvbuf is left as it was
   * (MPI defines nothing there). Collective. Objects are combined as for
   * {@link #Reduce}, with a user operation.
   *
   * @param sendbuf the array of this process's items, of type's element
   *     type; or {@link MPI#IN_PLACE}: the items are taken from recvbuf and
   *     the results replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype; with a user operation, any (of objects too)
   * @param op a predefined operation defined on type, or a user operation
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if count is negative, an array is not
   *     of type's element type, op is not defined on type, or sendbuf and
   *     recvbuf are one direct buffer over overlapping items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Exscan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op) {
    live();
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    Reduction r = reductionSides(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    int n = r.count(count, "count");
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.scan(this, (Object[]) (inPlace ? recvbuf : sendbuf), inPlace ? recvoffset : sendoffset,
                             (Object[]) recvbuf, recvoffset, count, type, op, true);
      return;
    }
    MPI.enter();
    // Rank 0's receive side is planned in and out: MPI writes nothing there.
    LoanPlan plan = LoanPlan.start().inout(recvbuf, r.offset(recvoffset), n, r.type);
    if (!inPlace) {
      plan.items(sendbuf, r.offset(sendoffset), n, r.type, false);
    }
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      exscan(inPlace ? null : sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n, r.type.handle,
             r.type.baseType, r.op.handle, r.op.isUser());
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * Combines the items of every process with op and scatters the result in
   * blocks of recvcount items: rank i receives block i (MPI_Reduce_scatter_block).
   * Objects are combined as for {@link #Reduce}, with a user operation.
   * Collective.
   *
   * @param sendbuf the array of this process's items (recvcount times the
   *     communicator's size of them), of type's element type; or
   *     {@link MPI#IN_PLACE}: they are taken from recvbuf, whose first
   *     recvcount items get this process's block
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the array to receive this process's block into
   * @param recvoffset the element of recvbuf where it goes
   * @param recvcount the items of each process's block
   * @param type a basic datatype; with a user operation, any (of objects too)
   * @param op a predefined operation defined on type, or a user operation
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if recvcount is negative, an array is
   *     not of type's element type, op is not defined on type, or sendbuf
   *     and recvbuf are one direct buffer over overlapping items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     array from its offset
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Reduce_scatter_block(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int recvcount,
                                   Datatype type, Op op) {
    live();
    CommArgs.count(recvcount, "recvcount");
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    long total = (long) recvcount * size();
    Reduction r = reductionSides(sendbuf, sendoffset, total, recvbuf, recvoffset, inPlace ? total : recvcount,
                                 type, op);
    int n = r.count(recvcount, "recvcount"), all = r.count(total, "recvcount times the size");
    if (type.baseType == Datatype.OBJECT) {
      int[] counts = new int[size()];
      java.util.Arrays.fill(counts, recvcount);
      ObjectCollectives.reduceScatter(this, (Object[]) (inPlace ? recvbuf : sendbuf), inPlace ? recvoffset
                                      : sendoffset, (Object[]) recvbuf, recvoffset, counts, type, op,
                                      "MPI_Reduce_scatter_block", "Intracomm.Reduce_scatter_block");
      return;
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (inPlace) {
      plan.inout(recvbuf, r.offset(recvoffset), all, r.type);
    } else {
      plan.items(recvbuf, r.offset(recvoffset), n, r.type, true).items(sendbuf, r.offset(sendoffset), all, r.type,
                                                                       false);
    }
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      reduceScatterBlock(inPlace ? null : sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n,
                         r.type.handle, r.type.baseType, r.op.handle, r.op.isUser());
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * The checks of a reduction's two sides: sendcount items of sendbuf
   * (unless it is MPI.IN_PLACE), recvcount items of recvbuf, writable, and
   * not one direct buffer over the same items.
   */
  private static Reduction reductionSides(Object sendbuf, int sendoffset, long sendcount, Object recvbuf,
                                          int recvoffset, long recvcount, Datatype type, Op op) {
    Reduction r = Reduction.of(op, type);
    r.order(recvbuf, "recvbuf");
    CommArgs.buffer(recvbuf, recvoffset, recvcount, type, "recvbuf");
    CommArgs.writable(recvbuf);
    if (sendbuf != MPI.IN_PLACE) {
      r.order(sendbuf, "sendbuf");
      CommArgs.buffer(sendbuf, sendoffset, sendcount, type, "sendbuf");
      CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, type), type, recvbuf, recvoffset,
                        LoanPlan.reach(recvcount, type), type);
    }
    return r;
  }

  // ---- Non-blocking collectives ----
  //
  // Each takes the arguments of its blocking form and returns at once a
  // request, completed by any completion call of Request. The record of the
  // request copies in a Java array's items sent, receives into native memory
  // of its own and stores into the array at completion, and keeps the count
  // and displacement arrays as copies; a direct buffer is used in place. The
  // natives take the span of each side (its offset and the elements the
  // items reach from it), null for a side MPI does not use on this process or
  // for MPI.IN_PLACE, and the handles of the datatypes and the operation.

  /** A side's span for a native: the elements its items reach from the offset. */
  private static int reachOf(long count, Datatype type) {
    return (int) LoanPlan.reach(count, type);
  }

  private static int reachOf(int[] counts, int[] displs, int n, Datatype type) {
    return (int) LoanPlan.reach(counts, displs, n, type);
  }

  /**
   * Starts a barrier (MPI_Ibarrier): its request completes once every
   * process of the communicator has started it. Collective.
   *
   * @return the request
   * @throws IllegalStateException if this communicator was freed
   */
  public Request Ibarrier() {
    live();
    MPI.enter();
    return new Request(ibarrier());
  }

  /**
   * Starts a broadcast of count items at offset of buf from root
   * (MPI_Ibcast); see {@link #Bcast}. The root's Java array is copied now;
   * elsewhere the items are stored into buf when the request completes.
   * Collective.
   *
   * @param buf the buffer: sent from at the root, received into elsewhere
   * @param offset the element of buf where the items start
   * @param count the items of type
   * @param type the datatype of the items
   * @param root the rank of the sender
   * @return the request
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if root is not a rank, count is
   *     negative, or buf is not of type's element type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only
   *     ByteBuffer off the root
   */
  public Request Ibcast(Object buf, int offset, int count, Datatype type, int root) {
    CommArgs.root(root, size());
    CommArgs.itemsInArray(buf, offset, count, type, "buf");
    if (rank() != root) {
      CommArgs.writable(buf);
    }
    MPI.enter();
    return new Request(ibcast(buf, offset, CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type),
                          count, type.handle, type.baseType, root));
  }

  /**
   * Starts a gather (MPI_Igather); see {@link #Gather}. Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type; or,
   *     at root, {@link MPI#IN_PLACE}: the root's own items are in place in
   *     recvbuf
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into at root
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received; not null anywhere
   * @param root the rank of the receiving process
   * @return the request
   * @throws NullPointerException if a buffer or datatype that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a buffer does not suit its datatype, MPI.IN_PLACE is given
   *     off the root, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public Request Igather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    boolean atRoot = rank() == root, inPlace = sendbuf == MPI.IN_PLACE;
    if (inPlace) {
      CommArgs.inPlaceAtRoot(atRoot, "Igather");
    } else {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    }
    CommArgs.notNull(recvtype, "recvtype").checkUsable("recvtype");
    long received = (long) recvcount * n;
    if (atRoot) {
      CommArgs.count(recvcount, "recvcount");
      CommArgs.buffer(recvbuf, recvoffset, received, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
      if (!inPlace) {
        CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sendtype), sendtype, recvbuf, recvoffset,
                          LoanPlan.reach(received, recvtype), recvtype);
      }
    }
    Datatype stype = inPlace ? recvtype : sendtype;
    MPI.enter();
    return new Request(igather(inPlace ? null : sendbuf, sendoffset, inPlace ? 0 : reachOf(sendcount, sendtype),
                           sendcount, stype.handle, stype.baseType, atRoot ? recvbuf : null, recvoffset,
                           atRoot ? reachOf(received, recvtype) : 0, recvcount, recvtype.handle, recvtype.baseType,
                           root, atRoot, n));
  }

  /**
   * Starts a gather of counts of their own (MPI_Igatherv); see
   * {@link #Gatherv}. The root's counts and displacements are copied now.
   * Collective.
   *
   * @param sendbuf the buffer to send from; or, at root, {@link MPI#IN_PLACE}
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into at root
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process: the items of recvtype received from it
   * @param displs per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @param root the rank of the receiving process
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a per-process array is too short, a buffer does not suit
   *     its datatype, MPI.IN_PLACE is given off the root, or the sides are
   *     one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public Request Igatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                          Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype,
                          int root) {
    int n = size();
    CommArgs.root(root, n);
    boolean atRoot = rank() == root, inPlace = sendbuf == MPI.IN_PLACE;
    if (inPlace) {
      CommArgs.inPlaceAtRoot(atRoot, "Igatherv");
    } else {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    }
    int rn = 0;
    if (atRoot) {
      CommArgs.perProcess(recvcount, n, "recvcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
      rn = reachOf(recvcount, displs, n, recvtype);
      if (!inPlace) {
        CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sendtype), sendtype, recvbuf, recvoffset,
                          rn, recvtype);
      }
    }
    Datatype stype = inPlace ? recvtype : sendtype;
    Datatype rtype = atRoot ? recvtype : stype;
    MPI.enter();
    return new Request(igatherv(inPlace ? null : sendbuf, sendoffset, inPlace ? 0 : reachOf(sendcount, sendtype),
                            sendcount, stype.handle, stype.baseType, atRoot ? recvbuf : null, recvoffset, rn,
                            atRoot ? recvcount : null, atRoot ? displs : null, rtype.handle, rtype.baseType, root,
                            atRoot, n));
  }

  /**
   * Starts a scatter (MPI_Iscatter); see {@link #Scatter}. Collective.
   *
   * @param sendbuf the buffer to send from at root
   * @param sendoffset the element of sendbuf where the items for rank 0 start
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent; not null anywhere
   * @param recvbuf the buffer to receive into; or, at root,
   *     {@link MPI#IN_PLACE}: the root's own items stay in sendbuf
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received
   * @param root the rank of the sending process
   * @return the request
   * @throws NullPointerException if a buffer or datatype that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a buffer does not suit its datatype, MPI.IN_PLACE is given
   *     off the root, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iscatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                          Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    boolean atRoot = rank() == root, inPlace = recvbuf == MPI.IN_PLACE;
    CommArgs.notNull(sendtype, "sendtype").checkUsable("sendtype");
    if (inPlace) {
      CommArgs.inPlaceAtRoot(atRoot, "Iscatter (as the receive buffer)");
    } else {
      CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    long sent = (long) sendcount * n;
    if (atRoot) {
      CommArgs.count(sendcount, "sendcount");
      CommArgs.buffer(sendbuf, sendoffset, sent, sendtype, "sendbuf");
      if (!inPlace) {
        CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sent, sendtype), sendtype, recvbuf, recvoffset,
                          LoanPlan.reach(recvcount, recvtype), recvtype);
      }
    }
    Datatype rtype = inPlace ? sendtype : recvtype;
    MPI.enter();
    return new Request(iscatter(atRoot ? sendbuf : null, sendoffset, atRoot ? reachOf(sent, sendtype) : 0, sendcount,
                            sendtype.handle, sendtype.baseType, inPlace ? null : recvbuf, recvoffset,
                            inPlace ? 0 : reachOf(recvcount, recvtype), recvcount, rtype.handle, rtype.baseType,
                            root, atRoot));
  }

  /**
   * Starts a scatter of counts of their own (MPI_Iscatterv); see
   * {@link #Scatterv}. The root's counts and displacements are copied now.
   * Collective.
   *
   * @param sendbuf the buffer to send from at root
   * @param sendoffset the element of sendbuf that displacements count from
   * @param sendcount per process: the items of sendtype sent to it (at root)
   * @param displs per process: where its items start, in extents of
   *     sendtype from sendoffset (at root)
   * @param sendtype the datatype of the items sent (read at root)
   * @param recvbuf the buffer to receive into; or, at root, {@link MPI#IN_PLACE}
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received
   * @param root the rank of the sending process
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is checked is null
   * @throws IllegalArgumentException if root is not a rank, a count is
   *     negative, a per-process array is too short, a buffer does not suit
   *     its datatype, MPI.IN_PLACE is given off the root, or the sides are
   *     one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iscatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                           Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = size();
    CommArgs.root(root, n);
    boolean atRoot = rank() == root, inPlace = recvbuf == MPI.IN_PLACE;
    if (inPlace) {
      CommArgs.inPlaceAtRoot(atRoot, "Iscatterv (as the receive buffer)");
    } else {
      CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    int sn = 0;
    if (atRoot) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
      sn = reachOf(sendcount, displs, n, sendtype);
      if (!inPlace) {
        CommArgs.distinct(sendbuf, sendoffset, sn, sendtype, recvbuf, recvoffset, LoanPlan.reach(recvcount, recvtype),
                          recvtype);
      }
    }
    Datatype stype = atRoot ? sendtype : recvtype;
    Datatype rtype = inPlace ? sendtype : recvtype;
    MPI.enter();
    return new Request(iscatterv(atRoot ? sendbuf : null, sendoffset, sn, atRoot ? sendcount : null,
                             atRoot ? displs : null, stype.handle, stype.baseType, inPlace ? null : recvbuf,
                             recvoffset, inPlace ? 0 : reachOf(recvcount, recvtype), recvcount, rtype.handle,
                             rtype.baseType, root, atRoot, n));
  }

  /**
   * Starts an all-gather (MPI_Iallgather); see {@link #Allgather}.
   * Collective.
   *
   * @param sendbuf the buffer to send from; or {@link MPI#IN_PLACE}: each
   *     process's own items are in place in recvbuf
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iallgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                            Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    return iexchange(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, false);
  }

  /**
   * Starts an all-gather of counts of their own (MPI_Iallgatherv); see
   * {@link #Allgatherv}. The counts and displacements are copied now.
   * Collective.
   *
   * @param sendbuf the buffer to send from; or {@link MPI#IN_PLACE}
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process: the items of recvtype received from it
   * @param displs per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-process array is null
   * @throws IllegalArgumentException if a count is negative, a per-process
   *     array is too short, a buffer does not suit its datatype, or the
   *     sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iallgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                             Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    int n = size();
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    int rn = reachOf(recvcount, displs, n, recvtype);
    if (!inPlace) {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
      CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sendtype), sendtype, recvbuf, recvoffset, rn,
                        recvtype);
    }
    Datatype stype = inPlace ? recvtype : sendtype;
    MPI.enter();
    return new Request(iallgatherv(inPlace ? null : sendbuf, sendoffset, inPlace ? 0 : reachOf(sendcount, sendtype),
                               sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, rn, recvcount, displs,
                               recvtype.handle, recvtype.baseType, n));
  }

  /**
   * Starts an all-to-all (MPI_Ialltoall); see {@link #Alltoall}. Collective.
   *
   * @param sendbuf the buffer to send from; or {@link MPI#IN_PLACE}: the
   *     blocks sent are taken from recvbuf, and replaced there
   * @param sendoffset the element of sendbuf where the block for rank 0 starts
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf where the block of rank 0 goes
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ialltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                           Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    return iexchange(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, true);
  }

  /**
   * Iallgather, or Ialltoall (alltoall: sendcount items to each process):
   * the same checks, the receive side first, and the same start.
   */
  private Request iexchange(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, Object recvbuf,
                            int recvoffset, int recvcount, Datatype recvtype, boolean alltoall) {
    int n = size();
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    CommArgs.count(recvcount, "recvcount");
    long received = (long) recvcount * n;
    CommArgs.buffer(recvbuf, recvoffset, received, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    long sent = alltoall ? (long) sendcount * n : sendcount;
    if (!inPlace) {
      if (alltoall) {
        CommArgs.count(sendcount, "sendcount");
      }
      CommArgs.buffer(sendbuf, sendoffset, sent, sendtype, "sendbuf");
      CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sent, sendtype), sendtype, recvbuf, recvoffset,
                        LoanPlan.reach(received, recvtype), recvtype);
    }
    Datatype stype = inPlace ? recvtype : sendtype;
    MPI.enter();
    Object sbuf = inPlace ? null : sendbuf;
    int sn = inPlace ? 0 : reachOf(sent, sendtype), rn = reachOf(received, recvtype);
    return new Request(alltoall
        ? ialltoall(sbuf, sendoffset, sn, sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, rn, recvcount,
                    recvtype.handle, recvtype.baseType, n)
        : iallgather(sbuf, sendoffset, sn, sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, rn,
                     recvcount, recvtype.handle, recvtype.baseType, n));
  }

  /**
   * Starts an all-to-all of counts of their own (MPI_Ialltoallv); see
   * {@link #Alltoallv}. The counts and displacements are copied now.
   * Collective.
   *
   * @param sendbuf the buffer to send from; or {@link MPI#IN_PLACE}: the
   *     blocks sent are taken from recvbuf (as recvcount and rdispls place
   *     them), and replaced there
   * @param sendoffset the element of sendbuf that sdispls count from
   * @param sendcount per process: the items of sendtype sent to it
   * @param sdispls per process: where its items start, in extents of
   *     sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf that rdispls count from
   * @param recvcount per process: the items of recvtype received from it
   * @param rdispls per process: where its items go, in extents of recvtype
   *     from recvoffset
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-process array is null
   * @throws IllegalArgumentException if a count is negative, a per-process
   *     array is too short, a buffer does not suit its datatype, or the
   *     sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ialltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                            Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    int n = size();
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(rdispls, n, "rdispls");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    int rn = reachOf(recvcount, rdispls, n, recvtype);
    int sn = 0;
    if (!inPlace) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(sdispls, n, "sdispls");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, "sendbuf");
      sn = reachOf(sendcount, sdispls, n, sendtype);
      CommArgs.distinct(sendbuf, sendoffset, sn, sendtype, recvbuf, recvoffset, rn, recvtype);
    }
    Datatype stype = inPlace ? recvtype : sendtype;
    MPI.enter();
    return new Request(ialltoallv(inPlace ? null : sendbuf, sendoffset, sn, inPlace ? null : sendcount,
                              inPlace ? null : sdispls, stype.handle, stype.baseType, recvbuf, recvoffset, rn,
                              recvcount, rdispls, recvtype.handle, recvtype.baseType, n));
  }

  /**
   * Starts a reduction to root (MPI_Ireduce); see {@link #Reduce}.
   * Collective.
   *
   * @param sendbuf the buffer of this process's items; or, at root,
   *     {@link MPI#IN_PLACE}: the root's items are taken from recvbuf and the
   *     results replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into at root
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @param root the rank of the receiving process
   * @return the request
   * @throws NullPointerException if a buffer that is checked, type or op is null
   * @throws IllegalArgumentException if root is not a rank, count is
   *     negative, a buffer does not suit type, op is not defined on type,
   *     MPI.IN_PLACE is given off the root, or the sides are one direct
   *     buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer at root
   */
  public Request Ireduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                         Datatype type, Op op, int root) {
    CommArgs.root(root, size());
    boolean atRoot = rank() == root, inPlace = sendbuf == MPI.IN_PLACE;
    if (inPlace) {
      CommArgs.inPlaceAtRoot(atRoot, "Ireduce");
    }
    Reduction r;
    if (atRoot) {
      r = reductionSides(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    } else {
      r = Reduction.of(op, type);
      r.order(sendbuf, "sendbuf");
      CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    }
    int items = r.count(count, "count"), n = reachOf(items, r.type);
    CommArgs.blockingOnly(type, "Intracomm.Ireduce", "Reduce");
    MPI.enter();
    return new Request(ireduce(inPlace ? null : sendbuf, r.offset(sendoffset), n, atRoot ? recvbuf : null,
                               r.offset(recvoffset), n, items, r.type.handle, r.type.baseType, r.op.handle, root,
                               atRoot), r.op);
  }

  /**
   * Starts a reduction to every process (MPI_Iallreduce); see
   * {@link #Allreduce}. Collective.
   *
   * @param sendbuf the buffer of this process's items; or
   *     {@link MPI#IN_PLACE}: they are taken from recvbuf and the results
   *     replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @return the request
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if count is negative, a buffer does
   *     not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iallreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                            Datatype type, Op op) {
    live();
    Reduction r = reductionSides(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    int items = r.count(count, "count"), n = reachOf(items, r.type);
    CommArgs.blockingOnly(type, "Intracomm.Iallreduce", "Allreduce");
    MPI.enter();
    return new Request(iallreduce(sendbuf == MPI.IN_PLACE ? null : sendbuf, r.offset(sendoffset), n, recvbuf,
                                  r.offset(recvoffset), n, items, r.type.handle, r.type.baseType, r.op.handle), r.op);
  }

  /**
   * Starts a reduction scattered in counts of their own
   * (MPI_Ireduce_scatter); see {@link #Reduce_scatter}. The counts are
   * copied now. Collective.
   *
   * @param sendbuf the buffer of this process's items (the sum of
   *     recvcounts of them); or {@link MPI#IN_PLACE}: they are taken from
   *     recvbuf, whose first items get this process's share
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive this process's share into
   * @param recvoffset the element of recvbuf where it goes
   * @param recvcounts per process: the items of the result it receives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @return the request
   * @throws NullPointerException if a buffer, recvcounts, type or op is null
   * @throws IllegalArgumentException if recvcounts is too short, a count is
   *     negative, a buffer does not suit type, op is not defined on type, or
   *     the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ireduce_scatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int[] recvcounts,
                                 Datatype type, Op op) {
    int n = size();
    CommArgs.perProcess(recvcounts, n, "recvcounts");
    long total = CommArgs.sum(recvcounts, n, "recvcounts");
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    int mine = recvcounts[rank()];
    Reduction r = reductionSides(sendbuf, sendoffset, total, recvbuf, recvoffset, inPlace ? total : mine, type, op);
    int[] counts = r.counts(recvcounts, n, "recvcounts");
    int all = r.count(total, "the sum of recvcounts"), own = r.count(mine, "recvcounts", rank());
    CommArgs.blockingOnly(type, "Intracomm.Ireduce_scatter", "Reduce_scatter");
    MPI.enter();
    return new Request(ireduceScatter(inPlace ? null : sendbuf, r.offset(sendoffset), reachOf(all, r.type), recvbuf,
                                      r.offset(recvoffset), reachOf(inPlace ? all : own, r.type), counts, own,
                                      r.type.handle, r.type.baseType, r.op.handle, n), r.op);
  }

  /**
   * Starts a reduction scattered in blocks of recvcount items
   * (MPI_Ireduce_scatter_block); see {@link #Reduce_scatter_block}.
   * Collective.
   *
   * @param sendbuf the buffer of this process's items (recvcount times the
   *     communicator's size); or {@link MPI#IN_PLACE}: they are taken from
   *     recvbuf, whose first recvcount items get this process's block
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive this process's block into
   * @param recvoffset the element of recvbuf where it goes
   * @param recvcount the items of each process's block
   * @param type a basic datatype
   * @param op an operation defined on type
   * @return the request
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if recvcount is negative, a buffer does
   *     not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ireduce_scatter_block(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset,
                                       int recvcount, Datatype type, Op op) {
    live();
    CommArgs.count(recvcount, "recvcount");
    long total = (long) recvcount * size();
    boolean inPlace = sendbuf == MPI.IN_PLACE;
    Reduction r = reductionSides(sendbuf, sendoffset, total, recvbuf, recvoffset, inPlace ? total : recvcount,
                                 type, op);
    int all = r.count(total, "recvcount times the size"), own = r.count(recvcount, "recvcount");
    CommArgs.blockingOnly(type, "Intracomm.Ireduce_scatter_block", "Reduce_scatter_block");
    MPI.enter();
    return new Request(ireduceScatterBlock(inPlace ? null : sendbuf, r.offset(sendoffset), reachOf(all, r.type),
                                           recvbuf, r.offset(recvoffset), reachOf(inPlace ? all : own, r.type), own,
                                           r.type.handle, r.type.baseType, r.op.handle), r.op);
  }

  /**
   * Starts an inclusive prefix reduction (MPI_Iscan); see {@link #Scan}.
   * Collective.
   *
   * @param sendbuf the buffer of this process's items; or
   *     {@link MPI#IN_PLACE}: they are taken from recvbuf and the results
   *     replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @return the request
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if count is negative, a buffer does
   *     not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iscan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                       Datatype type, Op op) {
    live();
    Reduction r = reductionSides(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    int items = r.count(count, "count"), n = reachOf(items, r.type);
    CommArgs.blockingOnly(type, "Intracomm.Iscan", "Scan");
    MPI.enter();
    return new Request(iscan(sendbuf == MPI.IN_PLACE ? null : sendbuf, r.offset(sendoffset), n, recvbuf,
                             r.offset(recvoffset), n, items, r.type.handle, r.type.baseType, r.op.handle, false), r.op);
  }

  /**
   * Starts an exclusive prefix reduction (MPI_Iexscan); see {@link #Exscan}:
   * rank 0's recvbuf is left as it was. Collective.
   *
   * @param sendbuf the buffer of this process's items; or
   *     {@link MPI#IN_PLACE}: they are taken from recvbuf and the results
   *     replace them
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @return the request
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if count is negative, a buffer does
   *     not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Iexscan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                         Datatype type, Op op) {
    live();
    Reduction r = reductionSides(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    int items = r.count(count, "count"), n = reachOf(items, r.type);
    CommArgs.blockingOnly(type, "Intracomm.Iexscan", "Exscan");
    MPI.enter();
    return new Request(iscan(sendbuf == MPI.IN_PLACE ? null : sendbuf, r.offset(sendoffset), n, recvbuf,
                             r.offset(recvoffset), n, items, r.type.handle, r.type.baseType, r.op.handle, true), r.op);
  }

  // ---- Construction beyond MPI-1 ----

  /**
   * Splits the communicator by kind (MPI_Comm_split_type): with
   * {@link MPI#COMM_TYPE_SHARED}, the processes that can share memory, those
   * of one host, form one new communicator, ordered by key (ties by rank).
   * Returns null for splitType {@link MPI#UNDEFINED}. Collective.
   *
   * @param splitType {@link MPI#COMM_TYPE_SHARED}, or {@link MPI#UNDEFINED}
   *     for no new communicator on this process
   * @param key the order of the process in its new communicator
   * @return the new communicator of this process's kind, or null
   * @throws IllegalArgumentException if splitType is neither
   * @throws IllegalStateException if this communicator was freed
   */
  public Intracomm Split_type(int splitType, int key) {
    live();
    if (splitType != MPI.COMM_TYPE_SHARED && splitType != MPI.UNDEFINED) {
      throw new IllegalArgumentException("splitType " + splitType
          + " is neither MPI.COMM_TYPE_SHARED nor MPI.UNDEFINED");
    }
    MPI.enter();
    return wrap(splitType(splitType, key));
  }

  /**
   * A communicator of the processes of group, made by them alone
   * (MPI_Comm_create_group): unlike {@link #Creat}, only the members of
   * group call it, so disjoint groups can make their communicators at once.
   * Collective over group; a process outside group gets null without a
   * call to MPI.
   *
   * @param group a subgroup of this communicator's group, the same on
   *     every member
   * @param tag a tag that tells apart calls made at the same time by
   *     overlapping groups; not negative
   * @return the new communicator, or null on a process outside group
   * @throws NullPointerException if group is null
   * @throws IllegalArgumentException if tag is negative
   * @throws IllegalStateException if this communicator or group was freed
   */
  public Intracomm Create_group(Group group, int tag) {
    live();
    Group.live(group, "group");
    live();
    CommArgs.sendTag(tag, "tag");
    if (group.Rank() == MPI.UNDEFINED) {
      return null;
    }
    MPI.enter();
    return wrap(createGroup(group.handle, tag));
  }

  // ---- Natives: each reaches MPI at once and checks nothing ----

  native long split(int color, int key);

  native long creat(Group group);

  native long GetCart(int[] dims, boolean[] periods, boolean reorder);

  native long GetGraph(int[] index, int[] edges, boolean reorder);

  native long Create_intercomm(int localLeader, Intracomm peer, int remoteLeader, int tag);

  private native long splitType(int splitType, int key);

  private native long createGroup(long group, int tag);

  /** MPI_Dist_graph_create_adjacent of all of sources and destinations; null weights: unweighted. */
  private native long distGraphAdjacent(int[] sources, int[] sourceweights, int[] destinations, int[] destweights,
                                        boolean reorder);

  /** MPI_Dist_graph_create of sources.length sources; null weights: unweighted. */
  private native long distGraph(int[] sources, int[] degrees, int[] destinations, int[] weights, boolean reorder);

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

  // The natives of the calls beyond MPI-1 are called after MPI.enter; a
  // null buffer stands for MPI.IN_PLACE or a side that this process does
  // not use, and each side comes with the elements its items reach from its
  // offset (n) where the natives need it.

  private native void exscan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count, long type,
                             int code, long op, boolean userOp);

  private native void reduceScatterBlock(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset,
                                         int recvcount, long type, int code, long op, boolean userOp);

  // The natives of the blocking collectives above (the older natives bcast,
  // gather, ..., scan stay for programs that call them). Called after
  // MPI.enter with the loans planned (LoanPlan); they take the handles and
  // base-type codes of the datatypes and the operation, a null buffer for
  // MPI.IN_PLACE, whether this process is the root of a rooted call, and
  // whether the operation is a user one (whose Java function runs inside
  // MPI: no array is then held in place), and where they take count and
  // displacement arrays the communicator's size (the entries MPI reads).

  /** MPI_Bcast of count items at offset, from the span of the elements from lo that the items reach. */
  private native void mpiBcast(Object buf, int offset, int lo, int count, long type, int code, int root,
                               boolean atRoot);

  private native void mpiGather(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode, int root,
                                boolean atRoot);

  private native void mpiGatherv(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                 Object recvbuf, int recvoffset, int[] recvcounts, int[] displs, long recvtype,
                                 int recvcode, int root, boolean atRoot, int size);

  private native void mpiScatter(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                 Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode, int root,
                                 boolean atRoot);

  private native void mpiScatterv(Object sendbuf, int sendoffset, int[] sendcounts, int[] displs, long sendtype,
                                  int sendcode, Object recvbuf, int recvoffset, int recvcount, long recvtype,
                                  int recvcode, int root, boolean atRoot, int size);

  private native void mpiAllgather(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                   Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  private native void mpiAllgatherv(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                    Object recvbuf, int recvoffset, int[] recvcounts, int[] displs, long recvtype,
                                    int recvcode, int size);

  private native void mpiAlltoall(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                  Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  /** The send side's counts and displacements may be null when sendbuf is (MPI.IN_PLACE). */
  private native void mpiAlltoallv(Object sendbuf, int sendoffset, int[] sendcounts, int[] sdispls, long sendtype,
                                   int sendcode, Object recvbuf, int recvoffset, int[] recvcounts, int[] rdispls,
                                   long recvtype, int recvcode, int size);

  private native void mpiReduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count, long type,
                                int code, long op, boolean userOp, int root, boolean atRoot);

  private native void mpiAllreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                                   long type, int code, long op, boolean userOp);

  private native void mpiReduceScatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset,
                                       int[] recvcounts, long type, int code, long op, boolean userOp, int size);

  private native void mpiScan(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count, long type,
                              int code, long op, boolean userOp);

  private native long ibarrier();

  private native long ibcast(Object buf, int offset, int lo, int n, int count, long type, int code, int root);

  private native long igather(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype, int sendcode,
                              Object recvbuf, int recvoffset, int recvn, int recvcount, long recvtype, int recvcode,
                              int root, boolean atRoot, int size);

  private native long igatherv(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype, int sendcode,
                               Object recvbuf, int recvoffset, int recvn, int[] recvcounts, int[] displs,
                               long recvtype, int recvcode, int root, boolean atRoot, int size);

  private native long iscatter(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                               int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount, long recvtype,
                               int recvcode, int root, boolean atRoot);

  private native long iscatterv(Object sendbuf, int sendoffset, int sendn, int[] sendcounts, int[] displs,
                                long sendtype, int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount,
                                long recvtype, int recvcode, int root, boolean atRoot, int size);

  private native long iallgather(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                 int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount,
                                 long recvtype, int recvcode, int size);

  private native long iallgatherv(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                  int sendcode, Object recvbuf, int recvoffset, int recvn, int[] recvcounts,
                                  int[] displs, long recvtype, int recvcode, int size);

  private native long ialltoall(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount, long recvtype,
                                int recvcode, int size);

  private native long ialltoallv(Object sendbuf, int sendoffset, int sendn, int[] sendcounts, int[] sdispls,
                                 long sendtype, int sendcode, Object recvbuf, int recvoffset, int recvn,
                                 int[] recvcounts, int[] rdispls, long recvtype, int recvcode, int size);

  private native long ireduce(Object sendbuf, int sendoffset, int sendn, Object recvbuf, int recvoffset, int recvn,
                              int count, long type, int code, long op, int root, boolean atRoot);

  private native long iallreduce(Object sendbuf, int sendoffset, int sendn, Object recvbuf, int recvoffset,
                                 int recvn, int count, long type, int code, long op);

  private native long ireduceScatter(Object sendbuf, int sendoffset, int sendn, Object recvbuf, int recvoffset,
                                     int recvn, int[] recvcounts, int recvcount, long type, int code, long op,
                                     int size);

  private native long ireduceScatterBlock(Object sendbuf, int sendoffset, int sendn, Object recvbuf,
                                          int recvoffset, int recvn, int recvcount, long type, int code, long op);

  /** MPI_Iscan, or MPI_Iexscan when exclusive. */
  private native long iscan(Object sendbuf, int sendoffset, int sendn, Object recvbuf, int recvoffset, int recvn,
                            int count, long type, int code, long op, boolean exclusive);
}
