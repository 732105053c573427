package reqbench;

import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.Locale;
import mpi.Datatype;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Request;
import mpi.Status;

/**
 * Requests at scale, on 2 ranks (the part named by -Dreqbench.part):
 *
 * <ul>
 *   <li>dropped-isends: rank 0 posts reqbench.isends (3000) Isends of 1 MiB
 *       from one array; rank 1 receives each and answers, and rank 0 then
 *       drops the request (no Wait, no Free). The resident set of rank 0
 *       over the run: each request's record holds a 1 MiB copy until the
 *       record is freed.
 *   <li>dropped-irecvs: rank 0 posts reqbench.rounds (10000) Irecvs into a
 *       fresh direct buffer of 64 KiB each, which no message ever matches,
 *       and drops each request; run it with -XX:MaxDirectMemorySize=64m. The
 *       round at which allocateDirect fails, if one does.
 *   <li>dropped-types: reqbench.types (5 000 000) Vector datatypes made and
 *       dropped; the resident set over the run (at the default heap).
 *   <li>inflight: rank 0 posts N sends of 16 KiB (more than MPI sends at
 *       once) and frees each request at once, for N of reqbench.inflight
 *       (10000,20000), while rank 1 receives nothing yet: the time of the
 *       posts; then rank 1 receives them, and the calls rank 0 needs until
 *       no record is left.
 *   <li>waitall: 10^5 requests of 1 int (reqbench.waitall), Isends on rank
 *       0, Irecvs on rank 1, then Waitall; and the receiver's Waitall alone
 *       once every message has arrived. Each round beside the same loop in C
 *       (reqbench.reps rounds, medians).
 * </ul>
 */
public final class ReqBench {
  private static Intracomm w;
  private static int rank;

  private ReqBench() {}

  public static void main(String[] args) {
    MPI.Init(args);
    w = MPI.COMM_WORLD;
    rank = w.Rank();
    CLoops.barrier();  // loads the C side, which starts libmpibind's count of records before anything is posted
    String part = System.getProperty("reqbench.part", "");
    switch (part) {
      case "dropped-isends":
        droppedIsends(Integer.getInteger("reqbench.isends", 3000));
        break;
      case "dropped-irecvs":
        droppedIrecvs(Integer.getInteger("reqbench.rounds", 10000));
        break;
      case "dropped-types":
        droppedTypes(Integer.getInteger("reqbench.types", 5000000));
        break;
      case "inflight":
        for (String n : System.getProperty("reqbench.inflight", "10000,20000").split(",")) {
          inFlight(Integer.parseInt(n.trim()));
        }
        break;
      case "waitall":
        waitall(Integer.getInteger("reqbench.waitall", 100000), Integer.getInteger("reqbench.reps", 7));
        break;
      default:
        throw new IllegalArgumentException("reqbench.part: dropped-isends, dropped-irecvs, dropped-types, "
            + "inflight or waitall, not " + part);
    }
    CLoops.barrier();
    MPI.Finalize();
  }

  private static void say(String format, Object... args) {
    if (rank == 0) {
      System.out.printf(Locale.ROOT, format + "%n", args);
      System.out.flush();
    }
  }

  private static void droppedIsends(int n) {
    int bytes = 1 << 20;
    byte[] out = new byte[bytes], in = new byte[bytes];
    int[] ack = new int[1];
    long start = CLoops.rssKb(), peak = start;
    long t0 = System.nanoTime();
    for (int i = 1; i <= n; i++) {
      if (rank == 0) {
        out[0] = (byte) i;
        w.Isend(out, 0, bytes, MPI.BYTE, 1, 1);
        w.Recv(ack, 0, 1, MPI.INT, 1, 2);  // received: the request is dropped without Wait or Free
        peak = Math.max(peak, CLoops.rssKb());
      } else if (rank == 1) {
        w.Recv(in, 0, bytes, MPI.BYTE, 0, 1);
        if (in[0] != (byte) i) {
          throw new IllegalStateException("reqbench: message " + i + " arrived wrong");
        }
        w.Send(ack, 0, 1, MPI.INT, 0, 2);
      }
      if (i % (n / 10) == 0) {
        say("dropped-isends %6d sent: VmRSS %+8d kB (peak %+8d kB), records alive %d", i, CLoops.rssKb() - start,
            peak - start, CLoops.recordsAlive());
      }
    }
    double s = (System.nanoTime() - t0) / 1e9;
    say("dropped-isends: %d Isends of 1 MiB dropped: %.2f s, VmRSS peak %+d kB, at the end %+d kB", n, s,
        peak - start, CLoops.rssKb() - start);
  }

