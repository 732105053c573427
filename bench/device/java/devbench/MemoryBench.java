package devbench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;
import tavrel.Comm;
import tavrel.ObjectReadBuffer;
import tavrel.ObjectWriteBuffer;
import tavrel.Request;

/**
 * Memory over many two-message isends: rank 0 sends a fresh 64 KiB array
 * per frame from a buffer of capacity 8 (so every frame goes as header plus
 * dynamic bytes, with the array pinned until message 2 has gone), through
 * isend + iwait; rank 1 receives each frame with irecv + iwait. Every
 * devbench.every iterations rank 0 prints its resident set (VmRSS) and the
 * bytes of its C heap in use.
 *
 * <p>Run the JVM with a fixed, pre-touched heap (-Xms = -Xmx,
 * -XX:+AlwaysPreTouch) so that the Java heap is resident from the start:
 * a growing RSS then means native memory, such as pinned copies of the
 * arrays that were never released (64 KiB each), and a leaked global
 * reference would keep every array alive until the heap runs out.
 *
 * <p>System properties: devbench.iters (default 100000), devbench.every
 * (default 10000), devbench.bytes (default 65536).
 */
public final class MemoryBench {
  private static final int TAG = 21;
  private static final int CAPACITY = 8;

  public static void main(String[] args) throws IOException {
    Comm.initNative(args);
    Comm comm = Comm.WORLD;
    if (comm.size() != 2) {
      System.err.println("MemoryBench needs exactly 2 ranks, got " + comm.size());
      Comm.finish();
      System.exit(2);
    }
    int rank = comm.id();
    int iters = Integer.getInteger("devbench.iters", 100000);
    int every = Integer.getInteger("devbench.every", 10000);
    int bytes = Integer.getInteger("devbench.bytes", 64 * 1024);

    if (rank == 0) {
      System.out.printf(Locale.ROOT, "Two-message isend + iwait of fresh %d-byte arrays, sending capacity %d "
          + "(rank 0, the sender):%n", bytes, CAPACITY);
      System.out.printf(Locale.ROOT, "%10s %12s %16s %12s%n", "isends", "VmRSS kB", "C heap in use kB", "us/isend");
      ObjectWriteBuffer out = new ObjectWriteBuffer(CAPACITY);
      out.writeObjectHeader(1);
      long startRss = rssKb();
      long startHeap = CMpi.nativeHeapInUse();
      long maxRss = startRss;
      report(0, startRss, startHeap, 0);
      long t0 = System.nanoTime();
      for (int i = 1; i <= iters; i++) {
        byte[] payload = new byte[bytes];
        payload[0] = (byte) i;
        payload[bytes - 1] = (byte) (i >> 8);
        out.setObjectBytes(payload);
        Request s = comm.isend(out, 1, TAG);
        s.iwait();
        if (i % every == 0) {
          long rss = rssKb();
          maxRss = Math.max(maxRss, rss);
          long t1 = System.nanoTime();
          report(i, rss, CMpi.nativeHeapInUse(), (t1 - t0) / 1000.0 / every);
          t0 = t1;
        }
      }
      long endRss = rssKb();
      long endHeap = CMpi.nativeHeapInUse();
      System.out.printf(Locale.ROOT, "growth over %d isends: VmRSS %+d kB (peak %+d kB), C heap %+d kB; "
          + "one unreleased pin per isend would be %+d kB%n", iters, endRss - startRss, maxRss - startRss,
          (endHeap - startHeap) / 1024, (long) iters * bytes / 1024);
      out.free();
    } else {
      ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
      for (int i = 1; i <= iters; i++) {
        Request r = comm.irecv(in, 0, TAG);
        r.iwait();
        byte[] got = in.receivedBytes();
        if (got == null || got.length != bytes || got[0] != (byte) i || got[bytes - 1] != (byte) (i >> 8)) {
          throw new IllegalStateException("devbench: frame " + i + " arrived wrong");
        }
      }
      in.free();
    }
    CMpi.barrier();
    Comm.finish();
  }

  private static void report(int i, long rssKb, long heapBytes, double usPerIsend) {
    System.out.printf(Locale.ROOT, "%10d %12d %16d %12.2f%n", i, rssKb, heapBytes / 1024, usPerIsend);
  }

  /** The process's resident set in kB, from /proc/self/status. */
  private static long rssKb() throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        return Long.parseLong(line.substring(6).trim().split("\\s+")[0]);
      }
    }
    return -1;
  }
}
