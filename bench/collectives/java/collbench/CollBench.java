package collbench;

import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Op;

/**
 * Time per call of allreduce (SUM), bcast and alltoall of Java int arrays
 * through the binding, against the same collective called from C in the same
 * processes. For each row the two loops alternate, Java then C, for reps
 * rounds; the table gives the medians of the rounds and the ratio's spread.
 *
 * <p>Then the reductions of objects (MPI.OBJECT) with user operations: a
 * concatenation of short Strings, a merge of HashMaps of 1 000 entries
 * ("key" + i to i, the values summed), and for comparison Allgather_object
 * of the same maps (what a program would do by hand: every process gets
 * every map); their C loop is MPI_Allreduce of about as many bytes as one
 * process's serialized objects, a yardstick of the transport only.
 *
 * <p>Properties: collbench.reps (rounds, default 7), collbench.scale
 * (iteration multiplier, default 1), collbench.only (run rows whose label
 * contains this text).
 */
public final class CollBench {
  private static Intracomm world;
  private static int size, rank;

  private interface Loop {
    /** Seconds for iters calls. */
    double run(int iters);
  }

  /** One row: a label, how many calls per round, and its two loops. */
  private static void row(String label, int iters, Loop java, Loop c, int reps) {
    java.run(Math.max(1, iters / 10));  // warm both sides up
    c.run(Math.max(1, iters / 10));
    double[] tj = new double[reps], tc = new double[reps], ratio = new double[reps];
    for (int i = 0; i < reps; i++) {
      tj[i] = java.run(iters) / iters;
      tc[i] = c.run(iters) / iters;
      ratio[i] = tj[i] / tc[i];
    }
    if (rank == 0) {
      double mj = median(tj), mc = median(tc);
      double[] sorted = ratio.clone();
      Arrays.sort(sorted);
      System.out.printf("%-22s %8d %12.3f %12.3f %7.2f   %5.2f..%5.2f%n", label, iters, mj * 1e6, mc * 1e6,
                        mj / mc, sorted[0], sorted[reps - 1]);
      System.out.flush();
    }
  }

  private static double median(double[] a) {
    double[] s = a.clone();
    Arrays.sort(s);
    return s[s.length / 2];
  }

  private static double timed(Runnable call, int iters) {
    CLoops.barrier();
    long t0 = System.nanoTime();
    for (int i = 0; i < iters; i++) call.run();
    CLoops.barrier();
    return (System.nanoTime() - t0) * 1e-9;
  }

  public static void main(String[] args) {
    MPI.Init(args);
    world = MPI.COMM_WORLD;
    size = world.Size();
    rank = world.Rank();
    int reps = Integer.getInteger("collbench.reps", 7);
    double scale = Double.parseDouble(System.getProperty("collbench.scale", "1"));
    String only = System.getProperty("collbench.only", "");
    if (rank == 0) {
      System.out.printf("collectives of Java int[] on %d ranks, %d rounds; times in microseconds per call%n",
                        size, reps);
      System.out.printf("%-22s %8s %12s %12s %7s   %s%n", "row", "calls", "Java", "C", "ratio", "ratio spread");
    }
    for (int count : new int[] {1, 1 << 20}) {
      int iters = (int) Math.max(1, (count == 1 ? 20000 : 20) * scale);
      String n = count == 1 ? "1" : "1Mi";

      int[] send = new int[count], recv = new int[count];
      for (int i = 0; i < count; i++) send[i] = i;
      if (("allreduce " + n).contains(only)) {
        row("allreduce " + n, iters,
            it -> timed(() -> world.Allreduce(send, 0, recv, 0, count, MPI.INT, MPI.SUM), it),
            it -> CLoops.allreduce(count, it), reps);
      }
      if (("bcast " + n).contains(only)) {
        row("bcast " + n, iters,
            it -> timed(() -> world.Bcast(send, 0, count, MPI.INT, 0), it),
            it -> CLoops.bcast(count, it), reps);
      }
      // alltoall: 1 int to each process, or 1Mi ints in all (1Mi / size to each).
      int per = count == 1 ? 1 : count / size;
      int[] a2aSend = new int[per * size], a2aRecv = new int[per * size];
      String label = "alltoall " + (count == 1 ? "1 each" : "1Mi total");
      if (label.contains(only)) {
        row(label, iters,
            it -> timed(() -> world.Alltoall(a2aSend, 0, per, MPI.INT, a2aRecv, 0, per, MPI.INT), it),
            it -> CLoops.alltoall(per, it), reps);
      }
    }
    objects(reps, scale, only);
    MPI.Finalize();
  }

