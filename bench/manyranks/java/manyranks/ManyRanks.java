package manyranks;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import mpi.Intracomm;
import mpi.MPI;

/**
 * The work of a small program on every rank of a job with many ranks on one
 * host: rounds of an Allreduce of 16 ints, a Bcast of 1 Ki ints from a
 * root that moves on each round, a Sendrecv of 256 ints around the ring, a
 * Barrier every 10 rounds, and a fresh array of 64 Ki ints (256 KiB) per
 * round for the garbage collector, as a program makes garbage between its
 * calls (50 MiB over the 200 rounds). Then every rank reads its resident memory (VmRSS now,
 * VmHWM the peak) and its thread count from /proc/self/status, and rank 0
 * prints one line of the job:
 *
 * <pre>
 *   manyranks: ranks N rounds R work-ms T rss-mean-kib A rss-max-kib B hwm-mean-kib C hwm-max-kib D threads-mean E
 * </pre>
 *
 * The system property manyranks.rounds sets R (default 200).
 */
public final class ManyRanks {
  public static void main(String[] args) throws IOException {
    MPI.Init(args);
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), size = world.Size();
    int rounds = Integer.getInteger("manyranks.rounds", 200);
    int[] mine = new int[16], sums = new int[16], block = new int[1024], out = new int[256], in = new int[256];
    long garbage = 0;
    world.Barrier();
    double start = MPI.Wtime();
    for (int r = 0; r < rounds; r++) {
      mine[r % 16] = rank + r;
      world.Allreduce(mine, 0, sums, 0, 16, MPI.INT, MPI.SUM);
      if (rank == r % size) {
        block[r % 1024] = r;
      }
      world.Bcast(block, 0, 1024, MPI.INT, r % size);
      out[0] = rank;
      world.Sendrecv(out, 0, 256, MPI.INT, (rank + 1) % size, 1, in, 0, 256, MPI.INT, (rank + size - 1) % size, 1);
      int[] fresh = new int[65536];
      fresh[r % 65536] = in[0];
      garbage += fresh[(r * 7) % 65536];
      if (r % 10 == 9) {
        world.Barrier();
      }
    }
    world.Barrier();
    double work = MPI.Wtime() - start;
    long[] mem = {status("VmRSS:"), status("VmHWM:"), status("Threads:"), garbage};
    long[] all = new long[4 * size];
    world.Gather(mem, 0, 4, MPI.LONG, all, 0, 4, MPI.LONG, 0);
    if (rank == 0) {
      long rssSum = 0, rssMax = 0, hwmSum = 0, hwmMax = 0, threads = 0;
      for (int i = 0; i < size; i++) {
        rssSum += all[4 * i];
        rssMax = Math.max(rssMax, all[4 * i]);
        hwmSum += all[4 * i + 1];
        hwmMax = Math.max(hwmMax, all[4 * i + 1]);
        threads += all[4 * i + 2];
      }
      System.out.printf("manyranks: ranks %d rounds %d work-ms %.1f rss-mean-kib %d rss-max-kib %d hwm-mean-kib %d "
          + "hwm-max-kib %d threads-mean %.1f%n", size, rounds, work * 1e3, rssSum / size, rssMax, hwmSum / size,
          hwmMax, (double) threads / size);
    }
    MPI.Finalize();
  }

  /** The number of a line of /proc/self/status ("VmRSS:   1234 kB" gives 1234). */
  private static long status(String key) throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8)) {
      if (line.startsWith(key)) {
        return Long.parseLong(line.substring(key.length()).trim().split("\\s+")[0]);
      }
    }
    return -1;
  }
}
