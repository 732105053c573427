package mpi;

/**
 * An intracommunicator with a virtual topology, whose processes exchange
 * data with their neighbours: a {@link Cartcomm}, a {@link Graphcomm} or a
 * {@link Distgraphcomm}. The neighbourhood collectives take the arguments
 * of {@link Intracomm#Allgather}, {@link Intracomm#Allgatherv},
 * {@link Intracomm#Alltoall} and {@link Intracomm#Alltoallv}, with the
 * neighbours in the place of the ranks: a process receives a block from
 * each of its in-neighbours and sends (Allgather: the same block, Alltoall:
 * a block of its own) to each of its out-neighbours, both in the order the
 * topology gives them. In a Cartesian grid both are, for each dimension in
 * turn, the neighbour below and the one above (the source and the
 * destination of {@link Cartcomm#Shift} by 1; {@link MPI#PROC_NULL} beyond
 * the edge of a dimension that is not periodic: its blocks are not moved,
 * and the receive buffer keeps its values there); in a graph the neighbours of {@link Graphcomm#Neighbours}; in a
 * distributed graph the sources and the destinations of
 * {@link Distgraphcomm#Get}. Per-neighbour arrays have an entry per
 * in-neighbour (receive side) or out-neighbour (send side).
 *
 * <p>Collective: every process of the communicator calls them, in the same
 * order; the non-blocking forms return a {@link Request} as the
 * non-blocking collectives of Intracomm do. {@link MPI#IN_PLACE} has no
 * meaning here and is refused.
 */
public abstract class Topocomm extends Intracomm {
  /**
   * This process's in-degree and out-degree, asked of MPI on first use (the
   * topology never changes; threads that ask at once store the same answer).
   */
  private int[] degrees;

  /** Wraps an MPI_Comm handle, which MPI made, of a communicator with a topology. */
  Topocomm(long handle) {
    super(handle);
  }

  /** The number of this process's in-neighbours. */
  int indegree() {
    return degrees()[0];
  }

  /** The number of this process's out-neighbours. */
  int outdegree() {
    return degrees()[1];
  }

  private int[] degrees() {
    if (degrees == null) {
      live();
      MPI.enter();
      degrees = neighbourCounts();
    }
    return degrees;
  }

  /**
   * Gathers sendcount items from each in-neighbour into recvbuf, in the
   * topology's order of in-neighbours (MPI_Neighbor_allgather); this
   * process's items go to each out-neighbour. Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the block of the first
   *     in-neighbour goes
   * @param recvcount the items of recvtype received from each in-neighbour
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Neighbor_allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                 Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    long received = (long) recvcount * indegree();
    neighborExchange(sendbuf, sendoffset, sendcount, sendcount, sendtype, recvbuf, recvoffset, recvcount, received,
                     recvtype, false);
  }

  /**
   * Gathers from in-neighbour i recvcount[i] items into recvbuf, at
   * displs[i] extents from recvoffset (MPI_Neighbor_allgatherv). Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per in-neighbour: the items received from it
   * @param displs per in-neighbour: where its items go, in extents of
   *     recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-neighbour array is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-neighbour array is shorter than the in-neighbours, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Neighbor_allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                  Object recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype) {
    live();
    int in = indegree();
    sidesv(null, sendbuf, sendoffset, null, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, in,
           recvtype);
    LoanPlan plan = LoanPlan.start();
    plan.inoutBlocks(recvbuf, recvoffset, recvcount, displs, in, recvtype)
        .items(sendbuf, sendoffset, sendcount, sendtype, false);
    plan.arm();
    try {
      neighborAllgatherv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                         recvcount, displs, recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Sends block i of sendbuf (sendcount items) to out-neighbour i and
   * receives block j of recvbuf (recvcount items) from in-neighbour j
   * (MPI_Neighbor_alltoall). Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the block for the first
   *     out-neighbour starts
   * @param sendcount the items of sendtype sent to each out-neighbour
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the block of the first
   *     in-neighbour goes
   * @param recvcount the items of recvtype received from each in-neighbour
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer or datatype is null
   * @throws IllegalArgumentException if a count is negative, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Neighbor_alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    CommArgs.count(sendcount, "sendcount");
    long sent = (long) sendcount * outdegree(), received = (long) recvcount * indegree();
    neighborExchange(sendbuf, sendoffset, sendcount, sent, sendtype, recvbuf, recvoffset, recvcount, received,
                     recvtype, true);
  }

  /**
   * Neighbor_allgather (alltoall false) or Neighbor_alltoall, once the
   * elements each side's items reach are known (sent, received): the same
   * checks of the sides, the same loans, then the call.
   */
  private void neighborExchange(Object sendbuf, int sendoffset, int sendcount, long sent, Datatype sendtype,
                                Object recvbuf, int recvoffset, int recvcount, long received, Datatype recvtype,
                                boolean alltoall) {
    sides(sendbuf, sendoffset, sent, sendtype, recvbuf, recvoffset, recvcount, received, recvtype);
    LoanPlan plan = LoanPlan.start();
    plan.inout(recvbuf, recvoffset, received, recvtype).items(sendbuf, sendoffset, sent, sendtype, false);
    plan.arm();
    try {
      if (alltoall) {
        neighborAlltoall(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                         recvcount, recvtype.handle, recvtype.baseType);
      } else {
        neighborAllgather(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                          recvcount, recvtype.handle, recvtype.baseType);
      }
    } finally {
      plan.disarm();
    }
  }

