package mpi;

/**
 * A communicator with a Cartesian process grid, made by
 * {@link Intracomm#Create_cart}. Dimensions are numbered from 0;
 * coordinates run from 0 to dims[i] - 1. The queries are local, {@link #Sub}
 * is collective. Every call on a freed communicator throws
 * IllegalStateException; coordinates, ranks and dimensions that MPI would
 * refuse throw IllegalArgumentException before MPI sees them.
 */
public class Cartcomm extends Topocomm {
  /** Number of dimensions of the grid. */
  private final int ndims;
  /**
   * The grid (dims and periods), asked of MPI on first use by Cart_rank: it
   * never changes. Any thread may ask first; the answer is the same
   * (volatile, so a thread sees a whole description).
   */
  private volatile CartParms grid;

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

  /**
   * Starts a duplicate of this communicator with the same grid (MPI_Comm_idup);
   * see {@link Comm#Idup}. Collective.
   *
   * @return the new Cartcomm, usable once its request ({@link #Idup_request}) has completed
   */
  @Override
  public Cartcomm Idup() {
    return (Cartcomm) super.Idup();
  }

  @Override
  Comm sameKind(long h) {
    return new Cartcomm(h, ndims);
  }

  /**
   * The grid: dims, periods and this process's coords.
   *
   * @return a new description of the grid
   * @throws IllegalStateException if this communicator was freed
   */
  public native CartParms Get();

  /**
   * The number of dimensions of the grid (MPI_Cartdim_get). Local.
   *
   * @return the number of dimensions
   * @throws IllegalStateException if this communicator was freed
   */
  public int Cartdim_get() {
    live();
    MPI.enter();
    return cartdimGet();
  }

  /**
   * The ranks to receive from and send to in a shift by disp along dimension
   * direction; MPI.PROC_NULL beyond the edge of a non-periodic dimension.
   *
   * @param direction the dimension, from 0 to the number of dimensions - 1
   * @param disp the shift in coordinates: positive upwards, negative downwards
   * @return the source and destination ranks
   * @throws IllegalArgumentException when direction is not a dimension of
   *     the grid (checked by the native, as Shift is one)
   * @throws IllegalStateException if this communicator was freed
   */
  public native ShiftParms Shift(int direction, int disp);

  /**
   * The coordinates of a process of the grid.
   *
   * @param rank a rank of this communicator
   * @return its coordinates, one per dimension
   * @throws IllegalArgumentException when rank is outside the grid (checked
   *     by the native, as Coords is one)
   * @throws IllegalStateException if this communicator was freed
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
   * @throws IllegalArgumentException if periods is shorter than dims, a
   *     dimension is not positive, or the grid has more processes than this
   *     communicator
   * @throws IllegalStateException if this communicator was freed
   */
  public int Cart_map(int[] dims, boolean[] periods) {
    live();
    CommArgs.notNull(dims, "dims");
    CommArgs.notNull(periods, "periods");
    if (periods.length < dims.length) {
      throw new IllegalArgumentException("periods has " + CommArgs.counted(periods.length, "entry", "entries")
          + ", dims has " + dims.length);
    }
    CommArgs.gridFits(dims, size(), "this communicator");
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
   *     grid has dimensions, or a coordinate of a dimension that does not
   *     wrap around lies outside the grid
   * @throws IllegalStateException if this communicator was freed
   */
  public int Cart_rank(int[] coords) {
    live();
    CommArgs.notNull(coords, "coords");
    if (coords.length < ndims) {
      throw new IllegalArgumentException("coords has " + CommArgs.counted(coords.length, "entry", "entries")
          + ", the grid has " + CommArgs.counted(ndims, "dimension", "dimensions"));
    }
    CartParms g = grid();
    for (int i = 0; i < g.dims.length && i < coords.length; i++) {
      if (!g.periods[i] && (coords[i] < 0 || coords[i] >= g.dims[i])) {
        throw new IllegalArgumentException("coords[" + i + "] is " + coords[i] + ", outside dimension " + i
            + " of " + g.dims[i] + " processes, which does not wrap around");
      }
    }
    return Rank(coords);
  }

  /** The grid's dims and periods, asked of MPI once. */
  private CartParms grid() {
    CartParms g = grid;
    if (g == null) {
      g = Get();
      grid = g;
    }
    return g;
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
   * @throws IllegalStateException if this communicator was freed
   */
  public Cartcomm Sub(boolean[] remain) {
    live();
    CommArgs.notNull(remain, "remain");
    if (remain.length < ndims) {
      throw new IllegalArgumentException("remain has " + CommArgs.counted(remain.length, "entry", "entries")
          + ", the grid has " + CommArgs.counted(ndims, "dimension", "dimensions"));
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
   * @param nnodes the number of processes of the grid, positive
   * @param dims the processes per dimension, 0 where to choose; filled in
   * @throws NullPointerException if dims is null
   * @throws IllegalArgumentException if nnodes is not positive, dims is
   *     empty or has a negative entry, or its non-zero entries do not divide
   *     nnodes (or, with no zero entry, do not multiply to nnodes): MPI
   *     could not fill it
   */
  public static void Create_dims(int nnodes, int[] dims) {
    CommArgs.notNull(dims, "dims");
    if (nnodes <= 0) {
      throw new IllegalArgumentException("nnodes is " + nnodes + ": a grid needs at least one process");
    }
    if (dims.length == 0) {
      throw new IllegalArgumentException("dims is empty: a grid needs at least one dimension");
    }
    long fixed = 1;
    boolean free = false;
    for (int i = 0; i < dims.length; i++) {
      if (dims[i] < 0) {
        throw new IllegalArgumentException("dims[" + i + "] is " + dims[i] + ", negative");
      }
      if (dims[i] == 0) {
        free = true;
      } else if (fixed <= nnodes) {
        fixed *= dims[i];
      }
    }
    if (free ? fixed > nnodes || nnodes % fixed != 0 : fixed != nnodes) {
      throw new IllegalArgumentException("the fixed dimensions of " + java.util.Arrays.toString(dims)
          + (free ? " do not divide " : " do not multiply to ") + nnodes + " processes");
    }
    Dims_create(nnodes, dims);
  }

  native int Map(int[] dims, boolean[] periods);

  native int Rank(int[] coords);

  native long sub(boolean[] remain);

  static native void Dims_create(int nnodes, int[] dims);

  private native int cartdimGet();
}
