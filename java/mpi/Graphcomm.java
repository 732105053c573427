package mpi;

/**
 * A communicator with a graph topology, made by
 * {@link Intracomm#Create_graph}; node i is the process of rank i. The
 * queries are local. Every call on a freed communicator throws
 * IllegalStateException; a rank outside the graph throws
 * IllegalArgumentException before MPI sees it.
 */
public class Graphcomm extends Topocomm {
  /**
   * The number of nodes of the graph, asked of MPI on first use (it never
   * changes); -1 until then. Any thread may ask first: the answer is the
   * same, so the race is harmless at every thread level.
   */
  private volatile int nodes = -1;

  /** Wraps an MPI_Comm handle, which MPI made, of a communicator with a graph topology. */
  Graphcomm(long handle) {
    super(handle);
  }

  /**
   * A graph communicator of a subclass: a duplicate of comm with the same
   * graph, as {@link Comm#Comm(Comm)} makes it. Collective over comm.
   *
   * @param comm the graph communicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Graphcomm(Graphcomm comm) {
    super(duplicateOf(comm));
  }

  /** A Graphcomm around h, or null for COMM_NULL. */
  static Graphcomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Graphcomm(h);
  }

  /**
   * A duplicate of this communicator with the same graph (MPI_Comm_dup).
   * Collective.
   *
   * @return a new Graphcomm of the same processes and graph, with a new context
   */
  @Override
  public Graphcomm Dup() {
    return (Graphcomm) super.Dup();
  }

  /**
   * Starts a duplicate of this communicator with the same graph (MPI_Comm_idup);
   * see {@link Comm#Idup}. Collective.
   *
   * @return the new Graphcomm, usable once its request ({@link #Idup_request}) has completed
   */
  @Override
  public Graphcomm Idup() {
    return (Graphcomm) super.Idup();
  }

  @Override
  Comm sameKind(long h) {
    return new Graphcomm(h);
  }

  /**
   * The graph: index and edges, in the form {@link Intracomm#Create_graph}
   * takes.
   *
   * @return a new description of the graph
   * @throws IllegalStateException if this communicator was freed
   */
  public native GraphParms Get();

  /**
   * The neighbours of a node.
   *
   * @param rank a node of the graph (a rank of this communicator)
   * @return its neighbours' ranks, empty for none
   * @throws IllegalArgumentException if rank is not a node of the graph
   *     (checked by the native, as Neighbours is one)
   * @throws IllegalStateException if this communicator was freed
   */
  public native int[] Neighbours(int rank);

  /**
   * The number of nodes and of edges of the graph (MPI_Graphdims_get).
   * Local.
   *
   * @return a new array {nnodes, nedges}: index.length and edges.length of
   *     {@link #Get}
   * @throws IllegalStateException if this communicator was freed
   */
  public int[] Graphdims_get() {
    live();
    int[] dims = new int[2];
    MPI.enter();
    graphdimsGet(dims);
    return dims;
  }

  /**
   * The number of neighbours of a node (MPI_Graph_neighbors_count). Local.
   *
   * @param rank a node of the graph (a rank of this communicator)
   * @return the length of {@link #Neighbours} of rank
   * @throws IllegalArgumentException if rank is not a node of the graph
   * @throws IllegalStateException if this communicator was freed
   */
  public int Graph_neighbors_count(int rank) {
    live();
    int n = nodes;
    if (n < 0) {
      n = Graphdims_get()[0];
      nodes = n;
    }
    if (rank < 0 || rank >= n) {
      throw new IllegalArgumentException("rank " + rank + " is not a node of the graph of " + n + " nodes");
    }
    MPI.enter();
    return neighborsCount(rank);
  }

  /**
   * The rank this process would have in the graph of index.length nodes
   * mapped onto this communicator; MPI.UNDEFINED where it has no place.
   * Local.
   *
   * @param index entry i: the total number of neighbours of nodes 0 to i
   * @param edges the neighbour lists, at least index[index.length - 1] entries
   * @return the rank, or {@link MPI#UNDEFINED}
   * @throws NullPointerException if index or edges is null
   * @throws IllegalArgumentException if index is negative or decreasing,
   *     edges is shorter than index names, or an edge names no node of the
   *     graph
   * @throws IllegalStateException if this communicator was freed
   */
  public int Graph_map(int[] index, int[] edges) {
    live();
    CommArgs.graph(index, edges);
    return Map(index, edges);
  }

  native int Map(int[] index, int[] edges);

  private native void graphdimsGet(int[] dims);

  /** MPI_Graph_neighbors_count; package-private, so that the tests reach MPI's own check of rank. */
  native int neighborsCount(int rank);
}