  /**
   * Sends sendcount[i] items at sdispls[i] extents from sendoffset to
   * out-neighbour i, and receives recvcount[j] items at rdispls[j] extents
   * from recvoffset from in-neighbour j (MPI_Neighbor_alltoallv).
   * Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf that sdispls count from
   * @param sendcount per out-neighbour: the items sent to it
   * @param sdispls per out-neighbour: where its items start, in extents of
   *     sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that rdispls count from
   * @param recvcount per in-neighbour: the items received from it
   * @param rdispls per in-neighbour: where its items go, in extents of
   *     recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @throws NullPointerException if a buffer, datatype or per-neighbour array is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-neighbour array is shorter than its neighbours, a buffer does not
   *     suit its datatype, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public void Neighbor_alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                                 Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype) {
    live();
    int in = indegree(), out = outdegree();
    sidesv(sendcount, sendbuf, sendoffset, sdispls, out, sendtype, recvbuf, recvoffset, recvcount, rdispls, in,
           recvtype);
    LoanPlan plan = LoanPlan.start();
    plan.inoutBlocks(recvbuf, recvoffset, recvcount, rdispls, in, recvtype)
        .blocks(sendbuf, sendoffset, sendcount, sdispls, out, sendtype, false);
    plan.arm();
    try {
      neighborAlltoallv(sendbuf, sendoffset, sendcount, sdispls, sendtype.handle, sendtype.baseType, recvbuf,
                        recvoffset, recvcount, rdispls, recvtype.handle, recvtype.baseType);
    } finally {
      plan.disarm();
    }
  }

  /**
   * Starts {@link #Neighbor_allgather} (MPI_Ineighbor_allgather); the
   * request's record copies a Java array's items sent now and stores those
   * received at completion. Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that each process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the block of the first
   *     in-neighbour goes
   * @param recvcount the items of recvtype received from each in-neighbour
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
  public Request Ineighbor_allgather(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                     Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    long received = (long) recvcount * indegree();
    sides(sendbuf, sendoffset, sendcount, sendtype, recvbuf, recvoffset, recvcount, received, recvtype);
    return new Request(ineighborAllgather(sendbuf, sendoffset, reachOf(sendcount, sendtype), sendcount,
                                          sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                                          reachOf(received, recvtype), recvcount, recvtype.handle,
                                          recvtype.baseType, indegree()));
  }

  /**
   * Starts {@link #Neighbor_allgatherv} (MPI_Ineighbor_allgatherv); the
   * counts and displacements are copied now. Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the items sent start
   * @param sendcount the items of sendtype that this process sends
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that displacements count from
   * @param recvcount per in-neighbour: the items received from it
   * @param displs per in-neighbour: where its items go, in extents of
   *     recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-neighbour array is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-neighbour array is shorter than the in-neighbours, a buffer does
   *     not suit its datatype, or the sides are one direct buffer over the
   *     same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ineighbor_allgatherv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                      Object recvbuf, int recvoffset, int[] recvcount, int[] displs,
                                      Datatype recvtype) {
    live();
    int in = indegree();
    sidesv(null, sendbuf, sendoffset, null, sendcount, sendtype, recvbuf, recvoffset, recvcount, displs, in,
           recvtype);
    return new Request(ineighborAllgatherv(sendbuf, sendoffset, reachOf(sendcount, sendtype), sendcount,
                                           sendtype.handle, sendtype.baseType, recvbuf, recvoffset,
                                           reachOf(recvcount, displs, in, recvtype), recvcount, displs,
                                           recvtype.handle, recvtype.baseType, in));
  }

  /**
   * Starts {@link #Neighbor_alltoall} (MPI_Ineighbor_alltoall). Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf where the block for the first
   *     out-neighbour starts
   * @param sendcount the items of sendtype sent to each out-neighbour
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf where the block of the first
   *     in-neighbour goes
   * @param recvcount the items of recvtype received from each in-neighbour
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
  public Request Ineighbor_alltoall(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                                    Object recvbuf, int recvoffset, int recvcount, Datatype recvtype) {
    live();
    CommArgs.count(sendcount, "sendcount");
    long sent = (long) sendcount * outdegree(), received = (long) recvcount * indegree();
    sides(sendbuf, sendoffset, sent, sendtype, recvbuf, recvoffset, recvcount, received, recvtype);
    return new Request(ineighborAlltoall(sendbuf, sendoffset, reachOf(sent, sendtype), sendcount, sendtype.handle,
                                         sendtype.baseType, recvbuf, recvoffset, reachOf(received, recvtype),
                                         recvcount, recvtype.handle, recvtype.baseType, indegree()));
  }

  /**
   * Starts {@link #Neighbor_alltoallv} (MPI_Ineighbor_alltoallv); the
   * counts and displacements are copied now. Collective.
   *
   * @param sendbuf the buffer to send from, of sendtype's element type
   * @param sendoffset the element of sendbuf that sdispls count from
   * @param sendcount per out-neighbour: the items sent to it
   * @param sdispls per out-neighbour: where its items start, in extents of
   *     sendtype from sendoffset
   * @param sendtype the datatype of the items sent
   * @param recvbuf the buffer to receive into, of recvtype's element type
   * @param recvoffset the element of recvbuf that rdispls count from
   * @param recvcount per in-neighbour: the items received from it
   * @param rdispls per in-neighbour: where its items go, in extents of
   *     recvtype from recvoffset
   * @param recvtype the datatype of the items received
   * @return the request
   * @throws NullPointerException if a buffer, datatype or per-neighbour array is null
   * @throws IllegalArgumentException if a count is negative, a
   *     per-neighbour array is shorter than its neighbours, a buffer does not
   *     suit its datatype, or the sides are one direct buffer over the same items
   * @throws ArrayIndexOutOfBoundsException if a block does not fit its buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Request Ineighbor_alltoallv(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls,
                                     Datatype sendtype, Object recvbuf, int recvoffset, int[] recvcount,
                                     int[] rdispls, Datatype recvtype) {
    live();
    int in = indegree(), out = outdegree();
    sidesv(sendcount, sendbuf, sendoffset, sdispls, out, sendtype, recvbuf, recvoffset, recvcount, rdispls, in,
           recvtype);
    return new Request(ineighborAlltoallv(sendbuf, sendoffset, reachOf(sendcount, sdispls, out, sendtype),
                                          sendcount, sdispls, sendtype.handle, sendtype.baseType, recvbuf,
                                          recvoffset, reachOf(recvcount, rdispls, in, recvtype), recvcount,
                                          rdispls, recvtype.handle, recvtype.baseType, out, in));
  }

  // ---- Checks shared by the calls above (each ends with MPI.enter) ----
  //
  // The receive side is planned in and out: MPI writes nothing into the
  // blocks of a missing neighbour, which must keep their values.

  /** sent items of sendbuf and received items of recvbuf (recvcount per in-neighbour). */
  private void sides(Object sendbuf, int sendoffset, long sent, Datatype sendtype, Object recvbuf, int recvoffset,
                     int recvcount, long received, Datatype recvtype) {
    live();
    CommArgs.count(recvcount, "recvcount");
    CommArgs.buffer(sendbuf, sendoffset, sent, sendtype, "sendbuf");
    CommArgs.buffer(recvbuf, recvoffset, received, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    CommArgs.distinct(sendbuf, sendoffset, LoanPlan.reach(sent, sendtype), sendtype, recvbuf, recvoffset,
                      LoanPlan.reach(received, recvtype), recvtype);
    MPI.enter();
  }

  /**
   * The send side as blocks per out-neighbour (sendcounts not null; out of
   * them), or sendcount items; the receive side as blocks per in-neighbour.
   */
  private void sidesv(int[] sendcounts, Object sendbuf, int sendoffset, int[] sdispls, int sendcount,
                      Datatype sendtype, Object recvbuf, int recvoffset, int[] recvcounts, int[] rdispls, int in,
                      Datatype recvtype) {
    live();
    long sreach;
    if (sendcounts != null) {
      int out = sendcount;
      perNeighbour(sendcounts, out, "sendcount", "out");
      perNeighbour(sdispls, out, "sdispls", "out");
      CommArgs.blocks(sendbuf, sendoffset, sendcounts, sdispls, out, sendtype, "sendbuf");
      sreach = LoanPlan.reach(sendcounts, sdispls, out, sendtype);
    } else {
      CommArgs.buffer(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
      sreach = LoanPlan.reach(sendcount, sendtype);
    }
    perNeighbour(recvcounts, in, "recvcount", "in");
    perNeighbour(rdispls, in, sendcounts != null ? "rdispls" : "displs", "in");
    CommArgs.blocks(recvbuf, recvoffset, recvcounts, rdispls, in, recvtype, "recvbuf");
    CommArgs.writable(recvbuf);
    CommArgs.distinct(sendbuf, sendoffset, sreach, sendtype, recvbuf, recvoffset,
                      LoanPlan.reach(recvcounts, rdispls, in, recvtype), recvtype);
    MPI.enter();
  }

  /** An array of one entry per neighbour of a kind ("in" or "out"). */
  private static void perNeighbour(int[] a, int n, String name, String kind) {
    CommArgs.notNull(a, name);
    if (a.length < n) {
      throw new IllegalArgumentException(name + " has " + a.length + " entries, this process has " + n + " "
          + kind + "-neighbours");
    }
  }

  private static int reachOf(long count, Datatype type) {
    return (int) LoanPlan.reach(count, type);
  }

  private static int reachOf(int[] counts, int[] displs, int n, Datatype type) {
    return (int) LoanPlan.reach(counts, displs, n, type);
  }

  // ---- Natives (called after MPI.enter) ----

  /** The in-degree and the out-degree of this process in the topology. */
  private native int[] neighbourCounts();

  private native void neighborAllgather(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                        Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  private native void neighborAllgatherv(Object sendbuf, int sendoffset, int sendcount, long sendtype,
                                         int sendcode, Object recvbuf, int recvoffset, int[] recvcounts,
                                         int[] displs, long recvtype, int recvcode);

  private native void neighborAlltoall(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                                       Object recvbuf, int recvoffset, int recvcount, long recvtype, int recvcode);

  private native void neighborAlltoallv(Object sendbuf, int sendoffset, int[] sendcounts, int[] sdispls,
                                        long sendtype, int sendcode, Object recvbuf, int recvoffset,
                                        int[] recvcounts, int[] rdispls, long recvtype, int recvcode);

  private native long ineighborAllgather(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                         int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount,
                                         long recvtype, int recvcode, int indegree);

  private native long ineighborAllgatherv(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                          int sendcode, Object recvbuf, int recvoffset, int recvn, int[] recvcounts,
                                          int[] displs, long recvtype, int recvcode, int indegree);

  private native long ineighborAlltoall(Object sendbuf, int sendoffset, int sendn, int sendcount, long sendtype,
                                        int sendcode, Object recvbuf, int recvoffset, int recvn, int recvcount,
                                        long recvtype, int recvcode, int indegree);

  private native long ineighborAlltoallv(Object sendbuf, int sendoffset, int sendn, int[] sendcounts,
                                         int[] sdispls, long sendtype, int sendcode, Object recvbuf, int recvoffset,
                                         int recvn, int[] recvcounts, int[] rdispls, long recvtype, int recvcode,
                                         int outdegree, int indegree);
}
