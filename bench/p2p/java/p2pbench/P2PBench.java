package p2pbench;

import java.io.FileWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Prequest;
import mpi.Request;
import mpi.Status;

/**
 * Timing of the binding's point-to-point calls and of three collectives,
 * each against the same loop in plain C MPI (CLoops) in the same processes.
 *
 * <p>Section "p2p" (2 ranks): a ping-pong of Send/Recv of 1, 256, 16 Ki and
 * 256 Ki ints (4 B, 1 KiB, 64 KiB, 1 MiB) between ranks 0 and 1, with an
 * int[] and with a direct ByteBuffer in native order, each side using one
 * buffer for both directions; the time of a round trip is halved (one-way
 * time). Up to 1 KiB an int[] row with a reused Status (the Recv overload
 * that fills a given status) shows what the fresh Status of the plain Recv
 * costs. Then an exchange of 1 int in both directions at once: each rank
 * posts Irecv from the other, then Isend to it, then Waitall of the two
 * (which returns two new statuses); an int[] row that completes the two with
 * Wait into one reused status instead shows what those statuses cost. Then
 * a ping-pong of 1 int and of 1 KiB through persistent requests
 * (Send_init and Recv_init once; Start and Wait into a reused status per
 * message), with an int[] and a direct buffer, beside Send/Recv on the same
 * int[] and against the same persistent loop in C.
 *
 * <p>Section "coll" (4 ranks): Allreduce (SUM), Bcast (root 0) and Alltoall
 * of 1 Mi ints (Alltoall: 1 Mi ints in all, 1 Mi / size to each process),
 * on direct ByteBuffers and on int[]; then Iallreduce (SUM) followed by Wait,
 * of 1 int and of 1 Mi ints, likewise.
 *
 * <p>Sections "p2p" and "coll" end with the rows of object messages (ObjectRows).
 *
 * <p>Section "large" (2 ranks): a ping-pong of Send/Recv of 1, 8 and 64 MiB
 * of doubles, a double[] against a direct ByteBuffer (and C).
 *
 * <p>Section "threshold" (2 ranks): a ping-pong of Send/Recv of int[] from
 * 64 B to 1 MiB, the array lent in place and copied (the binding's
 * threshold set for each), beside a direct ByteBuffer and C.
 *
 * <p>Section "ring" (4 ranks): a ring of blocks of 1 Mi doubles (8 MiB):
 * each step every rank sends its block to the next rank and receives the
 * previous one's at once with Sendrecv, into its other buffer; double[]
 * against direct ByteBuffers (and C). Time per step.
 *
 * <p>Section "user" (4 ranks): the collectives as a program calls them,
 * Allreduce (SUM), Bcast, Alltoall, Allgather and Alltoallv of 1, 1 Ki and
 * 1 Mi ints per process (Alltoall and Alltoallv: that many to each process,
 * Allgather: from each), on int[] and on direct ByteBuffers.
 *
 * <p>For each row every variant is run once to warm up (a round of its
 * calls), its result checked, and then the variants alternate for reps
 * rounds, each round starting one variant later than the one before (a loop
 * that always ran after the int[] loops, which stream their copies through
 * the caches, would start on cold caches). Rank 0 prints the medians and
 * writes every round into the raw file, which the report reads (with the
 * rounds of the mpi4py job): "run,section,op,bytes,ranks,impl,round,seconds,
 * iters", seconds per operation (one-way message, exchange or collective
 * call).
 *
 * <p>Properties: p2pbench.section (p2p or coll), p2pbench.reps (rounds,
 * default 9), p2pbench.scale (call-count multiplier, default 1),
 * p2pbench.only (rows whose label contains this text), p2pbench.raw (the
 * raw file, appended to), p2pbench.run (run number written to the raw file),
 * p2pbench.cpus (a list "a,b,...": rank r binds its main thread, which runs
 * the Java and the C loops, to CPU number r of the list, counted round),
 * p2pbench.level ("multiple": MPI.Init_thread at MPI.THREAD_MULTIPLE; else
 * MPI.Init, at MPI.THREAD_SINGLE).
 */
public final class P2PBench {
  private static final int TAG = 7;

