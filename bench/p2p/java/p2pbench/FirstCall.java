package p2pbench;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Locale;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Op;
import mpi.Prequest;
import mpi.Request;
import mpi.Status;

/**
 * The first call of each point-to-point call and each collective in a
 * fresh JVM, and the call after it, on 2 ranks, in microseconds; the C
 * program p2pbench_first makes the same calls in the same order in plain C
 * MPI, in a job of its own (so that neither finds MPI's paths warmed by the
 * other).
 *
 * <p>A point-to-point call is made by rank 0 through the binding, its
 * partner on rank 1 in plain C (CLoops.partner), so that its time is the
 * binding's first call alone; a collective is made by both ranks through the
 * binding, and its time is the larger of the two. Every call starts after a
 * barrier. Rank 0 prints a line "FIRST&lt;TAB&gt;java&lt;TAB&gt;call&lt;TAB&gt;first
 * us&lt;TAB&gt;second us" per call, in the order made: 1 int from an int[] (the
 * collectives also from a direct buffer, as their rows "... direct").
 */
public final class FirstCall {
  private static final int TAG = 5;

  private static Intracomm world;
  private static int rank;

  private FirstCall() {}

  /** What rank 1's C partner does for a point-to-point call of rank 0 (the codes of CLoops.partner). */
  private static final int RECEIVE = 0, SEND = 1, SENDRECV = 2, NOTHING = 3;

  /** Times call on rank 0 with its C partner on rank 1, twice; prints the line. */
  private static void p2p(String name, int partner, Runnable call) {
    double[] t = new double[2];
    for (int k = 0; k < 2; k++) {
      CLoops.barrier();
      if (rank == 0) {
        long t0 = System.nanoTime();
        call.run();
        t[k] = (System.nanoTime() - t0) * 1e-3;
      } else if (rank == 1) {
        CLoops.partner(partner, TAG);
      }
    }
    print(name, t);
  }

  /** Times call on every rank, twice; the larger time of the ranks. */
  private static void collective(String name, Runnable call) {
    double[] t = new double[2];
    for (int k = 0; k < 2; k++) {
      CLoops.barrier();
      long t0 = System.nanoTime();
      call.run();
      t[k] = CLoops.maxOver((System.nanoTime() - t0) * 1e-3);
    }
    print(name, t);
  }

  private static void print(String name, double[] t) {
    if (rank == 0) {
      System.out.printf(Locale.ROOT, "FIRST\tjava\t%s\t%.1f\t%.1f%n", name, t[0], t[1]);
    }
  }

  public static void main(String[] args) {
    MPI.Init(args);
    world = MPI.COMM_WORLD;
    rank = world.Rank();
    int size = world.Size();
    int[] a = {rank + 1, 0, 0, 0}, b = new int[4 * size], c = new int[4 * size];
    Status status = new Status();
    Request[] pair = new Request[1];

    p2p("Send", RECEIVE, () -> world.Send(a, 0, 1, MPI.INT, 1, TAG));
    p2p("Recv", SEND, () -> world.Recv(b, 0, 1, MPI.INT, 1, TAG));
    p2p("Ssend", RECEIVE, () -> world.Ssend(a, 0, 1, MPI.INT, 1, TAG));
    p2p("Sendrecv", SENDRECV, () -> world.Sendrecv(a, 0, 1, MPI.INT, 1, TAG, b, 0, 1, MPI.INT, 1, TAG));
    p2p("Sendrecv_replace", SENDRECV, () -> world.Sendrecv_replace(c, 0, 1, MPI.INT, 1, TAG, 1, TAG));
    p2p("Isend+Wait", RECEIVE, () -> world.Isend(a, 0, 1, MPI.INT, 1, TAG).Wait());
    p2p("Irecv+Wait", SEND, () -> world.Irecv(b, 0, 1, MPI.INT, 1, TAG).Wait());
    p2p("Irecv+Waitall", SEND, () -> {
      pair[0] = world.Irecv(b, 0, 1, MPI.INT, 1, TAG);
      Request.Waitall(pair);
    });
    p2p("Isend+Test", RECEIVE, () -> {
      Request r = world.Isend(a, 0, 1, MPI.INT, 1, TAG);
      while (r.Test() == null) {
        Thread.onSpinWait();
      }
    });
    p2p("Probe+Recv", SEND, () -> {
      world.Probe(1, TAG);
      world.Recv(b, 0, 1, MPI.INT, 1, TAG, status);
    });
    p2p("Iprobe", NOTHING, () -> world.Iprobe(1, TAG + 1));
    p2p("Send_init+Start+Wait+Free", RECEIVE, () -> {
      Prequest p = world.Send_init(a, 0, 1, MPI.INT, 1, TAG);
      p.Start();
      p.Wait();
      p.Free();
    });
    p2p("Mprobe+Mrecv", SEND, () -> world.Mprobe(1, TAG).Mrecv(b, 0, 1, MPI.INT, status));

    ByteBuffer d = ByteBuffer.allocateDirect(16 * size).order(ByteOrder.nativeOrder());
    ByteBuffer e = ByteBuffer.allocateDirect(16 * size).order(ByteOrder.nativeOrder());
    int[] counts = new int[size], displs = new int[size];
    for (int k = 0; k < size; k++) {
      counts[k] = 1;
      displs[k] = k;
    }
    Op sum = MPI.SUM;
    collective("Barrier", () -> world.Barrier());
    collective("Bcast", () -> world.Bcast(a, 0, 1, MPI.INT, 0));
    collective("Bcast direct", () -> world.Bcast(d, 0, 1, MPI.INT, 0));
    collective("Reduce", () -> world.Reduce(a, 0, b, 0, 1, MPI.INT, sum, 0));
    collective("Allreduce", () -> world.Allreduce(a, 0, b, 0, 1, MPI.INT, sum));
    collective("Allreduce direct", () -> world.Allreduce(d, 0, e, 0, 1, MPI.INT, sum));
    collective("Gather", () -> world.Gather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT, 0));
    collective("Scatter", () -> world.Scatter(b, 0, 1, MPI.INT, a, 0, 1, MPI.INT, 0));
    collective("Allgather", () -> world.Allgather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT));
    collective("Alltoall", () -> world.Alltoall(b, 0, 1, MPI.INT, c, 0, 1, MPI.INT));
    collective("Alltoall direct", () -> world.Alltoall(d, 0, 1, MPI.INT, e, 0, 1, MPI.INT));
    collective("Gatherv", () -> world.Gatherv(a, 0, 1, MPI.INT, b, 0, counts, displs, MPI.INT, 0));
    collective("Scatterv", () -> world.Scatterv(b, 0, counts, displs, MPI.INT, a, 0, 1, MPI.INT, 0));
    collective("Allgatherv", () -> world.Allgatherv(a, 0, 1, MPI.INT, b, 0, counts, displs, MPI.INT));
    collective("Alltoallv", () -> world.Alltoallv(b, 0, counts, displs, MPI.INT, c, 0, counts, displs, MPI.INT));
    collective("Alltoallv direct",
               () -> world.Alltoallv(d, 0, counts, displs, MPI.INT, e, 0, counts, displs, MPI.INT));
    collective("Reduce_scatter", () -> world.Reduce_scatter(b, 0, c, 0, counts, MPI.INT, sum));
    collective("Scan", () -> world.Scan(a, 0, b, 0, 1, MPI.INT, sum));
    CLoops.barrier();
    MPI.Finalize();
  }
}
