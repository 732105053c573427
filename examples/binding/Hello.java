import mpi.MPI;

/**
 * The smallest program of the binding: every rank adds its rank to a sum
 * over COMM_WORLD with Allreduce, and prints the sum with its rank, the size
 * of the world and the host it runs on.
 *
 * <pre>
 *   mpirun -np 4 tavrel-java -cp binding_examples.jar Hello
 * </pre>
 */
public class Hello {
  public static void main(String[] args) {
    MPI.Init(args);
    int rank = MPI.COMM_WORLD.Rank(), size = MPI.COMM_WORLD.Size();
    int[] mine = {rank}, sum = new int[1];
    MPI.COMM_WORLD.Allreduce(mine, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    System.out.println("rank " + rank + " of " + size + " on " + MPI.Get_processor_name() + ": sum of ranks " + sum[0]);
    MPI.Finalize();
  }
}
