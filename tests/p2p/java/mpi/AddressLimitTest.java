package mpi;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import testkit.Check;

/**
 * Native memory running out for real: each rank lowers its address-space
 * limit (what {@code ulimit -v} sets) to what it maps now plus a margin
 * smaller than the copy a call needs, and a Send of a large long[], an
 * Allreduce of large int[] and an Isend of a large long[] throw
 * OutOfMemoryError without reaching MPI; with the limit lifted, the same
 * calls work. The Send copies its span, as at THREAD_MULTIPLE (at this
 * level a span this large is lent in place, with no native memory).
 * Ranks 0 and 1 talk; every rank takes part in the Allreduce.
 */
public class AddressLimitTest {
  /** What a rank may map beyond what it maps when the limit is set. */
  static final long MARGIN = 24L << 20;

  static Intracomm w;
  static int rank, size;

  /** The address space the process maps now (VmSize), in bytes. */
  static long mapped() {
    try {
      for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
        if (line.startsWith("VmSize:")) {
          return Long.parseLong(line.substring(7).trim().split("\\s+")[0]) << 10;
        }
      }
    } catch (IOException e) {
      Check.fail("reading /proc/self/status: " + e);
    }
    Check.fail("no VmSize in /proc/self/status");
    return 0;
  }

  /**
   * Runs call under an address-space limit of what is mapped now plus
   * MARGIN; it must throw OutOfMemoryError. The scratch areas that earlier
   * calls kept are given back first, so that the binding's own allocation
   * is what runs out: were a kept area to serve the loan, the first memory
   * to run out would be the copy that -Xcheck:jni makes of an array lent
   * critical, and that JVM, failing it, returns null yet counts the
   * critical region as entered (every later JNI call then warns).
   */
  static void runsOut(Runnable call, String what) {
    P2PTestHelp.releaseScratch();
    long before = P2PTestHelp.limitAddressSpace(mapped() + MARGIN);
    Check.isTrue(before != -2, "the system takes an address-space limit");
    try {
      Check.throwsExactly(OutOfMemoryError.class, null, call, what + " under ulimit -v");
    } finally {
      P2PTestHelp.limitAddressSpace(before);
    }
  }

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    P2PTestHelp.setInPlaceBytes(Long.MAX_VALUE);
    w = MPI.COMM_WORLD;
    rank = w.Rank();
    size = w.Size();
    int n = 8 << 20;  // 64 MiB of longs, 32 MiB of ints
    long[] big = new long[n];
    for (int i = 0; i < n; i++) big[i] = 5L * i + rank;

    if (rank == 0) {
      runsOut(() -> w.Send(big, 0, n, MPI.LONG, 1, 1), "Send of a 64 MiB long[]");
      w.Send(big, 0, n, MPI.LONG, 1, 1);
    } else if (rank == 1) {
      long[] in = new long[n];
      w.Recv(in, 0, n, MPI.LONG, 0, 1);
      Check.eq(0, in[0], "the Send after the one that ran out: first");
      Check.eq(5L * (n - 1), in[n - 1], "the Send after the one that ran out: last");
      Check.isTrue(w.Iprobe(0, 1) == null, "the Send that ran out sent nothing");
    }

    int[] mine = new int[n], sum = new int[n];
    Arrays.fill(mine, rank + 1);
    Arrays.fill(sum, -3);
    runsOut(() -> w.Allreduce(mine, 0, sum, 0, n, MPI.INT, MPI.SUM), "Allreduce of 32 MiB int[]");
    Check.eq(-3, sum[0], "an Allreduce that ran out stores nothing");
    w.Allreduce(mine, 0, sum, 0, n, MPI.INT, MPI.SUM);
    Check.eq(size * (size + 1) / 2, sum[n - 1], "the Allreduce after the one that ran out");

    int alive = P2PTestHelp.recordsAlive();
    if (rank == 0) {
      runsOut(() -> w.Isend(big, 0, n, MPI.LONG, 1, 2), "Isend of a 64 MiB long[]");
      Check.eq(alive, P2PTestHelp.recordsAlive(), "an Isend that ran out leaves no record");
      w.Isend(big, 0, n, MPI.LONG, 1, 2).Wait();
    } else if (rank == 1) {
      long[] in = new long[n];
      w.Irecv(in, 0, n, MPI.LONG, 0, 2).Wait();
      Check.eq(5L * (n - 1), in[n - 1], "the Isend after the one that ran out");
    }
    Check.eq(0, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("AddressLimitTest");
  }
}
