package mpi;

/** A communicator with a graph topology. */
public class Graphcomm extends Intracomm {
  /** Wraps an MPI_Comm handle. */
  protected Graphcomm(long handle) {
    super(handle);
  }

  /** A Graphcomm around h, or null for COMM_NULL. */
  static Graphcomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Graphcomm(h);
  }

  /** A duplicate of this communicator with the same graph (MPI_Comm_dup). Collective. */
  @Override
  public Graphcomm Dup() {
    return (Graphcomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Graphcomm(h);
  }

  /** The graph: index and edges (null if MPI fails and returns). */
  public native GraphParms Get();

  /** The neighbours of rank, empty for none (null if MPI fails and returns). */
  public native int[] Neighbours(int rank);

  /**
   * The rank this process would have in the graph of index.length nodes
   * mapped onto this communicator; MPI.UNDEFINED where it has no place.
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
