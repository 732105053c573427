package p2pbench;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The tables of the benchmark, from the raw rounds of the Java/C jobs and
 * of the mpi4py jobs (lines "run,section,op,bytes,ranks,impl,round,seconds,
 * iters", seconds per operation). For each run and row: the median over the
 * rounds of each implementation, its bandwidth, and the ratios Java / C and
 * Java / mpi4py with their spread (the smallest and largest ratio of two
 * rounds with the same number; Java and C rounds alternate in the same
 * processes, the mpi4py rounds come from the job that ran right after, whose
 * rounds alternate with C too: impl "c-py"), beside the aims.
 *
 * <p>Plain MPI itself can be 3x faster in one job than in the next on the
 * same CPUs of this virtual machine, so the plain ratio Java / mpi4py says
 * more about where the two jobs ran than about the two bindings. Each
 * binding's time above C in its own processes (Java-C, mpi4py-C) does not
 * depend on that, and "corrected" is the ratio of Java's time, moved onto
 * the mpi4py job's C (C in the mpi4py job + Java - C), to mpi4py's time,
 * round by round. The aims against mpi4py are judged by it when the mpi4py
 * job had its C rounds. With several runs, a summary gives the range of the
 * median ratios over the runs.
 *
 * <p>Arguments: RAW [--csv FILE]. The CSV file gets one line per run, row
 * and implementation: "run,section,op,bytes,ranks,impl,rounds,iters,
 * median_us,min_us,max_us,median_MBps,x_c,x_c_min,x_c_max,x_mpi4py,
 * x_mpi4py_min,x_mpi4py_max,x_mpi4py_corrected,x_mpi4py_corrected_min,
 * x_mpi4py_corrected_max" (the ratios empty for the C and mpi4py lines;
 * MB/s in 10^6 bytes per second, of the message or, for a collective, of
 * each process's buffer of 1 Mi ints).
 */
public final class Report {
  private Report() {}

  private static final String[] JAVA = {"java-array", "java-in-place", "java-array-status", "java-array-wait",
                                        "java-direct", "java-persistent", "java-persistent-direct", "java-object"};

  /** The rounds of one row of one run, by implementation. */
  private static final class Row {
    final int run;
    final String section, op;
    final long bytes;
    final int ranks;
    final Map<String, List<Double>> rounds = new LinkedHashMap<>();
    final Map<String, Integer> iters = new LinkedHashMap<>();

    Row(int run, String section, String op, long bytes, int ranks) {
      this.run = run;
      this.section = section;
      this.op = op;
      this.bytes = bytes;
      this.ranks = ranks;
    }

    double[] of(String impl) {
      List<Double> l = rounds.get(impl);
      if (l == null) {
        return null;
      }
      double[] a = new double[l.size()];
      for (int i = 0; i < a.length; i++) {
        a[i] = l.get(i);
      }
      return a;
    }

    String key() {
      return section + "," + op + "," + bytes + "," + ranks;
    }
  }

  /** A ratio of medians and the spread of the ratios of rounds with the same number. */
  private static final class Ratio {
    final double median, min, max;

    Ratio(double median, double min, double max) {
      this.median = median;
      this.min = min;
      this.max = max;
    }

    /**
     * a, measured against C (ac) in its job, over b, measured against C (bc)
     * in another: a's time above C added to C's time in b's job, over b,
     * round by round.
     */
    static Ratio corrected(double[] a, double[] ac, double[] b, double[] bc) {
      if (a == null || ac == null || b == null || bc == null) {
        return null;
      }
      double[] q = new double[Math.min(Math.min(a.length, ac.length), bc.length)];
      for (int i = 0; i < q.length; i++) {
        q[i] = bc[i] + a[i] - ac[i];
      }
      return of(q, b);
    }

    static Ratio of(double[] a, double[] b) {
      if (a == null || b == null) {
        return null;
      }
      int n = Math.min(a.length, b.length);
      double lo = Double.MAX_VALUE, hi = 0;
      for (int i = 0; i < n; i++) {
        lo = Math.min(lo, a[i] / b[i]);
        hi = Math.max(hi, a[i] / b[i]);
      }
      return new Ratio(P2PBench.median(a) / P2PBench.median(b), lo, hi);
    }

    String show() {
      return String.format(Locale.ROOT, "%6.2f %5.2f..%-5.2f", median, min, max);
    }
  }

  /** What a row and implementation is measured against, and whether the medians meet it. */
  private static final class Aim {
    final String text;
    final Boolean met;        // null: no figures to judge by
    final boolean straddles;  // the spread reaches both sides of the threshold

    Aim(String text, Boolean met, boolean straddles) {
      this.text = text;
      this.met = met;
      this.straddles = straddles;
    }

    String show() {
      if (text.isEmpty()) {
        return "";
      }
      String verdict = met == null ? "no figures" : met ? "met" : "MISSED";
      return text + ": " + verdict + (straddles ? " (spread crosses)" : "");
    }
  }

  /** A time ratio that must stay at most limit. */
  private static Aim atMost(String text, Ratio r, double limit) {
    if (r == null) {
      return new Aim(text, null, false);
    }
    return new Aim(text, r.median <= limit, r.min <= limit && r.max > limit);
  }

  private static Aim aim(Row row, String impl, Ratio c, Ratio py, Ratio pyCorrected) {
    boolean direct = impl.equals("java-direct");
    if (row.section.equals("large")) {
      if (direct) {
        return new Aim("", null, false);
      }
      Ratio d = Ratio.of(row.of(impl), row.of("java-direct"));
      return atMost(String.format(Locale.ROOT, "bandwidth >= 0.8x direct (now %s)",
                                  d == null ? "-" : String.format(Locale.ROOT, "%.2fx", 1 / d.median)), d, 1 / 0.8);
    }
    if (row.section.equals("ring")) {
      return pyCorrected != null ? atMost("time <= mpi4py (corrected)", pyCorrected, 1.0)
          : atMost("time <= mpi4py", py, 1.0);
    }
    if (row.section.equals("user")) {
      if (row.bytes == 4) {
        return pyCorrected != null ? atMost("time <= mpi4py (corrected)", pyCorrected, 1.0)
            : atMost("time <= mpi4py", py, 1.0);
      }
      if (row.bytes == 4L << 20) {
        return direct ? atMost("time <= 1.1x C", c, 1.1) : atMost("time <= 1.5x C", c, 1.5);
      }
      return new Aim("", null, false);
    }
    if (row.section.startsWith("object")) {
      return objectAim(row, impl, py, pyCorrected);
    }
    if (row.section.equals("persistent") || row.section.equals("nonblocking") && row.bytes == 4) {
      return pyCorrected != null ? atMost("time <= mpi4py (corrected)", pyCorrected, 1.0)
          : atMost("time <= mpi4py", py, 1.0);
    }
    if (row.section.equals("nonblocking") && direct) {
      return atMost("time <= 1.2x C", c, 1.2);
    }
    if (row.section.equals("pingpong") && row.bytes <= 1024 || row.section.equals("isend")) {
      return pyCorrected != null ? atMost("time <= mpi4py (corrected)", pyCorrected, 1.0)
          : atMost("time <= mpi4py", py, 1.0);
    }
    if (row.section.equals("pingpong") && row.bytes == 1 << 20) {
      double need = direct ? 0.9 : 0.3;
      return atMost(String.format(Locale.ROOT, "bandwidth >= %.1fx C (now %s)", need,
                                  c == null ? "-" : String.format(Locale.ROOT, "%.2fx", 1 / c.median)), c, 1 / need);
    }
    if (row.section.equals("collective") && direct) {
      return atMost("time <= 1.2x C", c, 1.2);
    }
    if (row.section.equals("collective") && row.op.equals("alltoall")) {
      return atMost("time <= 2x C", c, 2.0);
    }
    return new Aim("", null, false);
  }

  private static String size(Row row) {
    if (row.section.equals("user") && row.bytes == 4096) {
      return "1Ki int";
    }
    return size(row.bytes);
  }

  /**
   * The aims of the object rows: no slower than mpi4py's lowercase calls of
   * the same data (corrected when the mpi4py job had its C rounds), and for
   * the object holding a double[], within 2x of sending the array itself.
   */
  private static Aim objectAim(Row row, String impl, Ratio py, Ratio pyCorrected) {
    if (impl.equals("java-array")) {
      return new Aim("", null, false);  // the double[] itself: the measure of the object's aim
    }
    Aim a = pyCorrected != null ? atMost("time <= mpi4py (corrected)", pyCorrected, 1.0)
        : atMost("time <= mpi4py", py, 1.0);
    if (!row.op.equals("double-holder")) {
      return a;
    }
    Ratio array = Ratio.of(row.of(impl), row.of("java-array"));
    Aim b = atMost(String.format(Locale.ROOT, "time <= 2x the double[] itself (now %s)",
                                 array == null ? "-" : String.format(Locale.ROOT, "%.2fx", array.median)), array, 2.0);
    Boolean met = a.met == null || b.met == null ? (a.met == null ? b.met : a.met) : (Boolean) (a.met && b.met);
    return new Aim(a.text + "; " + b.text, met, a.straddles || b.straddles);
  }

  private static String size(long bytes) {
    if (bytes == 4) {
      return "1 int";
    }
    if (bytes == 4L << 20) {
      return "1Mi int";
    }
    if (bytes >= 1 << 20) {
      return (bytes >> 20) + " MiB";
    }
    return bytes < 1024 ? bytes + " B" : (bytes >> 10) + " KiB";
  }

  /**
   * As buffer(impl), with the rows' own names of the array: the double[]
   * of the large messages and the ring, the int[] copied of the threshold
   * rows, and the object rows' array sent as it is.
   */
  private static String buffer(Row row, String impl) {
    if (!impl.equals("java-array")) {
      return buffer(impl);
    }
    if (row.section.equals("large") || row.section.equals("ring")) {
      return "double[]";
    }
    if (row.section.equals("threshold")) {
      return "int[] copied";
    }
    return row.section.startsWith("object") ? "double[] itself, DOUBLE" : buffer(impl);
  }

  private static String buffer(String impl) {
    switch (impl) {
      case "java-object": return "objects (MPI.OBJECT)";
      case "java-array": return "int[]";
      case "java-array-status": return "int[], reused Status";
      case "java-array-wait": return "int[], Wait(status) x2";
      case "java-direct": return "direct ByteBuffer";
      case "java-in-place": return "int[] lent in place";
      case "java-persistent": return "int[], Start/Wait";
      case "java-persistent-direct": return "direct, Start/Wait";
      // in the persistent rows, java-array and java-array-status are Send/Recv on the same int[]
      default: return impl;
    }
  }

  private static String title(Row row, int reps) {
    switch (row.section) {
      case "pingpong":
        return "ping-pong Send/Recv on " + row.ranks + " ranks: one-way time per message (us, median of " + reps
            + " rounds), bandwidth (MB/s, 10^6 B/s)";
      case "isend":
        return "Irecv + Isend + Waitall of 1 int in both directions at once, " + row.ranks
            + " ranks: time per exchange (us, median of " + reps + " rounds)";
      case "large":
        return "ping-pong Send/Recv of doubles on " + row.ranks + " ranks: one-way time per message (us, median of "
            + reps + " rounds), bandwidth (MB/s, 10^6 B/s); aim: a double[] at least 0.8x the bandwidth of a direct"
            + " buffer";
      case "threshold":
        return "ping-pong Send/Recv of int[] on " + row.ranks + " ranks, copied and lent in place: one-way time per"
            + " message (us, median of " + reps + " rounds)";
      case "ring":
        return "ring of blocks of 1 Mi doubles (8 MiB) on " + row.ranks + " ranks, Sendrecv to the next rank: time"
            + " per step (us, median of " + reps + " rounds)";
      case "user":
        return "collectives as a program calls them on " + row.ranks + " ranks, n ints per process (alltoall, "
            + "alltoallv: n to each; allgather: n from each): time per call (us, median of " + reps + " rounds)";
      case "persistent":
        return "ping-pong through persistent requests (Send_init, Recv_init; Start and Wait per message) on "
            + row.ranks + " ranks, beside Send/Recv on the same int[]; C and mpi4py through persistent requests"
            + " too: one-way time per message (us, median of " + reps + " rounds)";
      case "nonblocking":
        return "Iallreduce (sum) + Wait on " + row.ranks + " ranks: time per call (us, median of " + reps
            + " rounds)";
      case "object":
        return "object messages, ping-pong of Send_object/Recv_object on " + row.ranks + " ranks against mpi4py's "
            + "send/recv (pickle 5): one-way time (us, median of " + reps + " rounds); C moves about as many bytes";
      case "object-coll":
        return "object collectives on " + row.ranks + " ranks, Bcast_object and Gather_object of a HashMap of 1 000 "
            + "entries against mpi4py's bcast/gather: time per call (us, median of " + reps + " rounds)";
      default:
        return "collectives of 1 Mi ints on " + row.ranks + " ranks (alltoall: 1 Mi in all, 1 Mi / "
            + row.ranks + " to each): time per call (us, median of " + reps + " rounds)";
    }
  }

  private static String us(double[] t) {
    return t == null ? "-" : String.format(Locale.ROOT, "%.3f", P2PBench.median(t) * 1e6);
  }

  private static String mbps(Row row, double[] t) {
    return t == null ? "-" : String.format(Locale.ROOT, "%.0f", row.bytes / P2PBench.median(t) / 1e6);
  }

  public static void main(String[] args) throws IOException {
    String csvPath = null;
    String rawPath = null;
    for (int i = 0; i < args.length; i++) {
      if (args[i].equals("--csv")) {
        csvPath = args[++i];
      } else {
        rawPath = args[i];
      }
    }
    Map<String, Row> rows = new LinkedHashMap<>();
    for (String line : Files.readAllLines(Paths.get(rawPath))) {
      String[] f = line.trim().split(",");
      if (f.length != 9) {
        continue;
      }
      int run = Integer.parseInt(f[0]);
      long bytes = Long.parseLong(f[3]);
      int ranks = Integer.parseInt(f[4]);
      String id = run + "," + f[1] + "," + f[2] + "," + bytes + "," + ranks;
      Row row = rows.computeIfAbsent(id, k -> new Row(run, f[1], f[2], bytes, ranks));
      row.rounds.computeIfAbsent(f[5], k -> new ArrayList<>()).add(Double.parseDouble(f[7]));
      row.iters.put(f[5], Integer.parseInt(f[8]));
    }
    PrintWriter csv = csvPath == null ? null : new PrintWriter(Files.newBufferedWriter(Paths.get(csvPath)));
    if (csv != null) {
      csv.println("run,section,op,bytes,ranks,impl,rounds,iters,median_us,min_us,max_us,median_MBps,"
                  + "x_c,x_c_min,x_c_max,x_mpi4py,x_mpi4py_min,x_mpi4py_max,"
                  + "x_mpi4py_corrected,x_mpi4py_corrected_min,x_mpi4py_corrected_max");
    }

    // Summary over the runs: key of row and implementation -> ratios and verdicts of each run.
    Map<String, List<Ratio>> overC = new LinkedHashMap<>(), overPy = new LinkedHashMap<>();
    Map<String, List<Ratio>> overPyCorrected = new LinkedHashMap<>();
    Map<String, List<Double>> addedJava = new LinkedHashMap<>(), addedPy = new LinkedHashMap<>();
    Map<String, List<Aim>> aims = new LinkedHashMap<>();
    Map<String, String> labels = new LinkedHashMap<>();
    // The object rows' medians, run by run, for the report's table of them.
    Map<String, List<Double>> javaTimes = new LinkedHashMap<>(), pyTimes = new LinkedHashMap<>();
    Map<String, Row> objectRows = new LinkedHashMap<>();
    String shown = null;
    int runs = 0;
    for (Row row : rows.values()) {
      runs = Math.max(runs, row.run);
      double[] c = row.of("c"), py = row.of("mpi4py"), cpy = row.of("c-py");
      int reps = c != null ? c.length : py != null ? py.length : 0;
      String heading = row.run + " " + row.section;
      if (!heading.equals(shown)) {
        System.out.printf("%n== run %d: %s%n", row.run, title(row, reps));
        System.out.printf("%-20s %-22s %10s %6s %10s %6s %-18s %9s | %10s %6s %10s %9s | %-18s %-18s %s%n",
                          "row", "buffer", "Java", "MB/s", "C", "MB/s", "Java/C (spread)", "Java-C", "mpi4py", "MB/s",
                          "C, py job", "mpi4py-C", "Java/mpi4py", "corrected", "aim");
        shown = heading;
      }
      for (String impl : JAVA) {
        double[] j = row.of(impl);
        if (j == null) {
          continue;
        }
        Ratio rc = Ratio.of(j, c), rp = Ratio.of(j, py), rk = Ratio.corrected(j, c, py, cpy);
        Aim a = aim(row, impl, rc, rp, rk);
        String label = row.section.equals("collective") || row.section.startsWith("object") ? row.op
            : row.section.equals("user") ? row.op + " " + size(row) : size(row);
        System.out.printf(Locale.ROOT,
                          "%-20s %-22s %10s %6s %10s %6s %-18s %9s | %10s %6s %10s %9s | %-18s %-18s %s%n", label,
                          buffer(row, impl), us(j), mbps(row, j), us(c), mbps(row, c), show(rc), added(j, c), us(py),
                          mbps(row, py), us(cpy), added(py, cpy), show(rp), show(rk), a.show());
        String key = row.key() + "," + impl;
        labels.put(key, String.format("%-10s %-13s %-21s",
                                      row.section.equals("collective") || row.section.equals("user") ? row.op
                                          : row.section.startsWith("object") ? "object" : row.section,
                                      row.section.startsWith("object") ? row.op : size(row), buffer(row, impl)));
        overC.computeIfAbsent(key, k -> new ArrayList<>()).add(rc);
        overPy.computeIfAbsent(key, k -> new ArrayList<>()).add(rp);
        overPyCorrected.computeIfAbsent(key, k -> new ArrayList<>()).add(rk);
        if (c != null) {
          addedJava.computeIfAbsent(key, k -> new ArrayList<>()).add(P2PBench.median(j) - P2PBench.median(c));
        }
        if (py != null && cpy != null) {
          addedPy.computeIfAbsent(key, k -> new ArrayList<>()).add(P2PBench.median(py) - P2PBench.median(cpy));
        }
        aims.computeIfAbsent(key, k -> new ArrayList<>()).add(a);
        if (row.section.startsWith("object")) {
          objectRows.put(key, row);
          javaTimes.computeIfAbsent(key, k -> new ArrayList<>()).add(P2PBench.median(j));
          if (py != null) {
            pyTimes.computeIfAbsent(key, k -> new ArrayList<>()).add(P2PBench.median(py));
          }
        }
      }
      if (csv != null) {
        for (String impl : row.rounds.keySet()) {
          double[] t = row.of(impl);
          boolean java = impl.startsWith("java");
          Ratio rc = java ? Ratio.of(t, c) : null, rp = java ? Ratio.of(t, py) : null;
          Ratio rk = java ? Ratio.corrected(t, c, py, cpy) : null;
          double[] s = t.clone();
          Arrays.sort(s);
          csv.printf(Locale.ROOT, "%d,%s,%s,%d,%d,%s,%d,%d,%.4f,%.4f,%.4f,%.2f,%s,%s,%s%n", row.run, row.section,
                     row.op, row.bytes, row.ranks, impl, t.length, row.iters.get(impl), P2PBench.median(t) * 1e6,
                     s[0] * 1e6, s[s.length - 1] * 1e6, row.bytes / P2PBench.median(t) / 1e6, csvRatio(rc),
                     csvRatio(rp), csvRatio(rk));
        }
      }
    }
    if (csv != null) {
      csv.close();
    }
    // Lines for the performance report's plots (bench/report.sh): one-way
    // latency of the ping-pong by message size, of the last run.
    String[][] series = {{"java-array", "Java int[]"}, {"java-direct", "Java direct ByteBuffer"}, {"c", "C"},
                         {"mpi4py", "mpi4py (numpy)"}};
    for (Row row : rows.values()) {
      if (row.run != runs || !row.section.equals("pingpong")) {
        continue;
      }
      for (String[] sr : series) {
        double[] t = row.of(sr[0]);
        if (t != null) {
          System.out.printf(Locale.ROOT, "PLOT\tp2p-pingpong\t%s\t%d\t%.4f%n", sr[1], row.bytes,
                            P2PBench.median(t) * 1e6);
        }
      }
    }

    // Lines for the performance report's table of object messages: section,
    // row, implementation, the ranges over the runs of the Java median (us),
    // of mpi4py's, and of the corrected ratio, and the aim's verdicts.
    for (String key : objectRows.keySet()) {
      Row row = objectRows.get(key);
      List<Aim> as = aims.get(key);
      int met = 0, judged = 0;
      for (Aim a : as) {
        if (a.met != null) {
          judged++;
          met += a.met ? 1 : 0;
        }
      }
      String text = as.get(0).text.replaceAll(" \\(now [^)]*\\)", "");
      String impl = key.substring(key.lastIndexOf(',') + 1);
      String verdict = text.isEmpty() ? "" : judged == 0 ? text + ": no figures"
          : String.format("%s: met in %d of %d", text, met, judged);
      System.out.printf("OBJECTS\t%s\t%s\t%s\t%s\t%s\t%s\t%s%n", row.section, row.op, buffer(row, impl),
                        times(javaTimes.get(key)), times(pyTimes.get(key)), range(overPyCorrected.get(key)), verdict);
    }

    if (runs > 1) {
      System.out.printf("%n== over %d runs: range of the median ratios and of the median times above C, and the runs"
                        + " that met the aim%n", runs);
      System.out.printf("%-47s %-12s %-22s %-22s %-12s %-12s %s%n", "row", "Java/C", "Java-C us", "mpi4py-C us",
                        "Java/mpi4py", "corrected", "aim");
      for (String key : labels.keySet()) {
        List<Aim> as = aims.get(key);
        int met = 0, judged = 0;
        for (Aim a : as) {
          if (a.met != null) {
            judged++;
            met += a.met ? 1 : 0;
          }
        }
        String text = as.get(0).text.replaceAll(" \\(now .*\\)", "");
        System.out.printf("%-47s %-12s %-22s %-22s %-12s %-12s %s%n", labels.get(key), range(overC.get(key)),
                          span(addedJava.get(key)), span(addedPy.get(key)), range(overPy.get(key)),
                          range(overPyCorrected.get(key)), text.isEmpty() ? "" : judged == 0 ? text + ": no figures"
                              : String.format("%s: met in %d of %d", text, met, judged));
      }
    }
  }

  /** The median time of a above that of b, in microseconds. */
  private static String added(double[] a, double[] b) {
    return a == null || b == null ? "-"
        : String.format(Locale.ROOT, "%+.3f", (P2PBench.median(a) - P2PBench.median(b)) * 1e6);
  }

  private static String show(Ratio r) {
    return r == null ? "-" : r.show();
  }

  /** The range of times in seconds, shown in microseconds. */
  private static String span(List<Double> ts) {
    if (ts == null || ts.isEmpty()) {
      return "-";
    }
    double lo = Double.MAX_VALUE, hi = -Double.MAX_VALUE;
    for (double t : ts) {
      lo = Math.min(lo, t);
      hi = Math.max(hi, t);
    }
    return String.format(Locale.ROOT, "%+.3f..%+.3f", lo * 1e6, hi * 1e6);
  }

  /** The range of median times in seconds, in microseconds ("12.3" for one run). */
  private static String times(List<Double> ts) {
    if (ts == null || ts.isEmpty()) {
      return "-";
    }
    double lo = Double.MAX_VALUE, hi = 0;
    for (double t : ts) {
      lo = Math.min(lo, t);
      hi = Math.max(hi, t);
    }
    return ts.size() == 1 ? String.format(Locale.ROOT, "%.1f", lo * 1e6)
        : String.format(Locale.ROOT, "%.1f..%.1f", lo * 1e6, hi * 1e6);
  }

  private static String csvRatio(Ratio r) {
    return r == null ? ",," : String.format(Locale.ROOT, "%.4f,%.4f,%.4f", r.median, r.min, r.max);
  }

  private static String range(List<Ratio> rs) {
    double lo = Double.MAX_VALUE, hi = 0;
    for (Ratio r : rs) {
      if (r != null) {
        lo = Math.min(lo, r.median);
        hi = Math.max(hi, r.median);
      }
    }
    return hi == 0 ? "-" : String.format(Locale.ROOT, "%.2f..%.2f", lo, hi);
  }
}
