package mpi;

/** The neighbours of a process of a distributed graph, as {@link Distgraphcomm#Get} gives them. */
public class DistGraphParms {
  /** The ranks whose edges lead to this process (its in-neighbours), in the graph's order. */
  public int[] sources;
  /** The weights of those edges; null for an unweighted graph. */
  public int[] sourceweights;
  /** The ranks this process's edges lead to (its out-neighbours), in the graph's order. */
  public int[] destinations;
  /** The weights of those edges; null for an unweighted graph. */
  public int[] destweights;

  /** An empty description; {@link Distgraphcomm#Get} fills the fields. */
  public DistGraphParms() {}
}
