package p2pbench;

import java.io.FileWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;
import java.lang.management.MemoryType;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Prequest;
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
 *   <li>"pstart": p2pbench.pstarts exchanges through one pair of persistent
 *       requests made once on 1 KiB int[] arrays (Recv_init from the other
 *       rank, Send_init to it): Startall of the two, then Wait of each into
 *       a reused status; the send array is rewritten and the data checked
 *       each time. A start allocates nothing: the resident set and both
 *       heaps must stay flat.
 * </ol>
 *
 * <p>Rank 0 prints at 0, every tenth and the end of each part: its resident
 * set (VmRSS), the Java heap in use and its old generation, the C heap in
 * use (mallinfo2), the collections so far and the time in them, and the
 * time per operation since the last sample. The collector runs as it would
 * in a program, except at the first and last sample, which are also shown
 * after a full collection and a drain of the free list ("live"); the growth
 * line compares those two. Run the JVM with a fixed, pre-touched heap (-Xms =
 * -Xmx, -XX:+AlwaysPreTouch): the Java heap is then resident from the start,
 * and a growing VmRSS means native memory that is not given back (a native
 * status block, a request's record or copy of 64 KiB, a global reference
 * keeping an array).
 *
 * <p>Properties: p2pbench.recvs (default 1000000), p2pbench.isends (default
 * 100000), p2pbench.pstarts (default 100000), p2pbench.memcsv (a file to append the samples to, as
 * "run,test,ops,vmrss_kb,heap_used_kb,old_gen_kb,c_heap_kb,gcs,gc_ms,us_per_op",
 * ops with "-live" for the figures after the full collection),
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
    long t0;
    long lastOps;

    Samples(String test, long total) {
      this.test = test;
      this.total = total;
    }

    /**
     * A sample after ops operations; the first and the last also after a
     * full collection and a drain of the free list (the live figures).
     */
    void take(long ops) throws IOException {
      if (rank != 0) {
        return;
      }
      long now = System.nanoTime();
      double us = ops == 0 ? 0 : (now - t0) / 1000.0 / (ops - lastOps);
      long used = heapUsed();
      long old = oldUsed();
      long rss = rssKb();
      long c = CLoops.nativeHeapInUse();
      maxRss = Math.max(maxRss, rss);
      print(String.valueOf(ops), ops, rss, used, old, c, us);
      if (ops == 0 || ops == total) {
        long live = settle();
        rss = rssKb();
        c = CLoops.nativeHeapInUse();
        print("live", ops, rss, live, oldUsed(), c, 0);
        if (ops == 0) {
          startRss = rss;
          startLive = live;
          startC = c;
          maxRss = rss;
        } else {
          System.out.printf(Locale.ROOT, "%-6s growth over %d (live to live): VmRSS %+d kB (peak %+d kB),"
              + " Java heap %+d kB, C heap %+d kB; %d collections, %d ms in them%n", test, total, rss - startRss,
              maxRss - startRss, (live - startLive) / 1024, (c - startC) / 1024, gcCount(), gcMillis());
        }
      }
      System.out.flush();
      lastOps = ops;
      t0 = System.nanoTime();  // the sample itself is not timed
    }

    private void print(String label, long ops, long rss, long heap, long old, long c, double us) {
      System.out.printf(Locale.ROOT, "%-6s %10s %12d %14d %12d %12d %8d %8d %10.2f%n", test, label, rss, heap / 1024,
                        old / 1024, c / 1024, gcCount(), gcMillis(), us);
      if (csv != null) {
        csv.printf(Locale.ROOT, "%d,%s,%s,%d,%d,%d,%d,%d,%d,%.3f%n", run, test, label.equals("live") ? ops + "-live"
                   : label, rss, heap / 1024, old / 1024, c / 1024, gcCount(), gcMillis(), us);
      }
    }
  }

  /** Bytes of the Java heap in use now. */
  private static long heapUsed() {
    Runtime rt = Runtime.getRuntime();
    return rt.totalMemory() - rt.freeMemory();
  }

  /** Bytes in use in the old generation (the pools that young collections do not empty). */
  private static long oldUsed() {
    long n = 0;
    for (MemoryPoolMXBean p : ManagementFactory.getMemoryPoolMXBeans()) {
      String name = p.getName();
      if (p.getType() == MemoryType.HEAP && (name.contains("Old") || name.contains("Tenured"))) {
        n += p.getUsage().getUsed();
      }
    }
    return n;
  }

  private static long gcCount() {
    long n = 0;
    for (GarbageCollectorMXBean g : ManagementFactory.getGarbageCollectorMXBeans()) {
      n += Math.max(0, g.getCollectionCount());
    }
    return n;
  }

  private static long gcMillis() {
    long n = 0;
    for (GarbageCollectorMXBean g : ManagementFactory.getGarbageCollectorMXBeans()) {
      n += Math.max(0, g.getCollectionTime());
    }
    return n;
  }

  /**
   * The live Java heap: a full collection, time for the collector's
   * reference handler to queue what it found unreachable, a drain of the
   * free list, which frees the native blocks of collected statuses, and a
   * second full collection for the entries the drain let go.
   */
  private static long settle() {
    System.gc();
    try {
      Thread.sleep(200);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    MPI.clearFreeList();
    System.gc();
    return heapUsed();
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

  private static void persistentStarts(long total) throws IOException {
    int peer = 1 - rank;
    int n = 256;
    int[] out = new int[n], in = new int[n];
    Prequest recv = rank > 1 ? null : world.Recv_init(in, 0, n, MPI.INT, peer, TAG);
    Prequest send = rank > 1 ? null : world.Send_init(out, 0, n, MPI.INT, peer, TAG);
    Prequest[] both = {recv, send};
    Status status = new Status();
    Samples s = new Samples("pstart", total);
    long every = Math.max(1, total / SAMPLES);
    s.take(0);
    for (long i = 1; i <= total; i++) {
      if (rank <= 1) {
        out[0] = (int) i;
        out[n - 1] = rank + 1;
        Prequest.Startall(both);
        send.Wait(status);
        recv.Wait(status);
        if (in[0] != (int) i || in[n - 1] != peer + 1 || status.source != peer) {
          throw new IllegalStateException("p2pbench: persistent exchange " + i + " arrived wrong on rank " + rank);
        }
      }
      if (i % every == 0 || i == total) {
        CLoops.barrier();
        s.take(i);
      }
    }
    if (send != null) {
      send.Free();
      recv.Free();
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
    long pstarts = Long.getLong("p2pbench.pstarts", 100000);
    run = Integer.getInteger("p2pbench.run", 1);
    String csvPath = System.getProperty("p2pbench.memcsv");
    if (rank == 0) {
      if (csvPath != null) {
        csv = new PrintWriter(new FileWriter(csvPath, true));
      }
      Runtime rt = Runtime.getRuntime();
      System.out.printf(Locale.ROOT, "rank 0 of 2; heap %d MiB; recv: 1-int ping-pong with the plain Recv (a new"
          + " Status each); isend: exchanges of fresh %d-byte arrays (Irecv, Isend, Wait, Wait); pstart: exchanges"
          + " of 1 KiB through one pair of persistent requests (Startall, Wait, Wait)%n", rt.maxMemory() >> 20, BYTES);
      System.out.printf(Locale.ROOT, "%-6s %10s %12s %14s %12s %12s %8s %8s %10s%n", "test", "ops", "VmRSS kB",
                        "heap used kB", "old gen kB", "C heap kB", "GCs", "GC ms", "us/op");
    }
    recvs(recvs);
    isends(isends);
    persistentStarts(pstarts);
    if (csv != null) {
      csv.close();
    }
    CLoops.barrier();
    MPI.Finalize();
  }
}
