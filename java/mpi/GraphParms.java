package mpi;

/** A graph as {@link Graphcomm#Get} gives it, in the MPI form. */
public class GraphParms {
  /** Entry i: the total number of neighbours of nodes 0 to i. */
  public int[] index;
  /** The neighbour lists of all nodes, one after another. */
  public int[] edges;

  /** An empty description; {@link Graphcomm#Get} fills the fields. */
  public GraphParms() {}
}
