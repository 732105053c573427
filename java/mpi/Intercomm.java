package mpi;

/**
 * An intercommunicator: a local and a remote group of processes, made by
 * {@link Intracomm#Intercomm_create}. {@link Comm#Size}, {@link Comm#Rank}
 * and {@link Comm#Group} answer for the local group.
 *
 * <p>The collectives move data between the two groups. Those with a root
 * (Bcast, Gather(v), Scatter(v), Reduce) are called by every process of
 * both groups: in the group of the root, the root passes {@link MPI#ROOT}
 * and the others {@link MPI#PROC_NULL} (their buffers are not used and may
 * be null); in the other group every process passes the root's rank in the
 * root's group. The others (Barrier, Allgather(v), Alltoall(v), Allreduce,
 * Reduce_scatter, Reduce_scatter_block) give each group what the other
 * group sent: per-process arrays of the receive side have an entry per
 * process of the remote group. Arguments are checked as for
 * {@link Intracomm}; {@link MPI#IN_PLACE} has no meaning here and is
 * refused.
 */
public class Intercomm extends Comm {
  /** Wraps an MPI_Comm handle of an intercommunicator that MPI made. */
  Intercomm(long handle) {
    super(handle);
  }

  /**
   * An intercommunicator of a subclass: a duplicate of comm, as
   * {@link Comm#Comm(Comm)} makes it. Collective over both groups.
   *
   * @param comm the intercommunicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Intercomm(Intercomm comm) {
    super(duplicateOf(comm));
  }

  /** An Intercomm around h, or null for COMM_NULL. */
  static Intercomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Intercomm(h);
  }

  /**
   * A duplicate of this intercommunicator (MPI_Comm_dup). Collective over
   * both groups.
   *
   * @return a new Intercomm of the same groups, with a new context
   */
  @Override
  public Intercomm Dup() {
    return (Intercomm) super.Dup();
  }

  /**
   * Starts a duplicate of this communicator with the same groups (MPI_Comm_idup);
   * see {@link Comm#Idup}. Collective.
   *
   * @return the new Intercomm, usable once its request ({@link #Idup_request}) has completed
   */
  @Override
  public Intercomm Idup() {
    return (Intercomm) super.Idup();
  }

  @Override
  Comm sameKind(long h) {
    return new Intercomm(h);
  }

  /** Point-to-point calls on an intercommunicator name ranks of the remote group. */
  @Override
  int groupOfPeersSize() {
    return Remote_size();
  }

  /**
   * The number of processes of the remote group.
   *
   * @return the remote group's size
   * @throws IllegalStateException if this communicator was freed
   */
  public native int Remote_size();

  /**
   * The remote group.
   *
   * @return a new group, freed with {@link Group#Free} or once unreachable
   * @throws IllegalStateException if this communicator was freed
   */
  public Group Remote_group() {
    live();
    return new Group(remote_group());
  }

  /**
   * The intracommunicator of both groups: the group whose processes pass
   * high false comes first. Collective over both groups.
   *
   * @param high the same value on every process of a group: false to come
   *     first, true to come second
   * @return the new intracommunicator
   * @throws IllegalStateException if this communicator was freed
   */
  public Intracomm Merge(boolean high) {
    live();
    return Intracomm.wrap(merge(high));
  }

  // ---- Collectives between the two groups ----

  /** The size of the remote group, asked once (point-to-point ranks name it too). */
  private int remote() {
    return peers();
  }

  /**
   * Blocks until every process of both groups has called it. Collective
   * over both groups.
   *
   * @throws IllegalStateException if this intercommunicator was freed
   */
  public void Barrier() {
    live();
    MPI.enter();
    barrier();
  }

  /**
   * Broadcasts count items at offset of buf from the root to every process
   * of the other group. Collective over both groups.
   *
   * @param buf the buffer: sent from at the root, received into in the
   *     other group, not used (may be null) elsewhere in the root's group
   * @param offset the element of buf where the items start
   * @param count the items of type
   * @param type the datatype of the items
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer that is used, or type, is null
   * @throws IllegalArgumentException if root is none of these, count is
   *     negative, or buf does not suit type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit buf
   * @throws IllegalStateException if this intercommunicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf receives and is a
   *     read-only ByteBuffer
   */
  public void Bcast(Object buf, int offset, int count, Datatype type, int root) {
    CommArgs.interRoot(root, remote());
    if (root == MPI.PROC_NULL) {
      CommArgs.notNull(type, "type").checkUsable("type");
    } else {
      CommArgs.buffer(buf, offset, count, type, "buf");
      if (root != MPI.ROOT) {
        CommArgs.writable(buf);
      }
    }
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root != MPI.PROC_NULL) {
      plan.items(buf, offset, count, type, root != MPI.ROOT);
    }
    plan.arm();
    try {
      bcast(buf, offset, count, type.handle, type.baseType, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers sendcount items from each process of the other group into
   * recvbuf at the root, in the other group's rank order. Collective over
   * both groups.
   *
   * @param sendbuf the buffer to send from, in the group that sends
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent (read where it is used)
   * @param recvbuf the buffer to receive into, at the root
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received (read at the root)
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer or datatype that is used is null
   * @throws IllegalArgumentException if root is none of these, a count is
   *     negative, or a buffer does not suit its datatype
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Gather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = remote();
    CommArgs.interRoot(root, n);
    if (root == MPI.ROOT) {
      CommArgs.count(recvcount, "recvcount");
      CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    } else if (root != MPI.PROC_NULL) {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    }
    Datatype stype = root == MPI.ROOT ? recvtype : root == MPI.PROC_NULL ? MPI.BYTE : sendtype;
    Datatype rtype = root == MPI.ROOT ? recvtype : stype;
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root == MPI.ROOT) {
      plan.items(recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    } else if (root != MPI.PROC_NULL) {
      plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    }
    plan.arm();
    try {
      gather(sendbuf, sendoffset, sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, recvcount,
             rtype.handle, rtype.baseType, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Gathers from each process i of the other group recvcount[i] items into
   * recvbuf at the root, at displs[i] extents from recvoffset. Collective
   * over both groups.
   *
   * @param sendbuf the buffer to send from, in the group that sends
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent (read where it is used)
   * @param recvbuf the buffer to receive into, at the root
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process of the other group: the items received from it
   * @param displs per process of the other group: where its items go, in
   *     extents of recvtype from recvoffset
   * @param recvtype the datatype of the items received (read at the root)
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is used is null
   * @throws IllegalArgumentException if root is none of these, a count is
   *     negative, a per-process array is shorter than the other group, or a
   *     buffer does not suit its datatype
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Gatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype, int root) {
    int n = remote();
    CommArgs.interRoot(root, n);
    if (root == MPI.ROOT) {
      CommArgs.perProcess(recvcount, n, "recvcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    } else if (root != MPI.PROC_NULL) {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    }
    Datatype stype = root == MPI.ROOT ? recvtype : root == MPI.PROC_NULL ? MPI.BYTE : sendtype;
    Datatype rtype = root == MPI.ROOT ? recvtype : stype;
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root == MPI.ROOT) {
      plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    } else if (root != MPI.PROC_NULL) {
      plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    }
    plan.arm();
    try {
      gatherv(sendbuf, sendoffset, sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, recvcount, displs,
              rtype.handle, rtype.baseType, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Scatters sendcount items from sendbuf at the root to each process of
   * the other group, in its rank order. Collective over both groups.
   *
   * @param sendbuf the buffer to send from, at the root
   * @param sendoffset the element of sendbuf where the items for rank 0 start
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent (read at the root)
   * @param recvbuf the buffer to receive into, in the group that receives
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that each process receives
   * @param recvtype the datatype of the items received (read where it is used)
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer or datatype that is used is null
   * @throws IllegalArgumentException if root is none of these, a count is
   *     negative, or a buffer does not suit its datatype
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatter(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                      Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = remote();
    CommArgs.interRoot(root, n);
    if (root == MPI.ROOT) {
      CommArgs.count(sendcount, "sendcount");
      CommArgs.buffer(sendbuf, sendoffset, (long) sendcount * n, sendtype, "sendbuf");
    } else if (root != MPI.PROC_NULL) {
      CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    Datatype rtype = root == MPI.ROOT ? sendtype : root == MPI.PROC_NULL ? MPI.BYTE : recvtype;
    Datatype stype = root == MPI.ROOT ? sendtype : rtype;
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root == MPI.ROOT) {
      plan.items(sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    } else if (root != MPI.PROC_NULL) {
      plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    }
    plan.arm();
    try {
      scatter(sendbuf, sendoffset, sendcount, stype.handle, stype.baseType, recvbuf, recvoffset, recvcount,
              rtype.handle, rtype.baseType, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Scatters from sendbuf at the root sendcount[i] items at displs[i]
   * extents from sendoffset to process i of the other group. Collective
   * over both groups.
   *
   * @param sendbuf the buffer to send from, at the root
   * @param sendoffset the element of sendbuf that displacements count from
   * @param sendcount per process of the other group: the items sent to it
   * @param displs per process of the other group: where its items start, in
   *     extents of sendtype from sendoffset
   * @param sendtype the datatype of the items sent (read at the root)
   * @param recvbuf the buffer to receive into, in the group that receives
   * @param recvoffset the element of recvbuf where the items go
   * @param recvcount the items of recvtype that this process receives
   * @param recvtype the datatype of the items received (read where it is used)
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer, datatype or per-process array
   *     that is used is null
   * @throws IllegalArgumentException if root is none of these, a count is
   *     negative, a per-process array is shorter than the other group, or a
   *     buffer does not suit its datatype
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Scatterv(Object sendbuf, int sendoffset, int[] sendcount, int[] displs, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root) {
    int n = remote();
    CommArgs.interRoot(root, n);
    if (root == MPI.ROOT) {
      CommArgs.perProcess(sendcount, n, "sendcount");
      CommArgs.perProcess(displs, n, "displs");
      CommArgs.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, "sendbuf");
    } else if (root != MPI.PROC_NULL) {
      CommArgs.buffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
      CommArgs.writable(recvbuf);
    }
    Datatype rtype = root == MPI.ROOT ? sendtype : root == MPI.PROC_NULL ? MPI.BYTE : recvtype;
    Datatype stype = root == MPI.ROOT ? sendtype : rtype;
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root == MPI.ROOT) {
      plan.blocks(sendbuf, sendoffset, sendcount, displs, n, sendtype, false);
    } else if (root != MPI.PROC_NULL) {
      plan.items(recvbuf, recvoffset, recvcount, recvtype, true);
    }
    plan.arm();
    try {
      scatterv(sendbuf, sendoffset, sendcount, displs, stype.handle, stype.baseType, recvbuf, recvoffset, recvcount,
               rtype.handle, rtype.baseType, root);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Every process receives sendcount items from each process of the other
   * group, in that group's rank order. Collective over both groups.
   *
   * @param sendbuf the buffer to send from
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf where the items of rank 0 go
   * @param recvcount the items of recvtype received from each process of
   *     the other group
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    int n = remote();
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sendtype), sendtype, recvbuf, recvoffset,
                      LoanPlan.reach((long) recvcount * n, recvtype), recvtype);
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      allgather(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Every process receives from process i of the other group recvcount[i]
   * items, at displs[i] extents from recvoffset. Collective over both groups.
   *
   * @param sendbuf the buffer to send from
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per process of the other group: the items received from it
   * @param displs per process of the other group: where its items go, in
   *     extents of recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-process array is null
   * @throws IllegalArgumentException if a count is negative, a per-process
   *     array is shorter than the other group, a buffer does not suit its
   *     datatype, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                         Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    int n = remote();
    CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.perProcess(recvcount, n, "recvcount");
    CommArgs.perProcess(displs, n, "displs");
    CommArgs.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sendtype), sendtype, recvbuf, recvoffset,
                      LoanPlan.reach(recvcount, displs, n, recvtype), recvtype);
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, displs, n, recvtype, true);
    plan.items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      allgatherv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
                 displs, recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Every process sends block i of sendbuf to process i of the other group
   * and receives block i of recvbuf from it. Collective over both groups.
   *
   * @param sendbuf the buffer to send from
   * @param sendoffset the element of sendbuf where the block for rank 0 starts
   * @param sendcount the items of sendtype sent to each process
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf where the block of rank 0 goes
   * @param recvcount the items of recvtype received from each process
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    int n = remote();
    CommArgs.alltoallSides(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, recvtype, n);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach((long) sendcount * n, sendtype), sendtype, recvbuf,
                      recvoffset, LoanPlan.reach((long) recvcount * n, recvtype), recvtype);
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, recvoffset, (long) recvcount * n, recvtype, true);
    plan.items(sendbuf, sendoffset, (long) sendcount * n, sendtype, false);
    plan.arm();
    try {
      alltoall(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset, recvcount,
               recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * All-to-all between the groups with a count and a displacement per
   * process of the other group on each side. Collective over both groups.
   *
   * @param sendbuf the buffer to send from
   * @param sendoffset the element of sendbuf that sdispls count from
   * @param sendcount per process of the other group: the items sent to it
   * @param sdispls per process of the other group: where its items start,
   *     in extents of sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into
   * @param recvoffset the element of recvbuf that rdispls count from
   * @param recvcount per process of the other group: the items received from it
   * @param rdispls per process of the other group: where its items go, in
   *     extents of recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-process array is null
   * @throws IllegalArgumentException if a count is negative, a per-process
   *     array is shorter than the other group, a buffer does not suit its
   *     datatype, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this intercommunicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                        Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    int n = remote();
    CommArgs.alltoallvSides(sendbuf, sendoffset, sendcount, sdispls, sendtype, recvbuf, recvoffset, recvcount, rdispls,
                            recvtype, n);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, sdispls, n, sendtype), sendtype, recvbuf,
                      recvoffset, LoanPlan.reach(recvcount, rdispls, n, recvtype), recvtype);
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, true);
    plan.blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, false);
    plan.arm();
    try {
      alltoallv(sendbuf, sendoffset, sendcount, sdispls, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                recvcount, rdispls, recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Combines with op, item by item, count items of every process of the
   * other group into recvbuf at the root. Collective over both groups.
   *
   * @param sendbuf the buffer of this process's items, in the group that sends
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into, at the root
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @param root {@link MPI#ROOT} at the root, {@link MPI#PROC_NULL} elsewhere
   *     in its group, the root's rank in the other group
   * @throws NullPointerException if a buffer that is used, type or op is null
   * @throws IllegalArgumentException if root is none of these, count is
   *     negative, a buffer does not suit type, or op is not defined on type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root) {
    CommArgs.interRoot(root, remote());
    Reduction r = Reduction.of(op, type);
    if (root == MPI.ROOT) {
      r.order(recvbuf, "recvbuf");
      CommArgs.buffer(recvbuf, recvoffset, count, type, "recvbuf");
      CommArgs.writable(recvbuf);
    } else if (root != MPI.PROC_NULL) {
      r.order(sendbuf, "sendbuf");
      CommArgs.buffer(sendbuf, sendoffset, count, type, "sendbuf");
    }
    int n = r.count(count, "count");
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    if (root == MPI.ROOT) {
      plan.items(recvbuf, r.offset(recvoffset), n, r.type, true);
    } else if (root != MPI.PROC_NULL) {
      plan.items(sendbuf, r.offset(sendoffset), n, r.type, false);
    }
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      reduce(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), n, r.type.handle, r.type.baseType,
             r.op.handle, r.op.isUser(), root);
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * Every process receives the combination with op, item by item, of the
   * count items of every process of the other group. Collective over both
   * groups.
   *
   * @param sendbuf the buffer of this process's items
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive the results into
   * @param recvoffset the element of recvbuf where the results go
   * @param count the items of type that each process gives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if count is negative, a buffer does
   *     not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                        Datatype type, Op op) {
    live();
    Reduction r = reduction(sendbuf, sendoffset, count, recvbuf, recvoffset, count, type, op);
    int n = r.count(count, "count");
    reduceEvenly(sendbuf, sendoffset, recvbuf, recvoffset, r, n, n, false);
  }

  /**
   * Combines with op the items of the processes of the other group and
   * scatters the result over this group: process i of this group receives
   * recvcounts[i] items. Each process gives the sum of recvcounts of items,
   * a sum that must be the same in both groups. Collective over both groups.
   *
   * @param sendbuf the buffer of this process's items
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive this process's share into
   * @param recvoffset the element of recvbuf where it goes
   * @param recvcounts per process of this group: the items it receives
   * @param type a basic datatype
   * @param op an operation defined on type
   * @throws NullPointerException if a buffer, recvcounts, type or op is null
   * @throws IllegalArgumentException if recvcounts is shorter than this
   *     group, a count is negative, a buffer does not suit type, op is not
   *     defined on type, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Reduce_scatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int[] recvcounts,
                             Datatype type, Op op) {
    live();
    int local = localSize();
    CommArgs.perProcess(recvcounts, local, "recvcounts");
    long total = CommArgs.sum(recvcounts, local, "recvcounts");
    int mine = recvcounts[localRank()];
    Reduction r = reduction(sendbuf, sendoffset, total, recvbuf, recvoffset, mine, type, op);
    int[] counts = r.counts(recvcounts, local, "recvcounts");
    int own = r.count(mine, "recvcounts", localRank()), all = r.count(total, "the sum of recvcounts");
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, r.offset(recvoffset), own, r.type, true).items(sendbuf, r.offset(sendoffset), all, r.type,
                                                                        false);
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      reduceScatter(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), counts, r.type.handle,
                    r.type.baseType, r.op.handle, r.op.isUser());
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /**
   * As {@link #Reduce_scatter} with recvcount items for every process:
   * each process gives recvcount times the size of this group of items.
   * Collective over both groups.
   *
   * @param sendbuf the buffer of this process's items
   * @param sendoffset the element of sendbuf where its items start
   * @param recvbuf the buffer to receive this process's block into
   * @param recvoffset the element of recvbuf where it goes
   * @param recvcount the items of each process's block
   * @param type a basic datatype
   * @param op an operation defined on type
   * @throws NullPointerException if a buffer, type or op is null
   * @throws IllegalArgumentException if recvcount is negative, a buffer
   *     does not suit type, op is not defined on type, or the sides are one
   *     direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this intercommunicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Reduce_scatter_block(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int recvcount,
                                   Datatype type, Op op) {
    live();
    CommArgs.count(recvcount, "recvcount");
    long total = (long) recvcount * localSize();
    Reduction r = reduction(sendbuf, sendoffset, total, recvbuf, recvoffset, recvcount, type, op);
    int own = r.count(recvcount, "recvcount"), all = r.count(total, "recvcount times the group's size");
    reduceEvenly(sendbuf, sendoffset, recvbuf, recvoffset, r, own, all, true);
  }

  /**
   * Allreduce, or Reduce_scatter_block (block), once the sides are checked:
   * own items of the result received into recvbuf, all items sent from
   * sendbuf (the same for Allreduce).
   */
  private void reduceEvenly(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, Reduction r, int own,
                            int all, boolean block) {
    MPI.enter();
    LoanPlan plan = LoanPlan.start();
    plan.items(recvbuf, r.offset(recvoffset), own, r.type, true).items(sendbuf, r.offset(sendoffset), all, r.type,
                                                                        false);
    plan.arm();
    r.begin(sendbuf, recvbuf);
    try {
      if (block) {
        reduceScatterBlock(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), own, r.type.handle,
                           r.type.baseType, r.op.handle, r.op.isUser());
      } else {
        allreduce(sendbuf, r.offset(sendoffset), recvbuf, r.offset(recvoffset), own, r.type.handle, r.type.baseType,
                  r.op.handle, r.op.isUser());
      }
    } finally {
      r.end();
      plan.disarm();
    }
  }

  /** The checks of a reduction's two sides, as for Intracomm's (no MPI.IN_PLACE here). */
  private static Reduction reduction(Object sendbuf, int sendoffset, long sendcount, Object recvbuf,
                                     int recvoffset, long recvcount, Datatype type, Op op) {
    Reduction r = Reduction.of(op, type);
    r.order(sendbuf, "sendbuf");
    r.order(recvbuf, "recvbuf");
    CommArgs.buffer(sendbuf, sendoffset, sendcount, type, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, recvcount, type, "recvbuf");
    CommArgs.writable(recvbuf);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sendcount, type), type, recvbuf, recvoffset,
                      LoanPlan.reach(recvcount, type), type);
    return r;
  }

  /** The local group's size and this process's rank in it, asked once (threads that ask at once store the same). */
  private int localSize = -1, localRank = -1;

  private int localSize() {
    if (localSize < 0) {
      localSize = Size();
    }
    return localSize;
  }

  private int localRank() {
    if (localRank < 0) {
      localRank = Rank();
    }
    return localRank;
  }

  // ---- Natives of the collectives (called after MPI.enter; a buffer not
  // used on this process may be null) ----

  private native void barrier();

  private native void bcast(Object buf, int offset, int count, long type, int code, int root);

  private native void gather(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                             Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode, int root);

  private native void gatherv(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                              Object recvbuf, int recvoffset, int[] recvcounts, int[] displs, long recvtype,
                              int recvcode, int root);

  private native void scatter(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                              Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode, int root);

  private native void scatterv(Object sendbuf, int sendoffset, int[] sendcounts, int[] displs, long sendtype,
                               int sendcode, Object recvbuf, int recvoffset, int recvcount, long recvtype,
                               int recvcode, int root);

  private native void allgather(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  private native void allgatherv(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                 Object recvbuf, int recvoffset, int[] recvcounts, int[] displs, long recvtype,
                                 int recvcode);

  private native void alltoall(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                               Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  private native void alltoallv(Object sendbuf, int sendoffset, int[] sendcounts, int[] sdispls, long sendtype,
                                int sendcode, Object recvbuf, int recvoffset, int[] recvcounts, int[] rdispls,
                                long recvtype, int recvcode);

  private native void reduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count, long type,
                             int code, long op, boolean userOp, int root);

  private native void allreduce(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset, int count,
                                long type, int code, long op, boolean userOp);

  private native void reduceScatter(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset,
                                    int[] recvcounts, long type, int code, long op, boolean userOp);

  private native void reduceScatterBlock(Object sendbuf, int sendoffset, Object recvbuf, int recvoffset,
                                         int recvcount, long type, int code, long op, boolean userOp);

  native long remote_group();

  native long merge(boolean high);
}
