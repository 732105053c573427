package mpi;

import java.lang.management.ClassLoadingMXBean;
import java.lang.management.ManagementFactory;
import testkit.Check;

/**
 * The first point-to-point calls of a program load no class: MPI.Init has
 * loaded what they need (the argument checks, the calling thread's state and
 * its first slab of statuses, the free action of requests, persistent
 * requests and matched messages), and their checks
 * build no message string on the way through (a first string concatenation
 * spins up classes of its own). Loading a class costs a first call about a
 * millisecond; C's first call takes microseconds. The first collectives of
 * numbers load none either (their checks of objects included). On 2 ranks,
 * rank 0 and 1 each other's peer.
 */
public class FirstCallTest {
  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), peer = 1 - rank;
    int[] a = {rank, 0}, b = new int[2];
    Request[] one = new Request[1];
    ClassLoadingMXBean classes = ManagementFactory.getClassLoadingMXBean();
    String[] names = {"Send", "Recv", "Ssend", "Sendrecv", "Sendrecv_replace", "Isend+Wait", "Irecv+Waitall",
                      "Iprobe", "Probe", "Recv with a status", "Send_init+Recv_init+Start+Wait",
                      "Mprobe+Mrecv", "Improbe"};
    long[] loaded = new long[names.length + 1];
    Status status = new Status();
    classes.getTotalLoadedClassCount();
    w.Barrier();
    loaded[0] = classes.getTotalLoadedClassCount();
    int k = 0;
    if (rank == 0) {
      w.Send(a, 0, 1, MPI.INT, peer, 1);
      loaded[++k] = classes.getTotalLoadedClassCount();
      w.Recv(b, 0, 1, MPI.INT, peer, 2);
      loaded[++k] = classes.getTotalLoadedClassCount();
      w.Ssend(a, 0, 1, MPI.INT, peer, 3);
    } else {
      w.Recv(b, 0, 1, MPI.INT, peer, 1);
      loaded[++k] = classes.getTotalLoadedClassCount();
      w.Send(a, 0, 1, MPI.INT, peer, 2);
      loaded[++k] = classes.getTotalLoadedClassCount();
      w.Recv(b, 1, 1, MPI.INT, peer, 3);
    }
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Sendrecv(a, 0, 1, MPI.INT, peer, 4, b, 0, 1, MPI.INT, peer, 4);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Sendrecv_replace(a, 1, 1, MPI.INT, peer, 5, peer, 5);
    loaded[++k] = classes.getTotalLoadedClassCount();
    Request r = w.Irecv(b, 0, 1, MPI.INT, peer, 6);
    w.Isend(a, 0, 1, MPI.INT, peer, 6).Wait();
    loaded[++k] = classes.getTotalLoadedClassCount();
    one[0] = r;
    Request.Waitall(one);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Iprobe(peer, 99);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Send(a, 0, 1, MPI.INT, peer, 7);
    w.Probe(peer, 7);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Recv(b, 0, 1, MPI.INT, peer, 7, status);
    loaded[++k] = classes.getTotalLoadedClassCount();
    Prequest ps = w.Send_init(a, 0, 1, MPI.INT, peer, 8), pr = w.Recv_init(b, 0, 1, MPI.INT, peer, 8);
    pr.Start();
    ps.Start();
    ps.Wait();
    pr.Wait(status);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Send(a, 0, 1, MPI.INT, peer, 9);
    w.Mprobe(peer, 9).Mrecv(b, 0, 1, MPI.INT, status);
    loaded[++k] = classes.getTotalLoadedClassCount();
    w.Improbe(peer, 98);
    loaded[++k] = classes.getTotalLoadedClassCount();
    for (int i = 0; i < names.length; i++) {
      Check.eq(0, loaded[i + 1] - loaded[i], "classes loaded by the first " + names[i]);
    }
    Check.eq(peer, b[0], "the data of the last Mrecv");
    ps.Free();
    pr.Free();
    collectives(w, rank, classes);
    MPI.Finalize();
    Check.done("FirstCallTest");
  }

  /** Names of the collectives that firstCollective makes, in its order. */
  static final String[] COLLECTIVES = {"Bcast", "Reduce", "Allreduce", "Gather", "Gatherv", "Scatter", "Scatterv",
                                       "Allgather", "Allgatherv", "Alltoall", "Alltoallv", "Reduce_scatter", "Scan",
                                       "Exscan", "Barrier"};

  /** The first call of each collective of 1 int per process, each measured alone (no lambda: it loads a class). */
  static void collectives(Intracomm w, int rank, ClassLoadingMXBean classes) {
    int[] a = {rank + 1, rank + 2}, b = new int[4], counts = {1, 1}, displs = {0, 1};
    long[] loaded = new long[COLLECTIVES.length];
    for (int i = 0; i < COLLECTIVES.length; i++) {
      w.Barrier();
      long before = classes.getTotalLoadedClassCount();
      switch (i) {
        case 0: w.Bcast(a, 0, 1, MPI.INT, 1); break;
        case 1: w.Reduce(a, 0, b, 0, 1, MPI.INT, MPI.SUM, 0); break;
        case 2: w.Allreduce(a, 0, b, 0, 1, MPI.INT, MPI.MAX); break;
        case 3: w.Gather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT, 1); break;
        case 4: w.Gatherv(a, 0, 1, MPI.INT, b, 0, counts, displs, MPI.INT, 0); break;
        case 5: w.Scatter(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT, 1); break;
        case 6: w.Scatterv(a, 0, counts, displs, MPI.INT, b, 0, 1, MPI.INT, 0); break;
        case 7: w.Allgather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT); break;
        case 8: w.Allgatherv(a, 0, 1, MPI.INT, b, 0, counts, displs, MPI.INT); break;
        case 9: w.Alltoall(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT); break;
        case 10: w.Alltoallv(a, 0, counts, displs, MPI.INT, b, 0, counts, displs, MPI.INT); break;
        case 11: w.Reduce_scatter(a, 0, b, 0, counts, MPI.INT, MPI.SUM); break;
        case 12: w.Scan(a, 0, b, 0, 1, MPI.INT, MPI.SUM); break;
        case 13: w.Exscan(a, 0, b, 0, 1, MPI.INT, MPI.SUM); break;
        default: w.Barrier(); break;
      }
      loaded[i] = classes.getTotalLoadedClassCount() - before;
    }
    for (int i = 0; i < COLLECTIVES.length; i++) {
      Check.eq(0L, loaded[i], "classes loaded by the first " + COLLECTIVES[i]);
    }
  }
}
