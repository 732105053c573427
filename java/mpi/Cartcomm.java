package mpi;

/** A communicator with a Cartesian process grid. */
public class Cartcomm extends Intracomm {
  /** Number of dimensions of the grid. */
  private final int ndims;

  /** Wraps an MPI_Comm handle of a grid of ndims dimensions. */
  protected Cartcomm(long handle, int ndims) {
    super(handle);
    this.ndims = ndims;
  }

  /** A Cartcomm around h, or null for COMM_NULL. */
  static Cartcomm wrap(long h, int ndims) {
    return h == Intracomm.nullHandle() ? null : new Cartcomm(h, ndims);
  }

  /** A duplicate of this communicator with the same grid (MPI_Comm_dup). Collective. */
  @Override
  public Cartcomm Dup() {
    return (Cartcomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Cartcomm(h, ndims);
  }

  /** The grid: dims, periods and this process's coords (null if MPI fails and returns). */
  public native CartParms Get();

  /**
   * The ranks to receive from and send to in a shift by disp along dimension
   * direction; MPI.PROC_NULL beyond the edge of a non-periodic dimension.
   *
   * @throws IllegalArgumentException when direction is not a dimension of
   *     the grid (checked by the native, as Shift is one)
   */
  public native ShiftParms Shift(int direction, int disp);

  /**
   * The coordinates of rank (null if MPI fails and returns).
   *
   * @throws IllegalArgumentException when rank is outside the grid (checked
   *     by the native, as Coords is one)
   */
  public native int[] Coords(int rank);

  /**
   * The rank this process would have in a grid of dims.length dimensions
   * mapped onto this communicator; MPI.UNDEFINED where it has no place.
   */
  public int Cart_map(int[] dims, boolean[] periods) {
    CommArgs.notNull(dims, "dims");
    CommArgs.notNull(periods, "periods");
    if (periods.length < dims.length) {
      throw new IllegalArgumentException("periods has " + periods.length + " entries, dims has " + dims.length);
    }
    return Map(dims, periods);
  }

  /** The rank of the process at coords (one per dimension). */
  public int Cart_rank(int[] coords) {
    CommArgs.notNull(coords, "coords");
    if (coords.length < ndims) {
      throw new IllegalArgumentException("coords has " + coords.length + " entries, the grid has " + ndims
          + " dimensions");
    }
    return Rank(coords);
  }

  /** The sub-grid that keeps the dimensions whose remain flag is true. */
  public Cartcomm Sub(boolean[] remain) {
    CommArgs.notNull(remain, "remain");
    if (remain.length < ndims) {
      throw new IllegalArgumentException("remain has " + remain.length + " entries, the grid has " + ndims
          + " dimensions");
    }
    int kept = 0;
    for (int i = 0; i < ndims; i++) {
      if (remain[i]) {
        kept++;
      }
    }
    return wrap(sub(remain), kept);
  }

  /**
   * Fills the zero entries of dims with a balanced factoring of nnodes over
   * dims.length dimensions; non-zero entries are kept as constraints.
   */
  public static void Create_dims(int nnodes, int[] dims) {
    CommArgs.notNull(dims, "dims");
    Dims_create(nnodes, dims);
  }

  native int Map(int[] dims, boolean[] periods);

  native int Rank(int[] coords);

  native long sub(boolean[] remain);

  static native void Dims_create(int nnodes, int[] dims);
}
