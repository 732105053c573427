package mpi;

/**
 * A communicator with a Cartesian process grid, made by
 * {@link Intracomm#Create_cart}. Dimensions are numbered from 0;
 * coordinates run from 0 to dims[i] - 1. The queries are local, {@link #Sub}
 * is collective.
 */
public class Cartcomm extends Intracomm {
  /** Number of dimensions of the grid. */
  private final int ndims;

  /** Wraps an MPI_Comm handle, which MPI made, of a grid of ndims dimensions. */
  Cartcomm(long handle, int ndims) {
    super(handle);
    this.ndims = ndims;
  }

  /**
   * A grid communicator of a subclass: a duplicate of comm with the same
   * grid, as {@link Comm#Comm(Comm)} makes it. Collective over comm.
   *
   * @param comm the grid communicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Cartcomm(Cartcomm comm) {
    super(duplicateOf(comm));
    this.ndims = comm.ndims;
  }

  /** A Cartcomm around h, or null for COMM_NULL. */
  static Cartcomm wrap(long h, int ndims) {
    return h == Intracomm.nullHandle() ? null : new Cartcomm(h, ndims);
  }

  /**
   * A duplicate of this communicator with the same grid (MPI_Comm_dup).
   * Collective.
   *
   * @return a new Cartcomm of the same processes and grid, with a new context
   */
  @Override
  public Cartcomm Dup() {
    return (Cartcomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Cartcomm(h, ndims);
  }

  /**
   * The grid: dims, periods and this process's coords.
   *
   * @return a new description of the grid (null if MPI fails and returns)
   */
  public native CartParms Get();

  /**
   * The ranks to receive from and send to in a shift by disp along dimension
   * direction; MPI.PROC_NULL beyond the edge of a non-periodic dimension.
   *
   * @param direction the dimension, from 0 to the number of dimensions - 1
   * @param disp the shift in coordinates: positive upwards, negative downwards
   * @return the source and destination ranks
   * @throws IllegalArgumentException when direction is not a dimension of
   *     the grid (checked by the native, as Shift is one)
   */
  public native ShiftParms Shift(int direction, int disp);

  /**
   * The coordinates of a process of the grid.
   *
   * @param rank a rank of this communicator
   * @return its coordinates, one per dimension (null if MPI fails and returns)
   * @throws IllegalArgumentException when rank is outside the grid (checked
   *     by the native, as Coords is one)
   */
  public native int[] Coords(int rank);

  /**
   * The rank this process would have in a grid of dims.length dimensions
   * mapped onto this communicator; MPI.UNDEFINED where it has no place.
   * Local.
   *
   * @param dims the processes in each dimension of the grid
   * @param periods whether each dimension wraps around; at least
   *     dims.length entries
   * @return the rank, or {@link MPI#UNDEFINED}
   * @throws NullPointerException if dims or periods is null
   * @throws IllegalArgumentException if periods is shorter than dims
   */
  public int Cart_map(int[] dims, boolean[] periods) {
    CommArgs.notNull(dims, "dims");
    CommArgs.notNull(periods, "periods");
    if (periods.length < dims.length) {
      throw new IllegalArgumentException("periods has " + periods.length + " entries, dims has " + dims.length);
    }
    return Map(dims, periods);
  }

  /**
   * The rank of the process at the given coordinates; in a periodic
   * dimension a coordinate outside the grid wraps around.
   *
   * @param coords one coordinate per dimension
   * @return the rank in this communicator
   * @throws NullPointerException if coords is null
   * @throws IllegalArgumentException if coords has fewer entries than the
   *     grid has dimensions
   */
  public int Cart_rank(int[] coords) {
    CommArgs.notNull(coords, "coords");
    if (coords.length < ndims) {
      throw new IllegalArgumentException("coords has " + coords.length + " entries, the grid has " + ndims
          + " dimensions");
    }
    return Rank(coords);
  }

  /**
   * Splits the grid into sub-grids that keep the dimensions whose remain
   * flag is true. Collective, with the same flags everywhere.
   *
   * @param remain per dimension: whether the sub-grids keep it
   * @return the sub-grid of this process
   * @throws NullPointerException if remain is null
   * @throws IllegalArgumentException if remain has fewer entries than the
   *     grid has dimensions
   */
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
   * dims.length dimensions; non-zero entries are kept as constraints. Local.
   *
   * @param nnodes the number of processes of the grid
   * @param dims the processes per dimension, 0 where to choose; filled in
   * @throws NullPointerException if dims is null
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
