package threadcost;

import java.util.Arrays;
import java.util.Locale;
import mpi.MPI;

/**
 * The cost of a thread level through the binding: the loops of
 * threadcost.c (ping-pong of 1 int, one-way latency; Allreduce of 1 int),
 * with MPI started by MPI.Init_thread at the level given. One thread calls
 * MPI.
 *
 * <p>Arguments: single|multiple pingpong|allreduce ITERS REPS. Rank 0 prints
 * one line: threadcost, java, level, row, ranks, and the median, smallest
 * and largest microseconds per operation over REPS rounds (tab-separated).
 */
public final class ThreadCost {
  private static int rank, size;

  private ThreadCost() {}

  private static double pingpong(int iters) {
    int[] v = {1};
    MPI.COMM_WORLD.Barrier();
    long t0 = System.nanoTime();
    for (int i = 0; i < iters; i++) {
      if (rank == 0) {
        MPI.COMM_WORLD.Send(v, 0, 1, MPI.INT, 1, 0);
        MPI.COMM_WORLD.Recv(v, 0, 1, MPI.INT, 1, 0);
      } else if (rank == 1) {
        MPI.COMM_WORLD.Recv(v, 0, 1, MPI.INT, 0, 0);
        MPI.COMM_WORLD.Send(v, 0, 1, MPI.INT, 0, 0);
      }
    }
    long t = System.nanoTime() - t0;
    MPI.COMM_WORLD.Barrier();
    return t * 1e-3 / (2.0 * iters);
  }

  private static double allreduce(int iters) {
    int[] in = {rank}, out = new int[1];
    MPI.COMM_WORLD.Barrier();
    long t0 = System.nanoTime();
    for (int i = 0; i < iters; i++) {
      MPI.COMM_WORLD.Allreduce(in, 0, out, 0, 1, MPI.INT, MPI.SUM);
    }
    long t = System.nanoTime() - t0;
    MPI.COMM_WORLD.Barrier();
    if (out[0] != size * (size - 1) / 2) {
      throw new IllegalStateException("wrong sum " + out[0]);
    }
    return t * 1e-3 / iters;
  }

  public static void main(String[] args) {
    String levelName = args[0], row = args[1];
    int iters = Integer.parseInt(args[2]), reps = Integer.parseInt(args[3]);
    int level = levelName.equals("multiple") ? MPI.THREAD_MULTIPLE : MPI.THREAD_SINGLE;
    int provided = MPI.Init_thread(args, level);
    if (provided != level) {
      throw new IllegalStateException("asked for level " + level + ", got " + provided);
    }
    rank = MPI.COMM_WORLD.Rank();
    size = MPI.COMM_WORLD.Size();
    boolean ping = row.equals("pingpong");
    // A warm-up long enough for the JIT to compile the loop and the calls
    // (its threads share the rank's CPU when the rank is bound to one).
    for (int w = 0; w < 5; w++) {
      if (ping) {
        pingpong(iters);
      } else {
        allreduce(iters);
      }
    }
    double[] rounds = new double[reps];
    for (int r = 0; r < reps; r++) {
      rounds[r] = ping ? pingpong(iters) : allreduce(iters);
    }
    Arrays.sort(rounds);
    if (rank == 0) {
      System.out.printf(Locale.ROOT, "threadcost\tjava\t%s\t%s\t%d\t%.3f\t%.3f\t%.3f%n", levelName, row, size,
                        rounds[reps / 2], rounds[0], rounds[reps - 1]);
    }
    MPI.Finalize();
  }
}