  private static void droppedIrecvs(int rounds) {
    int bytes = 64 << 10;
    long t0 = System.nanoTime();
    int failedAt = -1;
    if (rank == 0) {
      for (int i = 1; i <= rounds && failedAt < 0; i++) {
        try {
          ByteBuffer b = ByteBuffer.allocateDirect(bytes);
          w.Irecv(b, 0, bytes, MPI.BYTE, 1, 99);
        } catch (OutOfMemoryError e) {
          failedAt = i;
          say("dropped-irecvs: round %d: %s", i, e);
        }
      }
    }
    double s = (System.nanoTime() - t0) / 1e9;
    say("dropped-irecvs: %d rounds of an Irecv into a fresh 64 KiB direct buffer, dropped: %s, %.2f s, records"
        + " alive %d", rounds, failedAt < 0 ? "all passed" : "failed at round " + failedAt, s, CLoops.recordsAlive());
  }

  private static void droppedTypes(int n) {
    long start = CLoops.rssKb(), peak = start;
    long t0 = System.nanoTime();
    if (rank == 0) {
      for (int i = 1; i <= n; i++) {
        Datatype.Vector(2, 1, 3, MPI.INT);
        if (i % (n / 10) == 0) {
          long rss = CLoops.rssKb();
          peak = Math.max(peak, rss);
          say("dropped-types %8d made: VmRSS %+8d kB", i, rss - start);
        }
      }
    }
    double s = (System.nanoTime() - t0) / 1e9;
    say("dropped-types: %d Vector datatypes dropped: %.2f s, VmRSS peak %+d kB (%d MiB max heap)", n, s,
        peak - start, Runtime.getRuntime().maxMemory() >> 20);
  }

  private static void inFlight(int n) {
    int bytes = 16 << 10;
    byte[] out = new byte[bytes];
    double posting = 0;
    if (rank == 0) {
      long t0 = System.nanoTime();
      for (int i = 0; i < n; i++) {
        w.Isend(out, 0, bytes, MPI.BYTE, 1, 2).Free();
      }
      posting = (System.nanoTime() - t0) / 1e9;
      w.Send(new int[1], 0, 1, MPI.INT, 1, 3);
    } else if (rank == 1) {
      w.Recv(new int[1], 0, 1, MPI.INT, 0, 3);
      byte[] in = new byte[bytes];
      for (int i = 0; i < n; i++) {
        w.Recv(in, 0, bytes, MPI.BYTE, 0, 2);
      }
    }
    CLoops.barrier();
    int calls = 0;
    long t1 = System.nanoTime();
    if (rank == 0 && CLoops.recordsAlive() >= 0) {
      while (CLoops.recordsAlive() > 0 && calls < 10 * n) {
        w.Iprobe(1, 4);
        calls++;
      }
    }
    double draining = (System.nanoTime() - t1) / 1e9;
    say("inflight: %6d freed 16 KiB sends posted in %.3f s (%.2f us each); then %s calls (%.3f s) to end all"
        + " records", n, posting, posting / n * 1e6, CLoops.recordsAlive() < 0 ? "(unknown)" : calls, draining);
  }

  private static double median(double[] v) {
    double[] s = v.clone();
    Arrays.sort(s);
    return s[s.length / 2];
  }

