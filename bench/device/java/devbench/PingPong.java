package devbench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import tavrel.Comm;
import tavrel.ObjectReadBuffer;
import tavrel.ObjectWriteBuffer;
import tavrel.Request;

/**
 * Ping-pong of device frames between two ranks, through send/recv and
 * through isend/irecv + iwait, for dynamic sections of 0 B, 1 KiB, 64 KiB and
 * 1 MiB, in the one-message form (sending capacity larger than S + L) and the
 * two-message form (capacity equal to S, so every frame goes as two messages,
 * or as one header-only message when L is 0).
 *
 * <p>Each measurement round of the device is paired with a round of a plain
 * C MPI ping-pong of the same messages (same sizes, same number of messages,
 * same receive room, the same blocking or non-blocking calls), run in the
 * same two processes right before or after it, alternating the order. Rank 0
 * prints one-way latency (half the round trip), the ratio to C per pair of
 * rounds (median and range over the repetitions) and, at 1 MiB, the
 * bandwidth as a fraction of C's.
 *
 * <p>Rows "proto" run a prototype of the blocking natives that copies the
 * dynamic bytes fewer times ({@link Lean}); "proto+class" also skips the
 * class lookup per received Status. They show what those costs are.
 *
 * <p>System properties: devbench.proto (false: device rows only),
 * devbench.reps (repetitions, default 11),
 * devbench.scale (multiplies the iterations per round, default 1),
 * devbench.only (run only the rows whose label contains this text),
 * devbench.cpus (a,b: bind the main thread of rank 0 to CPU a, of rank 1 to
 * CPU b; the JVM's other threads stay unbound).
 */
public final class PingPong {
  /** Tag of the device's messages; the C rounds use another. */
  private static final int DEVICE_TAG = 11;
  private static final int C_TAG = 12;
  /** The static section: one object section header. */
  private static final int S = 8;
  /** The 16 header bytes of a frame. */
  private static final int FRAME_HEADERS = 16;

  private static final int[] SIZES = {0, 1024, 64 * 1024, 1024 * 1024};

  /** What a Java round runs: the device's natives, or the prototype of fewer copies (blocking). */
  private static final int DEVICE_BLOCKING = 0;
  private static final int DEVICE_NONBLOCKING = 1;
  private static final int PROTO_COPIES = 2;
  private static final int PROTO_COPIES_CLASS = 3;
  private static final String[] MODE_NAMES = {
    "send/recv", "isend/irecv+iwait", "proto send/recv", "proto+class send/recv"};

  private static Comm comm;
  private static int peer;
  private static boolean initiator;

  /** One line of the table. */
  private static final class Row {
    String label;
    int dynamicBytes;
    boolean twoMessages;
    boolean nonblocking;
    int mode;
    double[] javaUs;
    double[] cUs;
    double[] ratio;
  }

  public static void main(String[] args) {
    Comm.initNative(args);
    comm = Comm.WORLD;
    if (comm.size() != 2) {
      System.err.println("PingPong needs exactly 2 ranks, got " + comm.size());
      Comm.finish();
      System.exit(2);
    }
    int rank = comm.id();
    peer = 1 - rank;
    initiator = rank == 0;
    int reps = Integer.getInteger("devbench.reps", 11);
    double scale = Double.parseDouble(System.getProperty("devbench.scale", "1"));
    String only = System.getProperty("devbench.only", "");
    // Optional placement: devbench.cpus=a,b binds rank 0's main thread to CPU a and rank 1's to CPU b.
    String cpus = System.getProperty("devbench.cpus", "");
    String placement = "not bound";
    if (!cpus.isEmpty()) {
      int cpu = Integer.parseInt(cpus.split(",")[rank].trim());
      placement = CMpi.pinThread(cpu) ? "bound to CPUs " + cpus : "NOT bound (binding refused)";
    }
    int cpuAtStart = CMpi.currentCpu();

    boolean proto = Boolean.parseBoolean(System.getProperty("devbench.proto", "true"));
    int[] modes = proto ? new int[] {DEVICE_BLOCKING, DEVICE_NONBLOCKING, PROTO_COPIES, PROTO_COPIES_CLASS}
        : new int[] {DEVICE_BLOCKING, DEVICE_NONBLOCKING};

    // Warm-up of the JIT on the paths of every row, small frames first.
    for (int mode : modes) {
      for (boolean two : new boolean[] {false, true}) {
        measurePair(1024, two, mode, 20000, 0, true);
      }
    }
    List<Row> rows = new ArrayList<>();
    for (int mode : modes) {
      boolean nb = mode == DEVICE_NONBLOCKING;
      for (boolean two : new boolean[] {false, true}) {
        for (int size : SIZES) {
          String label = MODE_NAMES[mode] + "  " + (two ? "two-msg" : "one-msg") + "  " + sizeLabel(size);
          if (!label.contains(only)) {
            continue;
          }
          int iters = Math.max(20, (int) (scale * itersFor(size)));
          Row row = new Row();
          row.label = label;
          row.dynamicBytes = size;
          row.twoMessages = two;
          row.nonblocking = nb;
          row.mode = mode;
          row.javaUs = new double[reps];
          row.cUs = new double[reps];
          row.ratio = new double[reps];
          // A short warm-up of this row's sizes (first use of the areas, JIT of the copies).
          measurePair(size, two, mode, Math.max(10, iters / 4), 0, true);
          for (int r = 0; r < reps; r++) {
            double[] pair = measurePair(size, two, mode, iters, r, false);
            row.javaUs[r] = pair[0];
            row.cUs[r] = pair[1];
            row.ratio[r] = pair[0] / pair[1];
          }
          rows.add(row);
        }
      }
    }

    // Rank 0 prints for both ranks: lines of two ranks would interleave.
    int cpuAtEnd = CMpi.currentCpu();
    int peerStart = CMpi.exchange(cpuAtStart, peer);
    int peerEnd = CMpi.exchange(cpuAtEnd, peer);
    if (initiator) {
      System.out.printf(Locale.ROOT, "main threads %s; rank 0 on CPU %d at the start, %d at the end; "
          + "rank 1 on CPU %d, then %d%n", placement, cpuAtStart, cpuAtEnd, peerStart, peerEnd);
      print(rows, reps);
    }
    CMpi.barrier();
    Comm.finish();
  }

