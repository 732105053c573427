package mpi;

/**
 * A communicator with a graph topology, made by
 * {@link Intracomm#Create_graph}; node i is the process of rank i. The
 * queries are local.
 */
public class Graphcomm extends Intracomm {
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

  @Override
  Comm sameKind(long h) {
    return new Graphcomm(h);
  }

  /**
   * The graph: index and edges, in the form {@link Intracomm#Create_graph}
   * takes.
   *
   * @return a new description of the graph (null if MPI fails and returns)
   */
  public native GraphParms Get();

  /**
   * The neighbours of a node.
   *
   * @param rank a rank of this communicator
   * @return its neighbours' ranks, empty for none (null if MPI fails and
   *     returns)
   */
  public native int[] Neighbours(int rank);

  /**
   * The rank this process would have in the graph of index.length nodes
   * mapped onto this communicator; MPI.UNDEFINED where it has no place.
   * Local.
   *
   * @param index entry i: the total number of neighbours of nodes 0 to i
   * @param edges the neighbour lists, at least index[index.length - 1] entries
   * @return the rank, or {@link MPI#UNDEFINED}
   * @throws NullPointerException if index or edges is null
   * @throws IllegalArgumentException if edges is shorter than index names
   */
  public int Graph_map(int[] index, int[] edges) {
    CommArgs.notNull(index, "index");
    CommArgs.notNull(edges, "edges");
    if (index.length > 0 && edges.length < index[index.length - 1]) {
      throw new IllegalArgumentException("edges has " + edges.length + " entries, index names "
          + index[index.length - 1]);
    }
    return Map(index, edges);
  }

  native int Map(int[] index, int[] edges);
}
