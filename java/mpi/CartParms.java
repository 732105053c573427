package mpi;

/** A Cartesian grid as {@link Cartcomm#Get} gives it. */
public class CartParms {
  /** Processes in each dimension. */
  public int[] dims;
  /** Whether each dimension is periodic. */
  public boolean[] periods;
  /** The calling process's coordinates. */
  public int[] coords;

  /** An empty description; {@link Cartcomm#Get} fills the fields. */
  public CartParms() {}
}
