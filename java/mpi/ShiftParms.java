package mpi;

/** The two ranks of a Cartesian shift, as {@link Cartcomm#Shift} gives them. */
public class ShiftParms {
  /** The rank this process receives from. */
  public int rank_source;
  /** The rank this process sends to. */
  public int rank_dest;

  /** An empty pair; {@link Cartcomm#Shift} fills the fields. */
  public ShiftParms() {}
}