  private static int itersFor(int size) {
    if (size <= 1024) {
      return 20000;
    }
    if (size <= 64 * 1024) {
      return 2000;
    }
    return 200;
  }

  private static String sizeLabel(int size) {
    if (size == 0) {
      return "0 B";
    }
    if (size < 1024 * 1024) {
      return (size / 1024) + " KiB";
    }
    return (size / (1024 * 1024)) + " MiB";
  }

  /**
   * One Java round and one C round of iters round trips each, their order
   * alternating with the repetition; returns the one-way latencies in
   * microseconds {java, c} as rank 0 measured them.
   */
  private static double[] measurePair(int size, boolean two, int mode, int iters, int rep, boolean check) {
    boolean nb = mode == DEVICE_NONBLOCKING;
    // The sending capacity decides the form; the receiving buffer has the same capacity.
    int capacity = two ? S : S + size + 64;
    byte[] payload = new byte[size];
    for (int i = 0; i < size; i++) {
      payload[i] = (byte) (i * 31 + 7);
    }
    ObjectWriteBuffer out = new ObjectWriteBuffer(capacity);
    out.writeObjectHeader(1);
    out.setObjectBytes(payload);
    ObjectReadBuffer in = new ObjectReadBuffer(capacity);

    // The same messages on the wire in plain MPI.
    int first = two ? S + FRAME_HEADERS : S + FRAME_HEADERS + size;
    int second = two ? size : 0;
    int room = capacity + FRAME_HEADERS;

    double javaNs;
    double cNs;
    if (rep % 2 == 0) {
      javaNs = javaRound(out, in, mode, iters);
      cNs = cRound(first, second, room, nb, iters);
    } else {
      cNs = cRound(first, second, room, nb, iters);
      javaNs = javaRound(out, in, mode, iters);
    }
    if (check) {
      checkReceived(in, payload);
    }
    out.free();
    in.free();
    return new double[] {javaNs / iters / 2 / 1000.0, cNs / iters / 2 / 1000.0};
  }

  private static long javaRound(ObjectWriteBuffer out, ObjectReadBuffer in, int mode, int iters) {
    CMpi.barrier();
    long t0 = System.nanoTime();
    if (mode == PROTO_COPIES || mode == PROTO_COPIES_CLASS) {
      int flags = mode == PROTO_COPIES ? Lean.REGION_COPIES : Lean.REGION_COPIES | Lean.CACHED_CLASS;
      if (initiator) {
        for (int i = 0; i < iters; i++) {
          Lean.send(out, peer, DEVICE_TAG, flags);
          Lean.recv(in, peer, DEVICE_TAG, flags);
        }
      } else {
        for (int i = 0; i < iters; i++) {
          Lean.recv(in, peer, DEVICE_TAG, flags);
          Lean.send(out, peer, DEVICE_TAG, flags);
        }
      }
    } else if (mode == DEVICE_NONBLOCKING) {
      if (initiator) {
        for (int i = 0; i < iters; i++) {
          Request r = comm.irecv(in, peer, DEVICE_TAG);
          Request s = comm.isend(out, peer, DEVICE_TAG);
          s.iwait();
          r.iwait();
        }
      } else {
        for (int i = 0; i < iters; i++) {
          Request r = comm.irecv(in, peer, DEVICE_TAG);
          r.iwait();
          Request s = comm.isend(out, peer, DEVICE_TAG);
          s.iwait();
        }
      }
    } else {
      if (initiator) {
        for (int i = 0; i < iters; i++) {
          comm.send(out, peer, DEVICE_TAG);
          comm.recv(in, peer, DEVICE_TAG);
        }
      } else {
        for (int i = 0; i < iters; i++) {
          comm.recv(in, peer, DEVICE_TAG);
          comm.send(out, peer, DEVICE_TAG);
        }
      }
    }
    return System.nanoTime() - t0;
  }