  private static void objects(int reps, double scale, String only) {
    if (rank == 0) {
      System.out.printf("reductions of MPI.OBJECT with user operations (C: MPI_Allreduce of about the bytes of one "
                        + "process's objects)%n");
    }
    Op concat = new Op((in, io, inout, ioo, n, t) -> {
      for (int i = 0; i < n; i++) {
        ((Object[]) inout)[ioo + i] = (String) ((Object[]) in)[io + i] + ((Object[]) inout)[ioo + i];
      }
    }, false);
    Op merge = new Op((in, io, inout, ioo, n, t) -> {
      for (int i = 0; i < n; i++) {
        @SuppressWarnings("unchecked")
        Map<String, Integer> a = (Map<String, Integer>) ((Object[]) in)[io + i];
        @SuppressWarnings("unchecked")
        Map<String, Integer> b = (Map<String, Integer>) ((Object[]) inout)[ioo + i];
        a.forEach((k, v) -> b.merge(k, v, Integer::sum));
      }
    }, true);
    Object[] word = {"a short string " + rank}, joined = new Object[1];
    Map<String, Integer> map = new HashMap<>();
    for (int i = 0; i < 1000; i++) {
      map.put("key" + i, i);
    }
    Object[] maps = {map}, merged = new Object[1];
    int stringInts = 16, mapInts = 5000;  // about the serialized bytes / 4
    int small = (int) Math.max(1, 5000 * scale), large = (int) Math.max(1, 100 * scale);
    if ("allreduce obj string".contains(only)) {
      row("allreduce obj string", small,
          it -> timed(() -> world.Allreduce(word, 0, joined, 0, 1, MPI.OBJECT, concat), it),
          it -> CLoops.allreduce(stringInts, it), reps);
    }
    if ("allreduce obj map".contains(only)) {
      row("allreduce obj map", large,
          it -> timed(() -> world.Allreduce(maps, 0, merged, 0, 1, MPI.OBJECT, merge), it),
          it -> CLoops.allreduce(mapInts, it), reps);
    }
    if ("reduce obj map".contains(only)) {
      row("reduce obj map", large,
          it -> timed(() -> world.Reduce(maps, 0, merged, 0, 1, MPI.OBJECT, merge, 0), it),
          it -> CLoops.allreduce(mapInts, it), reps);
    }
    if ("scan obj map".contains(only)) {
      row("scan obj map", large,
          it -> timed(() -> world.Scan(maps, 0, merged, 0, 1, MPI.OBJECT, merge), it),
          it -> CLoops.allreduce(mapInts, it), reps);
    }
    if ("allgather_object map".contains(only)) {
      row("allgather_object map", large, it -> timed(() -> world.Allgather_object(map), it),
          it -> CLoops.allreduce(mapInts, it), reps);
    }
    @SuppressWarnings("unchecked")
    Map<String, Integer> got = (Map<String, Integer>) merged[0];
    if (got != null && got.get("key7") != 7 * (rank + 1) && got.get("key7") != 7 * size) {
      throw new AssertionError("the merge of maps: key7 is " + got.get("key7"));
    }
    concat.Free();
    merge.Free();
  }
}
