package mpi;

/** A graph as Graphcomm.Get gives it, in the MPI form. */
public class GraphParms {
  /** Entry i: the total number of neighbours of nodes 0 to i. */
  public int[] index;
  /** The neighbour lists of all nodes, one after another. */
  public int[] edges;

  public GraphParms() {}
}
