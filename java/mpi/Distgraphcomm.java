package mpi;

/**
 * A communicator with a distributed graph topology, made by
 * {@link Intracomm#Create_dist_graph_adjacent} or
 * {@link Intracomm#Create_dist_graph}: each process knows the edges that
 * lead to it (from its sources, its in-neighbours) and from it (to its
 * destinations, its out-neighbours), weighted or not. The queries are local;
 * the neighbourhood collectives of {@link Topocomm} move data along the
 * edges.
 */
public class Distgraphcomm extends Topocomm {
  /** Wraps an MPI_Comm handle, which MPI made, of a communicator with a distributed graph topology. */
  Distgraphcomm(long handle) {
    super(handle);
  }

  /**
   * A distributed graph communicator of a subclass: a duplicate of comm with
   * the same graph, as {@link Comm#Comm(Comm)} makes it. Collective over comm.
   *
   * @param comm the distributed graph communicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Distgraphcomm(Distgraphcomm comm) {
    super(duplicateOf(comm));
  }

  /** A Distgraphcomm around h, or null for COMM_NULL. */
  static Distgraphcomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Distgraphcomm(h);
  }

  /**
   * A duplicate of this communicator with the same graph (MPI_Comm_dup).
   * Collective.
   *
   * @return a new Distgraphcomm of the same processes and graph, with a new context
   */
  @Override
  public Distgraphcomm Dup() {
    return (Distgraphcomm) super.Dup();
  }

  /**
   * Starts a duplicate of this communicator with the same graph
   * (MPI_Comm_idup); see {@link Comm#Idup}. Collective.
   *
   * @return the new Distgraphcomm, usable once its request ({@link #Idup_request}) has completed
   */
  @Override
  public Distgraphcomm Idup() {
    return (Distgraphcomm) super.Idup();
  }

  @Override
  Comm sameKind(long h) {
    return new Distgraphcomm(h);
  }

  /**
   * The number of this process's in-neighbours (MPI_Dist_graph_neighbors_count). Local.
   *
   * @return the in-degree
   * @throws IllegalStateException if this communicator was freed
   */
  public int Indegree() {
    live();
    return indegree();
  }

  /**
   * The number of this process's out-neighbours (MPI_Dist_graph_neighbors_count). Local.
   *
   * @return the out-degree
   * @throws IllegalStateException if this communicator was freed
   */
  public int Outdegree() {
    live();
    return outdegree();
  }

  /**
   * Whether the graph was made with weights (MPI_Dist_graph_neighbors_count). Local.
   *
   * @return true for a weighted graph
   * @throws IllegalStateException if this communicator was freed
   */
  public boolean Is_weighted() {
    live();
    MPI.enter();
    return weighted();
  }

  /**
   * The neighbours of this process, with the weights of their edges
   * (MPI_Dist_graph_neighbors), in the order the graph gives them, which
   * the neighbourhood collectives follow. Local.
   *
   * @return a new description (null if MPI fails and returns)
   * @throws IllegalStateException if this communicator was freed
   */
  public DistGraphParms Get() {
    live();
    MPI.enter();
    return neighbours();
  }

  /** Whether the graph is weighted. */
  private native boolean weighted();

  /** MPI_Dist_graph_neighbors into a new DistGraphParms. */
  private native DistGraphParms neighbours();
}