  static Intracomm world;
  static int rank, size;
  private static int reps;
  static double scale;
  private static String only;
  private static int run;
  private static PrintWriter raw;

  private P2PBench() {}

  /** Seconds for iters iterations of a loop (all ranks take part). */
  interface Loop {
    double run(int iters);
  }

  /** One implementation of a row: the name written to the raw file and its loop. */
  static final class Variant {
    final String impl;
    final Loop loop;
    final Runnable check;

    Variant(String impl, Loop loop, Runnable check) {
      this.impl = impl;
      this.loop = loop;
      this.check = check;
    }
  }

  /**
   * Runs one row: warm-up and check of each variant, then reps rounds of all
   * variants in turn. ops is the number of operations in one iteration (2
   * one-way messages for a ping-pong round trip).
   */
  static void row(String section, String op, String label, long bytes, int iters, int ops, List<Variant> variants) {
    if (!label.contains(only)) {
      return;
    }
    for (Variant v : variants) {
      v.loop.run(iters);  // a whole round, so that the compiler has done its work before the timed ones
      v.check.run();
    }
    int n = variants.size();
    double[][] t = new double[n][reps];
    for (int r = 0; r < reps; r++) {
      for (int k = 0; k < n; k++) {
        int i = (k + r) % n;  // each round starts one variant later, so that none always follows the same one
        t[i][r] = variants.get(i).loop.run(iters) / ((double) iters * ops);
      }
    }
    if (rank != 0) {
      return;
    }
    StringBuilder line = new StringBuilder(String.format(Locale.ROOT, "%-20s %7d", label, iters));
    double c = median(t[n - 1]);
    for (int i = 0; i < n; i++) {
      Variant v = variants.get(i);
      double m = median(t[i]);
      line.append(String.format(Locale.ROOT, "   %s %.3f", v.impl, m * 1e6));
      if (i < n - 1) {
        line.append(String.format(Locale.ROOT, " (%.2fx)", m / c));
      }
      for (int r = 0; r < reps; r++) {
        raw.printf(Locale.ROOT, "%d,%s,%s,%d,%d,%s,%d,%.9e,%d%n", run, section, op, bytes, size, v.impl, r, t[i][r],
                   iters);
      }
    }
    raw.flush();
    System.out.println(line);
    System.out.flush();
  }

  static double median(double[] a) {
    double[] s = a.clone();
    Arrays.sort(s);
    return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  }

  /** Seconds for iters calls of body, between two barriers. */
  static double timed(int iters, Runnable body) {
    CLoops.barrier();
    long t0 = System.nanoTime();
    for (int i = 0; i < iters; i++) {
      body.run();
    }
    CLoops.barrier();
    return (System.nanoTime() - t0) * 1e-9;
  }

  private static ByteBuffer direct(int ints) {
    return ByteBuffer.allocateDirect(ints * 4).order(ByteOrder.nativeOrder());
  }

  private static void fill(int[] a) {
    for (int i = 0; i < a.length; i++) {
      a[i] = i;
    }
  }

  private static void fill(ByteBuffer b) {
    IntBuffer v = b.asIntBuffer();
    for (int i = 0; i < v.capacity(); i++) {
      v.put(i, i);
    }
  }

