package p2pbench;

import java.io.FileWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Request;
import mpi.Status;

/**
 * Memory over many receives that return new statuses, and over many
 * non-blocking operations on fresh arrays, on 2 ranks:
 *
 * <ol>
 *   <li>"recv": a ping-pong of 1 int, each side with the plain Recv, which
 *       returns a new Status (with a native block, freed through the free
 *       list once the status is collected), p2pbench.recvs round trips;
 *   <li>"isend": p2pbench.isends exchanges of fresh 64 KiB byte arrays: each
 *       rank makes a new receive array and a new send array, posts Irecv
 *       from the other rank and Isend to it, and waits for both with Wait
 *       (new statuses too); the data is checked each time.
 * </ol>
 *
 * <p>Rank 0 prints at 0, every tenth and the end of each part: its resident
 * set (VmRSS), the Java heap in use, the heap still live after a full
 * collection (System.gc() at the sample only) and the C heap in use
 * (mallinfo2). Run the JVM with a fixed, pre-touched heap (-Xms = -Xmx,
 * -XX:+AlwaysPreTouch): the Java heap is then resident from the start, and a
 * growing VmRSS means native memory that is not given back (a native status
 * block, a request's record or copy of 64 KiB, a global reference keeping an
 * array).
 *
 * <p>Properties: p2pbench.recvs (default 1000000), p2pbench.isends (default
 * 100000), p2pbench.memcsv (a file to append the samples to, as
 * "run,test,ops,vmrss_kb,heap_used_kb,heap_live_kb,c_heap_kb,us_per_op"),
 * p2pbench.run.
 */
public final class MemoryBench {
  private static final int TAG = 9;
  private static final int BYTES = 64 * 1024;
  private static final int SAMPLES = 10;

  private static Intracomm world;
  private static int rank;
  private static PrintWriter csv;
  private static int run;

  private MemoryBench() {}

  /** The samples of one part on rank 0, and their growth. */
  private static final class Samples {
    final String test;
    final long total;
    long startRss, startLive, startC, maxRss;
    long t0 = System.nanoTime();
    long lastOps;

    Samples(String test, long total) {
      this.test = test;
      this.total = total;
    }

    void take(long ops) throws IOException {
      if (rank != 0) {
        return;
      }
      long now = System.nanoTime();
      double us = ops == lastOps ? 0 : (now - t0) / 1000.0 / (ops - lastOps);
      Runtime rt = Runtime.getRuntime();
      long used = rt.totalMemory() - rt.freeMemory();
      System.gc();
      long live = rt.totalMemory() - rt.freeMemory();
      long rss = rssKb();
      long c = CLoops.nativeHeapInUse();
      if (ops == 0) {
        startRss = rss;
        startLive = live;
        startC = c;
      }
      maxRss = Math.max(maxRss, rss);
      System.out.printf(Locale.ROOT, "%-6s %10d %12d %14d %14d %12d %10.2f%n", test, ops, rss, used / 1024,
                        live / 1024, c / 1024, us);
      if (csv != null) {
        csv.printf(Locale.ROOT, "%d,%s,%d,%d,%d,%d,%d,%.3f%n", run, test, ops, rss, used / 1024, live / 1024,
                   c / 1024, us);
      }
      if (ops == total) {
        System.out.printf(Locale.ROOT, "%-6s growth over %d: VmRSS %+d kB (peak %+d kB), live heap %+d kB,"
            + " C heap %+d kB%n", test, total, rss - startRss, maxRss - startRss, (live - startLive) / 1024,
            (c - startC) / 1024);
      }
      System.out.flush();
      lastOps = ops;
      t0 = System.nanoTime();  // the sample itself (a full collection) is not timed
    }
  }

  private static void recvs(long total) throws IOException {
    int[] buf = {rank};
    Samples s = new Samples("recv", total);
    long every = Math.max(1, total / SAMPLES);
    s.take(0);
    for (long i = 1; i <= total; i++) {
      if (rank == 0) {
        world.Send(buf, 0, 1, MPI.INT, 1, TAG);
        Status st = world.Recv(buf, 0, 1, MPI.INT, 1, TAG);
        if (st.source != 1) {
          throw new IllegalStateException("p2pbench: status of source " + st.source);
        }
      } else if (rank == 1) {
        world.Recv(buf, 0, 1, MPI.INT, 0, TAG);
        world.Send(buf, 0, 1, MPI.INT, 0, TAG);
      }
      if (i % every == 0 || i == total) {
        CLoops.barrier();
        s.take(i);
      }
    }
  }

  private static void isends(long total) throws IOException {
    int peer = 1 - rank;
    Samples s = new Samples("isend", total);
    long every = Math.max(1, total / SAMPLES);
    s.take(0);
    for (long i = 1; i <= total; i++) {
      if (rank <= 1) {
        byte[] in = new byte[BYTES];
        byte[] out = new byte[BYTES];
        out[0] = (byte) i;
        out[BYTES - 1] = (byte) (rank + 1);
        Request r = world.Irecv(in, 0, BYTES, MPI.BYTE, peer, TAG);
        Request q = world.Isend(out, 0, BYTES, MPI.BYTE, peer, TAG);
        q.Wait();
        Status st = r.Wait();
        if (in[0] != (byte) i || in[BYTES - 1] != (byte) (peer + 1) || st.source != peer) {
          throw new IllegalStateException("p2pbench: exchange " + i + " arrived wrong on rank " + rank);
        }
      }
      if (i % every == 0 || i == total) {
        CLoops.barrier();
        s.take(i);
      }
    }
  }

  /** The process's resident set in kB, from /proc/self/status. */
  static long rssKb() throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        return Long.parseLong(line.substring(6).trim().split("\\s+")[0]);
      }
    }
    return -1;
  }

  public static void main(String[] args) throws IOException {
    MPI.Init(args);
    world = MPI.COMM_WORLD;
    rank = world.Rank();
    if (world.Size() < 2) {
      throw new IllegalStateException("p2pbench: the memory run needs 2 ranks");
    }
    long recvs = Long.getLong("p2pbench.recvs", 1000000);
    long isends = Long.getLong("p2pbench.isends", 100000);
    run = Integer.getInteger("p2pbench.run", 1);
    String csvPath = System.getProperty("p2pbench.memcsv");
    if (rank == 0) {
      if (csvPath != null) {
        csv = new PrintWriter(new FileWriter(csvPath, true));
      }
      Runtime rt = Runtime.getRuntime();
      System.out.printf(Locale.ROOT, "rank 0 of 2; heap %d MiB; recv: 1-int ping-pong with the plain Recv (a new"
          + " Status each); isend: exchanges of fresh %d-byte arrays (Irecv, Isend, Wait, Wait)%n",
          rt.maxMemory() >> 20, BYTES);
      System.out.printf(Locale.ROOT, "%-6s %10s %12s %14s %14s %12s %10s%n", "test", "ops", "VmRSS kB",
                        "heap used kB", "heap live kB", "C heap kB", "us/op");
    }
    recvs(recvs);
    isends(isends);
    if (csv != null) {
      csv.close();
    }
    CLoops.barrier();
    MPI.Finalize();
  }
}
