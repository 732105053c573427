import mpi.Cartcomm;
import mpi.Datatype;
import mpi.MPI;
import mpi.ShiftParms;

/**
 * A Jacobi stencil on a 2-D grid of processes. The unit square's grid of
 * NX x NY points is split into one block per process of a Cartesian
 * communicator; each block keeps a halo of one point around it. Every
 * iteration exchanges the halos with the four neighbours (Shift gives them,
 * Sendrecv moves a row, or a column as a Vector datatype) and replaces each
 * point by the mean of its four neighbours. The edge y = 1 is held at 1, the
 * others at 0.
 *
 * <p>At the end rank 0 gathers the blocks (each received straight into its
 * place in the whole grid, through a Vector datatype) and compares them with
 * the same iterations done on one process: they must agree bit for bit.
 *
 * <pre>
 *   mpirun -np 4 tavrel-java -cp binding_examples.jar Jacobi [iterations]
 * </pre>
 */
public final class Jacobi {
  static final int BX = 24, BY = 16;  // points of a block in x and y

  public static void main(String[] args) {
    String[] rest = MPI.Init(args);
    int iterations = rest.length > 0 ? Integer.parseInt(rest[0]) : 200;
    int size = MPI.COMM_WORLD.Size();
    int[] dims = {0, 0};
    Cartcomm.Create_dims(size, dims);
    Cartcomm grid = MPI.COMM_WORLD.Create_cart(dims, new boolean[] {false, false}, false);
    int rank = grid.Rank();
    int[] at = grid.Coords(rank);
    int nx = BX * dims[0], ny = BY * dims[1];

    // The block with its halo, row-major: row i (x) holds BY + 2 points (y).
    int w = BY + 2;
    double[] u = new double[(BX + 2) * w], next = new double[u.length];
    boolean topEdge = at[1] == dims[1] - 1;
    if (topEdge) {
      for (int i = 0; i < BX + 2; i++) u[i * w + BY + 1] = next[i * w + BY + 1] = 1.0;
    }

    // A column of the block's interior: BX points, one per row.
    Datatype column = Datatype.Vector(BX, 1, w, MPI.DOUBLE);
    ShiftParms xs = grid.Shift(0, 1), ys = grid.Shift(1, 1);
    for (int it = 0; it < iterations; it++) {
      // Rows along x: send the last interior row up, receive the halo row below; then the reverse.
      grid.Sendrecv(u, BX * w + 1, BY, MPI.DOUBLE, xs.rank_dest, 1, u, 1, BY, MPI.DOUBLE, xs.rank_source, 1);
      grid.Sendrecv(u, w + 1, BY, MPI.DOUBLE, xs.rank_source, 2, u, (BX + 1) * w + 1, BY, MPI.DOUBLE,
                    xs.rank_dest, 2);
      // Columns along y, as vectors.
      grid.Sendrecv(u, w + BY, 1, column, ys.rank_dest, 3, u, w, 1, column, ys.rank_source, 3);
      grid.Sendrecv(u, w + 1, 1, column, ys.rank_source, 4, u, w + BY + 1, 1, column, ys.rank_dest, 4);
      sweep(u, next, BX, BY);
      double[] t = u;
      u = next;
      next = t;
    }

    // Gather the interiors at rank 0, each block into its place in the whole grid.
    Datatype block = Datatype.Vector(BX, BY, w, MPI.DOUBLE);
    boolean ok = true;
    if (rank == 0) {
      int gw = ny + 2;
      double[] whole = new double[(nx + 2) * gw];
      Datatype inWhole = Datatype.Vector(BX, BY, gw, MPI.DOUBLE);
      for (int r = 0; r < size; r++) {
        int[] c = grid.Coords(r);
        int place = (1 + c[0] * BX) * gw + 1 + c[1] * BY;
        if (r == 0) {
          for (int i = 0; i < BX; i++) System.arraycopy(u, (1 + i) * w + 1, whole, place + i * gw, BY);
        } else {
          grid.Recv(whole, place, 1, inWhole, r, 5);
        }
      }
      double[] serial = serial(nx, ny, iterations);
      for (int i = 1; i <= nx && ok; i++) {
        for (int j = 1; j <= ny && ok; j++) {
          ok = whole[i * gw + j] == serial[i * gw + j];
        }
      }
      System.out.printf("Jacobi on %dx%d processes, %dx%d points, %d iterations: u(centre) = %.6f, %s%n",
                        dims[0], dims[1], nx, ny, iterations, whole[(nx / 2) * gw + ny / 2],
                        ok ? "equal to one process" : "DIFFERENT from one process");
      inWhole.Free();
    } else {
      grid.Send(u, w + 1, 1, block, 0, 5);
    }
    column.Free();
    block.Free();
    MPI.Finalize();
    if (!ok) {
      System.exit(1);
    }
  }

  /** One Jacobi step over the bx x by interior of u (rows of by + 2 points) into next. */
  static void sweep(double[] u, double[] next, int bx, int by) {
    int w = by + 2;
    for (int i = 1; i <= bx; i++) {
      for (int j = 1; j <= by; j++) {
        int p = i * w + j;
        next[p] = 0.25 * (u[p - w] + u[p + w] + u[p - 1] + u[p + 1]);
      }
    }
  }

  /** The same iterations on the whole grid in one process. */
  static double[] serial(int nx, int ny, int iterations) {
    int w = ny + 2;
    double[] u = new double[(nx + 2) * w], next = new double[u.length];
    for (int i = 0; i < nx + 2; i++) u[i * w + ny + 1] = next[i * w + ny + 1] = 1.0;
    for (int it = 0; it < iterations; it++) {
      sweep(u, next, nx, ny);
      double[] t = u;
      u = next;
      next = t;
    }
    return u;
  }
}