  private static long cRound(int first, int second, int room, boolean nb, int iters) {
    CMpi.barrier();
    long ns = CMpi.pingPong(peer, initiator, C_TAG, first, second, room, nb, iters);
    if (ns < 0) {
      throw new OutOfMemoryError("devbench: no memory for the C ping-pong areas");
    }
    return ns;
  }

  /** The received frame carries one object header and the payload's bytes. */
  private static void checkReceived(ObjectReadBuffer in, byte[] payload) {
    in.readObjectHeader(1);
    if (payload.length == 0) {
      return;
    }
    byte[] got = in.receivedBytes();
    if (got == null || !Arrays.equals(got, payload)) {
      throw new IllegalStateException("devbench: received dynamic bytes differ from those sent ("
          + (got == null ? "none" : got.length + " bytes") + ", expected " + payload.length + ")");
    }
  }

  private static double median(double[] v) {
    double[] s = v.clone();
    Arrays.sort(s);
    int n = s.length;
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }

  private static double min(double[] v) {
    return Arrays.stream(v).min().orElse(Double.NaN);
  }

  private static double max(double[] v) {
    return Arrays.stream(v).max().orElse(Double.NaN);
  }

  private static void print(List<Row> rows, int reps) {
    System.out.printf(Locale.ROOT, "Device ping-pong, one-way latency in microseconds; %d repetitions, "
        + "each a device round paired with a C MPI round of the same messages;%n"
        + "added = device minus C per pair (medians over the repetitions).%n", reps);
    System.out.printf(Locale.ROOT, "%-36s %10s %10s %9s %8s %15s %10s%n",
        "row", "device us", "C us", "added us", "ratio", "ratio range", "aim");
    for (Row row : rows) {
      double ratio = median(row.ratio);
      double[] added = new double[row.javaUs.length];
      for (int i = 0; i < added.length; i++) {
        added[i] = row.javaUs[i] - row.cUs[i];
      }
      String aim;
      if (row.dynamicBytes <= 1024 && row.mode <= DEVICE_NONBLOCKING) {
        double limit = row.nonblocking ? 5 : 3;
        aim = String.format(Locale.ROOT, "%s <=%.0fx", ratio <= limit ? "met" : "MISSED", limit);
      } else {
        aim = "";
      }
      System.out.printf(Locale.ROOT, "%-36s %10.2f %10.2f %9.2f %7.2fx %7.2f-%-7.2f %10s%n", row.label,
          median(row.javaUs), median(row.cUs), median(added), ratio, min(row.ratio), max(row.ratio), aim);
    }
    System.out.println();
    System.out.println("Bandwidth at 1 MiB (frame bytes / one-way latency), device as a fraction of C:");
    System.out.printf(Locale.ROOT, "%-36s %10s %10s %8s %15s %10s%n",
        "row", "dev MB/s", "C MB/s", "of C", "range", "aim");
    for (Row row : rows) {
      if (row.dynamicBytes != 1024 * 1024) {
        continue;
      }
      double bytes = S + FRAME_HEADERS + row.dynamicBytes;
      double[] frac = new double[row.ratio.length];
      for (int i = 0; i < frac.length; i++) {
        frac[i] = 1 / row.ratio[i];
      }
      double f = median(frac);
      double limit = row.twoMessages ? 0.45 : 0.28;
      String aim = row.mode <= DEVICE_NONBLOCKING
          ? String.format(Locale.ROOT, "%s >=%.2fx", f >= limit ? "met" : "MISSED", limit) : "";
      System.out.printf(Locale.ROOT, "%-36s %10.0f %10.0f %7.2fx %7.2f-%-7.2f %10s%n", row.label,
          bytes / median(row.javaUs), bytes / median(row.cUs), f, min(frac), max(frac), aim);
    }
  }
}
