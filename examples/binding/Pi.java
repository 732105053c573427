import mpi.MPI;
import mpi.Intracomm;

/**
 * π by integration: each rank sums its share of the midpoint rule for the
 * integral of 4 / (1 + x²) over [0, 1], and Allreduce adds the shares up on
 * every rank. Rank 0 prints the result and its error; the program ends with
 * status 1 when the error is larger than the method allows.
 *
 * <pre>
 *   mpirun -np 4 tavrel-java -cp binding_examples.jar Pi [intervals]
 * </pre>
 */
public final class Pi {
  public static void main(String[] args) {
    String[] rest = MPI.Init(args);
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), size = world.Size();
    long n = rest.length > 0 ? Long.parseLong(rest[0]) : 10_000_000L;

    double h = 1.0 / n, share = 0;
    for (long i = rank; i < n; i += size) {
      double x = h * (i + 0.5);
      share += 4.0 / (1.0 + x * x);
    }
    double[] sum = {share * h};
    double[] pi = new double[1];
    world.Allreduce(sum, 0, pi, 0, 1, MPI.DOUBLE, MPI.SUM);

    double error = Math.abs(pi[0] - Math.PI);
    if (rank == 0) {
      System.out.printf("pi is about %.15f, error %.3e (%d intervals, %d ranks)%n", pi[0], error, n, size);
    }
    boolean ok = error < 1.0 / ((double) n * n) + 1e-12;
    MPI.Finalize();
    if (!ok) {
      System.exit(1);
    }
  }
}
