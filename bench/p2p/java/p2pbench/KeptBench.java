package p2pbench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Request;

/**
 * What the binding keeps after each kind of call with large Java arrays,
 * and the peak while it runs, on 2 ranks (MPI.Init, so at THREAD_SINGLE):
 * rank 0 prints per call the C heap in use before and after it (glibc's
 * mallinfo2: what the binding's native memory holds), and how far its
 * resident set rose above the start of the call at its peak (VmHWM, reset
 * before each call through /proc/self/clear_refs). The arrays are made and
 * touched before, so that the Java heap's pages do not count. Rank 1 makes
 * the same calls (the peer).
 */
public final class KeptBench {
  private static Intracomm world;
  private static int rank;

  private KeptBench() {}

  private static long status(String field) {
    try {
      for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
        if (line.startsWith(field + ":")) {
          return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
      }
    } catch (IOException e) {
      return -1;
    }
    return -1;
  }

  /** Resets the peak resident set (VmHWM) to the resident set now; false where the kernel does not. */
  private static boolean resetPeak() {
    try {
      Files.write(Paths.get("/proc/self/clear_refs"), "5".getBytes());
      return true;
    } catch (IOException e) {
      return false;
    }
  }

  private static void row(String name, Runnable call) {
    CLoops.barrier();
    long before = CLoops.nativeHeapInUse();
    resetPeak();
    long rss = status("VmRSS");
    call.run();
    long peak = status("VmHWM") - rss;
    long after = CLoops.nativeHeapInUse();
    CLoops.barrier();
    if (rank == 0) {
      System.out.printf(Locale.ROOT, "%-64s %12d %12d %+12d %12d%n", name, before / 1024, after / 1024,
                        (after - before) / 1024, peak);
      System.out.flush();
    }
  }

  private static void sleep(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  public static void main(String[] args) {
    MPI.Init(args);
    world = MPI.COMM_WORLD;
    rank = world.Rank();
    int peer = 1 - rank;
    int big = 50 << 20;  // 200 MB of ints
    int[] send = new int[big], recv = new int[big];
    java.util.Arrays.fill(send, 1);
    java.util.Arrays.fill(recv, 0);
    int n64 = 8 << 20;  // 64 MiB of doubles
    double[] d = new double[n64];
    java.util.Arrays.fill(d, 1.5);
    int[] small = new int[1024], smallOut = new int[1024];
    if (rank == 0) {
      System.out.println("rank 0 of 2: native memory (C heap in use, kB) before and after each call, and the peak"
          + " of the resident set above its start while the call ran (kB)");
      System.out.printf(Locale.ROOT, "%-64s %12s %12s %12s %12s%n", "call", "before kB", "after kB", "kept kB",
                        "peak kB");
    }
    row("Allreduce of 1 int from two 200 MB int[]", () -> world.Allreduce(send, 0, recv, 0, 1, MPI.INT, MPI.SUM));
    row("Send/Recv of 64 MiB double[] (in place)", () -> {
      if (rank == 0) {
        world.Send(d, 0, n64, MPI.DOUBLE, peer, 1);
      } else {
        world.Recv(d, 0, n64, MPI.DOUBLE, peer, 1);
      }
    });
    row("Isend+Irecv+Waitall of 64 MiB double[] (copied into the records)", () -> {
      Request[] both = {world.Irecv(d, 0, n64, MPI.DOUBLE, peer, 2), world.Isend(d, 0, n64, MPI.DOUBLE, peer, 2)};
      Request.Waitall(both);
    });
    row("Allreduce of 16 Mi ints from int[] (lent in place)",
        () -> world.Allreduce(send, 0, recv, 0, 16 << 20, MPI.INT, MPI.SUM));
    // The rows below copy the spans, as at THREAD_SERIALIZED and MULTIPLE:
    // what the scratch keeps and gives back.
    long inPlaceFrom = CLoops.inPlaceBytes();
    CLoops.setInPlaceBytes(Long.MAX_VALUE);
    row("Allreduce of 16 Mi ints from int[] (copied: 64 MiB spans)",
        () -> world.Allreduce(send, 0, recv, 0, 16 << 20, MPI.INT, MPI.SUM));
    row("the same again (reuses the spans' scratch)",
        () -> world.Allreduce(send, 0, recv, 0, 16 << 20, MPI.INT, MPI.SUM));
    sleep(1100);
    row("two Allreduce of 1 Ki ints a second later (stale scratch goes)", () -> {
      world.Allreduce(small, 0, smallOut, 0, 1024, MPI.INT, MPI.SUM);
      world.Allreduce(small, 0, smallOut, 0, 1024, MPI.INT, MPI.SUM);
    });
    row("Allreduce of 16 Mi ints once more (copied)",
        () -> world.Allreduce(send, 0, recv, 0, 16 << 20, MPI.INT, MPI.SUM));
    CLoops.setInPlaceBytes(inPlaceFrom);
    row("a collection of the heap, then a Barrier (the drain sees it)", () -> {
      for (int i = 0; i < 3; i++) {
        System.gc();
      }
      sleep(50);
      world.Barrier();
    });
    MPI.Finalize();
    if (rank == 0) {
      System.out.printf(Locale.ROOT, "%-64s %12s %12d%n", "after MPI.Finalize", "", CLoops.nativeHeapInUse() / 1024);
    }
  }
}
