import mpi.MPI;

/**
 * A user's program, compiled against the installed jars: every rank adds
 * (rank + 1, 10 * (rank + 1)) over COMM_WORLD with Allreduce into a receive
 * offset of 1, and prints the sums with its rank and the size. Each rank
 * also prints what could point into the build tree: the class path, the
 * library folders, its working folder and its whole environment.
 */
public final class InstallCheck {
  public static void main(String[] args) {
    MPI.Init(args);
    int rank = MPI.COMM_WORLD.Rank();
    int size = MPI.COMM_WORLD.Size();
    int[] mine = {rank + 1, 10 * (rank + 1)};
    int[] sums = {-1, -1, -1, -1};
    MPI.COMM_WORLD.Allreduce(mine, 0, sums, 1, 2, MPI.INT, MPI.SUM);
    StringBuilder out = new StringBuilder();
    out.append("rank ").append(rank).append(" of ").append(size).append(": sums ")
        .append(sums[0]).append(' ').append(sums[1]).append(' ').append(sums[2]).append(' ').append(sums[3])
        .append(" version ").append(MPI.class.getPackage().getImplementationVersion()).append('\n');
    for (String p : new String[] {"java.class.path", "tavrel.library.path", "java.library.path", "user.dir"}) {
      out.append("rank ").append(rank).append(" property ").append(p).append('=').append(System.getProperty(p))
          .append('\n');
    }
    System.getenv().forEach((k, v) -> out.append("rank ").append(rank).append(" env ").append(k).append('=')
        .append(v).append('\n'));
    System.out.print(out);
    MPI.Finalize();
  }
}