  /** One Java round, as the C loop (CLoops.waitall): the seconds of the posts and of the two Waitalls. */
  private static double[] javaWaitall(int n, boolean self, int[] recv, int[] send, Request[] rr, Request[] sr) {
    int peer = self ? rank : 1 - rank;
    boolean receives = self || rank == 1, sends = self || rank == 0;
    CLoops.barrier();
    long t0 = System.nanoTime();
    if (receives && rank <= 1) {
      for (int i = 0; i < n; i++) rr[i] = w.Irecv(recv, i, 1, MPI.INT, peer, 11);
    }
    long posts = System.nanoTime() - t0;
    if (!self) {
      CLoops.barrier();
    }
    t0 = System.nanoTime();
    if (sends && rank <= 1) {
      for (int i = 0; i < n; i++) sr[i] = w.Isend(send, i, 1, MPI.INT, peer, 11);
    }
    long t1 = System.nanoTime();
    if (sends && rank <= 1) {
      Request.Waitall(sr);
    }
    long t2 = System.nanoTime();
    Status[] st = null;
    if (receives && rank <= 1) {
      st = Request.Waitall(rr);
      if (recv[n - 1] != n - 1 || st[n - 1].source != peer) {
        throw new IllegalStateException("reqbench: Waitall received wrong data");
      }
    }
    long t3 = System.nanoTime();
    CLoops.barrier();
    return new double[] {(posts + t1 - t0) / 1e9, (t2 - t1) / 1e9, (t3 - t2) / 1e9};
  }

  /** Medians of reps rounds of one pattern, Java's alternating with C's: {java posts, sends, receives, C ...}. */
  private static double[] rounds(int n, boolean self, int reps) {
    int[] recv = new int[n], send = new int[n];
    for (int i = 0; i < n; i++) send[i] = i;
    Request[] rr = new Request[n], sr = new Request[n];
    double[][] all = new double[6][reps];
    for (int r = -1; r < reps; r++) {  // round -1 warms up
      boolean cFirst = (r & 1) == 0;
      double[] c = cFirst ? CLoops.waitall(n, self) : null;
      double[] j = javaWaitall(n, self, recv, send, rr, sr);
      if (!cFirst) {
        c = CLoops.waitall(n, self);
      }
      for (int k = 0; r >= 0 && k < 3; k++) {
        all[k][r] = j[k];
        all[3 + k][r] = c[k];
      }
    }
    double[] m = new double[6];
    for (int k = 0; k < 6; k++) m[k] = median(all[k]);
    return m;
  }

  private static void waitall(int n, int reps) {
    Object[][] patterns = {{n / 10, false}, {n, false}, {n, true}};
    for (Object[] p : patterns) {
      int k = (Integer) p[0];
      boolean self = (Boolean) p[1];
      double[] mine = rounds(k, self, reps);
      double[] theirs = new double[6];
      if (rank == 1) {
        w.Send(mine, 0, 6, MPI.DOUBLE, 0, 12);
        continue;
      }
      if (rank != 0) {
        continue;
      }
      w.Recv(theirs, 0, 6, MPI.DOUBLE, 1, 12);
      if (self) {
        double j = mine[0] + mine[1] + mine[2], c = mine[3] + mine[4] + mine[5];
        say("waitall to itself, n=%-7d Irecvs, Isends, two Waitalls: Java %8.2f ms (posts %.2f), C %8.2f ms"
            + " (posts %.2f): %.2fx C", k, j * 1e3, mine[0] * 1e3, c * 1e3, mine[3] * 1e3, j / c);
        say("waitall to itself, n=%-7d Waitall of the completed Irecvs: Java %8.2f ms, C %8.2f ms: %.2fx C", k,
            mine[2] * 1e3, mine[5] * 1e3, mine[2] / mine[5]);
        say("waitall to itself, n=%-7d Waitall of the completed Isends: Java %8.2f ms, C %8.2f ms: %.2fx C", k,
            mine[1] * 1e3, mine[4] * 1e3, mine[1] / mine[4]);
      } else {
        double js = mine[0] + mine[1], cs = mine[3] + mine[4];
        double jr = theirs[0] + theirs[2], cr = theirs[3] + theirs[5];
        say("waitall rank to rank, n=%-7d Isends + Waitall: Java %8.2f ms, C %8.2f ms: %.2fx C;"
            + " Irecvs + Waitall: Java %8.2f ms, C %8.2f ms: %.2fx C", k, js * 1e3, cs * 1e3, js / cs, jr * 1e3,
            cr * 1e3, jr / cr);
      }
    }
  }
}