  static void expect(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException("p2pbench: " + what + " arrived wrong on rank " + rank);
    }
  }

  // ---- Section p2p ----

  /** A ping-pong of count ints on buf (an int[] or a direct ByteBuffer); status null for the plain Recv. */
  private static Loop pingPong(Object buf, int count, Status status) {
    return iters -> {
      CLoops.barrier();
      long t0 = System.nanoTime();
      if (rank == 0) {
        for (int i = 0; i < iters; i++) {
          world.Send(buf, 0, count, MPI.INT, 1, TAG);
          if (status == null) {
            world.Recv(buf, 0, count, MPI.INT, 1, TAG);
          } else {
            world.Recv(buf, 0, count, MPI.INT, 1, TAG, status);
          }
        }
      } else if (rank == 1) {
        for (int i = 0; i < iters; i++) {
          if (status == null) {
            world.Recv(buf, 0, count, MPI.INT, 0, TAG);
          } else {
            world.Recv(buf, 0, count, MPI.INT, 0, TAG, status);
          }
          world.Send(buf, 0, count, MPI.INT, 0, TAG);
        }
      }
      CLoops.barrier();
      return (System.nanoTime() - t0) * 1e-9;
    };
  }

  /** Irecv from the other rank, Isend to it, Waitall of both: iters times. */
  private static Loop exchange(Object send, Object recv) {
    int peer = 1 - rank;
    Request[] both = new Request[2];
    return iters -> timed(rank > 1 ? 0 : iters, () -> {
      both[0] = world.Irecv(recv, 0, 1, MPI.INT, peer, TAG);
      both[1] = world.Isend(send, 0, 1, MPI.INT, peer, TAG);
      Request.Waitall(both);
    });
  }

  /** As exchange, completing the two requests with Wait into one reused status instead of Waitall. */
  private static Loop exchangeReusedStatus(Object send, Object recv, Status status) {
    int peer = 1 - rank;
    return iters -> timed(rank > 1 ? 0 : iters, () -> {
      Request r = world.Irecv(recv, 0, 1, MPI.INT, peer, TAG);
      world.Isend(send, 0, 1, MPI.INT, peer, TAG).Wait(status);
      r.Wait(status);
    });
  }

  private static void pointToPoint() {
    int[] counts = {1, 256, 16 << 10, 256 << 10};
    String[] names = {"1 int", "1 KiB", "64 KiB", "1 MiB"};
    int[] iterations = {20000, 20000, 2000, 200};
    for (int k = 0; k < counts.length; k++) {
      int count = counts[k];
      int iters = (int) Math.max(1, iterations[k] * scale);
      int[] array = new int[count];
      ByteBuffer buffer = direct(count);
      fill(array);
      fill(buffer);
      Status reused = new Status();
      int last = count - 1;
      List<Variant> v = new ArrayList<>();
      v.add(new Variant("java-array", pingPong(array, count, null), () -> expect(array[last] == last, "int[]")));
      if (count <= 256) {
        v.add(new Variant("java-array-status", pingPong(array, count, reused),
                          () -> expect(array[last] == last && (rank > 1 || reused.source == 1 - rank),
                                       "int[] with a reused status")));
      }
      v.add(new Variant("java-direct", pingPong(buffer, count, null),
                        () -> expect(buffer.getInt(last * 4) == last, "direct buffer")));
      v.add(new Variant("c", it -> CLoops.pingPong(count, it), () -> {}));
      row("pingpong", "sendrecv", "send/recv " + names[k], count * 4L, iters, 2, v);
    }

    int iters = (int) Math.max(1, 20000 * scale);
    int[] sendArray = {rank + 100}, recvArray = new int[1];
    ByteBuffer sendBuffer = direct(1), recvBuffer = direct(1);
    sendBuffer.putInt(0, rank + 100);
    int peer = 1 - rank;
    List<Variant> v = new ArrayList<>();
    v.add(new Variant("java-array", exchange(sendArray, recvArray),
                      () -> expect(rank > 1 || recvArray[0] == peer + 100, "exchanged int[]")));
    Status status = new Status();
    v.add(new Variant("java-array-wait", exchangeReusedStatus(sendArray, recvArray, status),
                      () -> expect(rank > 1 || recvArray[0] == peer + 100 && status.source == peer,
                                   "int[] exchanged with Wait")));
    v.add(new Variant("java-direct", exchange(sendBuffer, recvBuffer),
                      () -> expect(rank > 1 || recvBuffer.getInt(0) == peer + 100, "exchanged direct buffer")));
    v.add(new Variant("c", it -> CLoops.exchange(1, it), () -> {}));
    row("isend", "exchange", "isend/irecv 1 int", 4, iters, 1, v);

    persistentRows();
  }

  /**
   * A ping-pong through persistent requests made once on buf: rank 0
   * starts its send and waits for it, then its receive; rank 1 the reverse.
   * The requests are freed after the loop.
   */
  private static Loop persistentPingPong(Object buf, int count, Status status) {
    return iters -> {
      int peer = 1 - rank;
      Prequest send = rank > 1 ? null : world.Send_init(buf, 0, count, MPI.INT, peer, TAG);
      Prequest recv = rank > 1 ? null : world.Recv_init(buf, 0, count, MPI.INT, peer, TAG);
      CLoops.barrier();
      long t0 = System.nanoTime();
      if (rank == 0) {
        for (int i = 0; i < iters; i++) {
          send.Start();
          send.Wait(status);
          recv.Start();
          recv.Wait(status);
        }
      } else if (rank == 1) {
        for (int i = 0; i < iters; i++) {
          recv.Start();
          recv.Wait(status);
          send.Start();
          send.Wait(status);
        }
      }
      CLoops.barrier();
      double t = (System.nanoTime() - t0) * 1e-9;
      if (send != null) {
        send.Free();
        recv.Free();
      }
      return t;
    };
  }

  private static void persistentRows() {
    int[] counts = {1, 256};
    String[] names = {"1 int", "1 KiB"};
    for (int k = 0; k < counts.length; k++) {
      int count = counts[k];
      int iters = (int) Math.max(1, 20000 * scale);
      int[] array = new int[count];
      ByteBuffer buffer = direct(count);
      fill(array);
      fill(buffer);
      Status status = new Status();
      int last = count - 1;
      List<Variant> v = new ArrayList<>();
      v.add(new Variant("java-persistent", persistentPingPong(array, count, status),
                        () -> expect(array[last] == last, "int[] through persistent requests")));
      v.add(new Variant("java-persistent-direct", persistentPingPong(buffer, count, status),
                        () -> expect(buffer.getInt(last * 4) == last, "direct buffer through persistent requests")));
      v.add(new Variant("java-array", pingPong(array, count, null), () -> expect(array[last] == last, "int[]")));
      v.add(new Variant("java-array-status", pingPong(array, count, status),
                        () -> expect(array[last] == last, "int[] with a reused status")));
      v.add(new Variant("c", it -> CLoops.persistent(count, it), () -> {}));
      row("persistent", "pingpong", "persistent " + names[k], count * 4L, iters, 2, v);
    }
  }

  // ---- Section coll ----

  private static void collectives() {
    int count = 1 << 20;
    int iters = (int) Math.max(1, 20 * scale);
    int per = count / size;
    int[] sendArray = new int[count], recvArray = new int[count];
    ByteBuffer sendBuffer = direct(count), recvBuffer = direct(count);
    fill(sendArray);
    fill(sendBuffer);
    int at = count - 1;

    List<Variant> v = new ArrayList<>();
    v.add(new Variant("java-direct",
                      it -> timed(it, () -> world.Allreduce(sendBuffer, 0, recvBuffer, 0, count, MPI.INT, MPI.SUM)),
                      () -> expect(recvBuffer.getInt(at * 4) == at * size, "allreduce on direct buffers")));
    v.add(new Variant("java-array",
                      it -> timed(it, () -> world.Allreduce(sendArray, 0, recvArray, 0, count, MPI.INT, MPI.SUM)),
                      () -> expect(recvArray[at] == at * size, "allreduce on int[]")));
    v.add(new Variant("c", it -> CLoops.allreduce(count, it), () -> {}));
    row("collective", "allreduce", "allreduce 1Mi", count * 4L, iters, 1, v);

    // Bcast from rank 0 of its buffer as filled; the others' receive buffers
    // are the "send" ones too, filled with the same values, so the check
    // holds either way: it reads a value that only a broadcast of a zeroed
    // buffer or a shifted copy would change.
    v = new ArrayList<>();
    v.add(new Variant("java-direct", it -> timed(it, () -> world.Bcast(sendBuffer, 0, count, MPI.INT, 0)),
                      () -> expect(sendBuffer.getInt(at * 4) == at, "bcast on a direct buffer")));
    v.add(new Variant("java-array", it -> timed(it, () -> world.Bcast(sendArray, 0, count, MPI.INT, 0)),
                      () -> expect(sendArray[at] == at, "bcast on an int[]")));
    v.add(new Variant("c", it -> CLoops.bcast(count, it), () -> {}));
    row("collective", "bcast", "bcast 1Mi", count * 4L, iters, 1, v);

    // Alltoall: block j of the result comes from rank j's block for this
    // rank, whose first value is rank * per.
    int lastBlock = (size - 1) * per;
    v = new ArrayList<>();
    v.add(new Variant("java-direct",
                      it -> timed(it, () -> world.Alltoall(sendBuffer, 0, per, MPI.INT, recvBuffer, 0, per, MPI.INT)),
                      () -> expect(recvBuffer.getInt(lastBlock * 4) == rank * per, "alltoall on direct buffers")));
    v.add(new Variant("java-array",
                      it -> timed(it, () -> world.Alltoall(sendArray, 0, per, MPI.INT, recvArray, 0, per, MPI.INT)),
                      () -> expect(recvArray[lastBlock] == rank * per, "alltoall on int[]")));
    v.add(new Variant("c", it -> CLoops.alltoall(per, it), () -> {}));
    row("collective", "alltoall", "alltoall 1Mi", count * 4L, iters, 1, v);

    // Iallreduce + Wait of 1 int and of 1 Mi ints.
    int[] ns = {1, count};
    String[] names = {"1 int", "1Mi"};
    int[] calls = {20000, 20};
    for (int k = 0; k < ns.length; k++) {
      int n = ns[k];
      int it0 = (int) Math.max(1, calls[k] * scale);
      int top = n - 1;
      v = new ArrayList<>();
      v.add(new Variant("java-direct",
                        it -> timed(it, () -> world.Iallreduce(sendBuffer, 0, recvBuffer, 0, n, MPI.INT, MPI.SUM)
                            .Wait()),
                        () -> expect(recvBuffer.getInt(top * 4) == top * size, "iallreduce on direct buffers")));
      v.add(new Variant("java-array",
                        it -> timed(it, () -> world.Iallreduce(sendArray, 0, recvArray, 0, n, MPI.INT, MPI.SUM)
                            .Wait()),
                        () -> expect(recvArray[top] == top * size, "iallreduce on int[]")));
      v.add(new Variant("c", it -> CLoops.iallreduce(n, it), () -> {}));
      row("nonblocking", "iallreduce", "iallreduce " + names[k], n * 4L, it0, 1, v);
    }
  }

  // ---- Section large: blocking point-to-point of large double[] ----

  private static ByteBuffer directBytes(long bytes) {
    return ByteBuffer.allocateDirect((int) bytes).order(ByteOrder.nativeOrder());
  }

  /** A ping-pong of count doubles on buf (a double[] or a direct ByteBuffer). */
  private static Loop pingPongDoubles(Object buf, int count) {
    return iters -> {
      CLoops.barrier();
      long t0 = System.nanoTime();
      if (rank == 0) {
        for (int i = 0; i < iters; i++) {
          world.Send(buf, 0, count, MPI.DOUBLE, 1, TAG);
          world.Recv(buf, 0, count, MPI.DOUBLE, 1, TAG);
        }
      } else if (rank == 1) {
        for (int i = 0; i < iters; i++) {
          world.Recv(buf, 0, count, MPI.DOUBLE, 0, TAG);
          world.Send(buf, 0, count, MPI.DOUBLE, 0, TAG);
        }
      }
      CLoops.barrier();
      return (System.nanoTime() - t0) * 1e-9;
    };
  }

  /**
   * Ping-pong of Send/Recv of 1, 8 and 64 MiB of doubles between ranks 0
   * and 1: a double[] against a direct ByteBuffer and C.
   */
  private static void large() {
    int[] mib = {1, 8, 64};
    int[] iterations = {100, 20, 4};
    for (int k = 0; k < mib.length; k++) {
      long bytes = (long) mib[k] << 20;
      int count = (int) (bytes / 8);
      int iters = (int) Math.max(1, iterations[k] * scale);
      double[] array = new double[count];
      ByteBuffer buffer = directBytes(bytes);
      for (int i = 0; i < count; i += 4096) {
        array[i] = i;
        buffer.putDouble(i * 8, i);
      }
      int last = count - 1;
      array[last] = last;
      buffer.putDouble(last * 8, last);
      List<Variant> v = new ArrayList<>();
      v.add(new Variant("java-array", pingPongDoubles(array, count), () -> expect(array[last] == last, "double[]")));
      v.add(new Variant("java-direct", pingPongDoubles(buffer, count),
                        () -> expect(buffer.getDouble(last * 8) == last, "direct buffer")));
      v.add(new Variant("c", it -> CLoops.pingPong(count * 2, it), () -> {}));
      row("large", "sendrecv", "send/recv " + mib[k] + " MiB", bytes, iters, 2, v);
    }
  }

  // ---- Section threshold: arrays lent in place or copied, by size ----

  /** A ping-pong of count ints on an int[], lent in place from inPlaceFrom bytes on. */
  private static Loop pingPongLending(int[] array, int count, long inPlaceFrom) {
    Loop loop = pingPong(array, count, null);
    return iters -> {
      long kept = CLoops.inPlaceBytes();
      CLoops.setInPlaceBytes(inPlaceFrom);
      try {
        return loop.run(iters);
      } finally {
        CLoops.setInPlaceBytes(kept);
      }
    };
  }

  /**
   * Ping-pong of Send/Recv of int[] from 64 B to 1 MiB, the array lent in
   * place and copied, beside a direct ByteBuffer and C: where lending in
   * place starts to pay (the binding's threshold, CLoops.inPlaceBytes).
   */
  private static void threshold() {
    int[] counts = {16, 64, 256, 1024, 4096, 16384, 65536, 262144};
    for (int count : counts) {
      long bytes = count * 4L;
      int iters = (int) Math.max(1, Math.min(20000, (40L << 20) / Math.max(bytes, 4096)) * scale);
      int[] array = new int[count];
      ByteBuffer buffer = direct(count);
      fill(array);
      fill(buffer);
      int last = count - 1;
      List<Variant> v = new ArrayList<>();
      v.add(new Variant("java-array", pingPongLending(array, count, Long.MAX_VALUE),
                        () -> expect(array[last] == last, "int[] copied")));
      v.add(new Variant("java-in-place", pingPongLending(array, count, 0),
                        () -> expect(array[last] == last, "int[] lent in place")));
      v.add(new Variant("java-direct", pingPong(buffer, count, null),
                        () -> expect(buffer.getInt(last * 4) == last, "direct buffer")));
      v.add(new Variant("c", it -> CLoops.pingPong(count, it), () -> {}));
      row("threshold", "sendrecv", "send/recv " + bytes + " B", bytes, iters, 2, v);
    }
  }

  // ---- Section ring: 8 MiB blocks of doubles around the ranks ----

  /**
   * Steps of a ring: each rank sends its block a to the next rank and
   * receives the previous rank's block into b at once (Sendrecv), then the
   * two swap. steps[0] counts the steps so far: after them, a holds the
   * block that rank (rank - steps) filled.
   */
  private static Loop ring(Object[] blocks, int count, long[] steps) {
    int next = (rank + 1) % size, prev = (rank + size - 1) % size;
    return iters -> {
      CLoops.barrier();
      long t0 = System.nanoTime();
      for (int i = 0; i < iters; i++) {
        world.Sendrecv(blocks[0], 0, count, MPI.DOUBLE, next, TAG, blocks[1], 0, count, MPI.DOUBLE, prev, TAG);
        Object t = blocks[0];
        blocks[0] = blocks[1];
        blocks[1] = t;
      }
      CLoops.barrier();
      steps[0] += iters;
      return (System.nanoTime() - t0) * 1e-9;
    };
  }

  /** The rank whose block a ring holds after steps steps. */
  private static int owner(long steps) {
    return (int) Math.floorMod(rank - steps, (long) size);
  }

  private static void ringSection() {
    int count = 1 << 20;  // 8 MiB of doubles
    int iters = (int) Math.max(1, 20 * scale);
    int last = count - 1;
    Object[] arrays = {new double[count], new double[count]};
    ((double[]) arrays[0])[last] = rank;
    Object[] buffers = {directBytes(count * 8L), directBytes(count * 8L)};
    ((ByteBuffer) buffers[0]).putDouble(last * 8, rank);
    long[] arraySteps = {0}, bufferSteps = {0};
    List<Variant> v = new ArrayList<>();
    v.add(new Variant("java-array", ring(arrays, count, arraySteps),
                      () -> expect(((double[]) arrays[0])[last] == owner(arraySteps[0]), "ring of double[]")));
    v.add(new Variant("java-direct", ring(buffers, count, bufferSteps),
                      () -> expect(((ByteBuffer) buffers[0]).getDouble(last * 8) == owner(bufferSteps[0]),
                                   "ring of direct buffers")));
    v.add(new Variant("c", it -> CLoops.ring(count, it), () -> {}));
    row("ring", "sendrecv", "ring 8 MiB", count * 8L, iters, 1, v);
  }

  // ---- Section user: the collectives as a program calls them ----

  /**
   * Allreduce (SUM), Bcast (root 0), Alltoall, Allgather and Alltoallv of
   * 1, 1 Ki and 1 Mi ints per process (Alltoall and Alltoallv: that many to
   * each process; Allgather: from each), on int[] and on direct
   * ByteBuffers, against C.
   */
  private static void userView() {
    int[] ns = {1, 1 << 10, 1 << 20};
    String[] names = {"1", "1Ki", "1Mi"};
    int[] calls = {10000, 2000, 10};
    for (int k = 0; k < ns.length; k++) {
      int n = ns[k];
      int iters = (int) Math.max(1, calls[k] * scale);
      int all = n * size;
      int[] sendArray = new int[all], recvArray = new int[all];
      ByteBuffer sendBuffer = direct(all), recvBuffer = direct(all);
      fill(sendArray);
      fill(sendBuffer);
      int[] counts = new int[size], displs = new int[size];
      for (int j = 0; j < size; j++) {
        counts[j] = n;
        displs[j] = j * n;
      }
      int top = n - 1, lastBlock = (size - 1) * n;
      String label = names[k];

      List<Variant> v = new ArrayList<>();
      v.add(new Variant("java-array",
                        it -> timed(it, () -> world.Allreduce(sendArray, 0, recvArray, 0, n, MPI.INT, MPI.SUM)),
                        () -> expect(recvArray[top] == top * size, "allreduce on int[]")));
      v.add(new Variant("java-direct",
                        it -> timed(it, () -> world.Allreduce(sendBuffer, 0, recvBuffer, 0, n, MPI.INT, MPI.SUM)),
                        () -> expect(recvBuffer.getInt(top * 4) == top * size, "allreduce on direct buffers")));
      v.add(new Variant("c", it -> CLoops.allreduce(n, it), () -> {}));
      row("user", "allreduce", "allreduce " + label, n * 4L, iters, 1, v);

      v = new ArrayList<>();
      v.add(new Variant("java-array", it -> timed(it, () -> world.Bcast(sendArray, 0, n, MPI.INT, 0)),
                        () -> expect(sendArray[top] == top, "bcast on an int[]")));
      v.add(new Variant("java-direct", it -> timed(it, () -> world.Bcast(sendBuffer, 0, n, MPI.INT, 0)),
                        () -> expect(sendBuffer.getInt(top * 4) == top, "bcast on a direct buffer")));
      v.add(new Variant("c", it -> CLoops.bcast(n, it), () -> {}));
      row("user", "bcast", "bcast " + label, n * 4L, iters, 1, v);

      v = new ArrayList<>();
      v.add(new Variant("java-array",
                        it -> timed(it, () -> world.Alltoall(sendArray, 0, n, MPI.INT, recvArray, 0, n, MPI.INT)),
                        () -> expect(recvArray[lastBlock] == rank * n, "alltoall on int[]")));
      v.add(new Variant("java-direct",
                        it -> timed(it, () -> world.Alltoall(sendBuffer, 0, n, MPI.INT, recvBuffer, 0, n, MPI.INT)),
                        () -> expect(recvBuffer.getInt(lastBlock * 4) == rank * n, "alltoall on direct buffers")));
      v.add(new Variant("c", it -> CLoops.alltoall(n, it), () -> {}));
      row("user", "alltoall", "alltoall " + label, n * 4L, iters, 1, v);

      // Allgather of each rank's first n ints: block j of the result is 0..n-1.
      v = new ArrayList<>();
      v.add(new Variant("java-array",
                        it -> timed(it, () -> world.Allgather(sendArray, 0, n, MPI.INT, recvArray, 0, n, MPI.INT)),
                        () -> expect(recvArray[lastBlock + top] == top, "allgather on int[]")));
      v.add(new Variant("java-direct",
                        it -> timed(it, () -> world.Allgather(sendBuffer, 0, n, MPI.INT, recvBuffer, 0, n, MPI.INT)),
                        () -> expect(recvBuffer.getInt((lastBlock + top) * 4) == top, "allgather on direct buffers")));
      v.add(new Variant("c", it -> CLoops.allgather(n, it), () -> {}));
      row("user", "allgather", "allgather " + label, n * 4L, iters, 1, v);

      v = new ArrayList<>();
      v.add(new Variant("java-array",
                        it -> timed(it, () -> world.Alltoallv(sendArray, 0, counts, displs, MPI.INT, recvArray, 0,
                                                              counts, displs, MPI.INT)),
                        () -> expect(recvArray[lastBlock] == rank * n, "alltoallv on int[]")));
      v.add(new Variant("java-direct",
                        it -> timed(it, () -> world.Alltoallv(sendBuffer, 0, counts, displs, MPI.INT, recvBuffer, 0,
                                                              counts, displs, MPI.INT)),
                        () -> expect(recvBuffer.getInt(lastBlock * 4) == rank * n, "alltoallv on direct buffers")));
      v.add(new Variant("c", it -> CLoops.alltoallv(n, it), () -> {}));
      row("user", "alltoallv", "alltoallv " + label, n * 4L, iters, 1, v);
    }
  }

  public static void main(String[] args) throws IOException {
    String level = System.getProperty("p2pbench.level", "single");
    if (level.equals("multiple")) {
      MPI.Init_thread(args, MPI.THREAD_MULTIPLE);
    } else {
      MPI.Init(args);
    }
    world = MPI.COMM_WORLD;
    size = world.Size();
    rank = world.Rank();
    String section = System.getProperty("p2pbench.section", "p2p");
    reps = Integer.getInteger("p2pbench.reps", 9);
    scale = Double.parseDouble(System.getProperty("p2pbench.scale", "1"));
    only = System.getProperty("p2pbench.only", "");
    run = Integer.getInteger("p2pbench.run", 1);
    String rawPath = System.getProperty("p2pbench.raw");
    String cpus = System.getProperty("p2pbench.cpus", "");
    String bound = "(not bound)";
    if (!cpus.isEmpty()) {
      String[] list = cpus.split(",");
      int cpu = Integer.parseInt(list[rank % list.length].trim());
      if (!CLoops.pinThread(cpu)) {
        System.err.printf("p2pbench: rank %d could not bind its thread to CPU %d%n", rank, cpu);
      }
      StringBuilder b = new StringBuilder();
      for (int r = 0; r < size; r++) {
        b.append(r == 0 ? "" : ",").append(list[r % list.length].trim());
      }
      bound = b.toString();
    }
    if (rank == 0) {
      raw = rawPath == null ? new PrintWriter(System.err) : new PrintWriter(new FileWriter(rawPath, true));
      System.out.printf(Locale.ROOT, "Java and C in the same %d processes, %d rounds, main threads on CPUs %s;"
          + " medians in us per operation (x C: Java / C)%n", size, reps, bound);
    }
    if (section.equals("p2p")) {
      if (size < 2) {
        throw new IllegalStateException("p2pbench: section p2p needs 2 ranks, got " + size);
      }
      pointToPoint();
      ObjectRows.pointToPoint();
    } else if (section.equals("coll")) {
      collectives();
      ObjectRows.collectives();
    } else if (section.equals("large")) {
      if (size < 2) {
        throw new IllegalStateException("p2pbench: section large needs 2 ranks, got " + size);
      }
      large();
    } else if (section.equals("threshold")) {
      threshold();
    } else if (section.equals("ring")) {
      ringSection();
    } else if (section.equals("user")) {
      userView();
    } else {
      throw new IllegalArgumentException("p2pbench: unknown section " + section);
    }
    if (raw != null) {
      raw.close();
    }
    CLoops.barrier();
    MPI.Finalize();
  }
}
