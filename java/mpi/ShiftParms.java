package mpi;

/** The two ranks of a Cartesian shift. */
public class ShiftParms {
  /** The rank this process receives from. */
  public int rank_source;
  /** The rank this process sends to. */
  public int rank_dest;

  public ShiftParms() {}
}
