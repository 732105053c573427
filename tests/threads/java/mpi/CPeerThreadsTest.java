package mpi;

import testkit.Check;

/**
 * The Java half of a mixed job with the C peer (tests/threads/peer), every
 * process at MPI_THREAD_MULTIPLE: Java rank j pairs with C rank j + J (J =
 * args[0], the number of Java ranks). THREADS threads per process; thread t
 * talks to thread t of its partner on communicator t, a duplicate of the
 * world, and on tags of its own on the world, in the C peer's order of
 * messages. Java's ints reach C, which checks them and replies 3 v + t; C's
 * doubles reach Java, which checks them and replies -v, which C checks; some
 * exchanges are non-blocking; every few rounds the threads t of all ranks
 * reduce on communicator t and each checks the sum.
 */
public class CPeerThreadsTest {
  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();
    ThreadsTestHelp.start(args, "multiple");
    int javaRanks = Integer.parseInt(args[0]), threads = Integer.parseInt(args[1]);
    int rounds = Integer.parseInt(args[2]);
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), size = world.Size(), partner = rank + javaRanks;
    Check.eq(2 * javaRanks, size, "Java and C ranks");
    Intracomm[] comms = new Intracomm[threads];
    for (int t = 0; t < threads; t++) {
      comms[t] = world.Dup();
    }
    ThreadsTestHelp.together("cpeer", threads, 120, t -> {
      Intracomm comm = comms[t];
      for (int r = 0; r < rounds; r++) {
        String at = "thread " + t + " round " + r;
        int n = 5 + (t + r) % 11;
        if (r % 2 == 0) {
          int[] out = new int[n], in = new int[16];
          for (int i = 0; i < n; i++) out[i] = rank * 100000 + t * 1000 + r * 10 + i;
          Status s;
          if (r % 4 == 2) {
            Request[] reqs = {comm.Irecv(in, 0, 16, MPI.INT, partner, r), comm.Isend(out, 0, n, MPI.INT, partner, r)};
            s = Request.Waitall(reqs)[0];
          } else {
            comm.Send(out, 0, n, MPI.INT, partner, r);
            s = comm.Recv(in, 0, 16, MPI.INT, partner, r);
          }
          Check.eq(n, s.Get_count(MPI.INT), at + ": count of C's reply");
          for (int i = 0; i < n; i++) {
            Check.eq(3 * out[i] + t, in[i], at + ": C's reply " + i);
          }
        } else {
          int tag = 1000 + 100 * t + r;
          double[] in = new double[n];
          Status s = world.Recv(in, 0, n, MPI.DOUBLE, partner, tag);
          Check.eq(partner, s.source, at + ": C's doubles, source");
          double[] out = new double[n];
          for (int i = 0; i < n; i++) {
            Check.eq(partner * 1000 + t * 100 + r + i * 0.25, in[i], at + ": C's double " + i);
            out[i] = -in[i];
          }
          world.Send(out, 0, n, MPI.DOUBLE, partner, tag);
        }
        if (r % 5 == 0) {
          int[] mine = new int[3], sum = new int[3];
          for (int i = 0; i < 3; i++) mine[i] = rank * 100 + t * 10 + i + r;
          comm.Allreduce(mine, 0, sum, 0, 3, MPI.INT, MPI.SUM);
          int ranks = size * (size - 1) / 2;
          for (int i = 0; i < 3; i++) {
            Check.eq(100 * ranks + size * (t * 10 + i + r), sum[i], at + ": Allreduce with the C threads, " + i);
          }
        }
      }
    });
    for (Intracomm c : comms) {
      c.Free();
    }
    world.Barrier();
    MPI.Finalize();
    Check.done("CPeerThreadsTest");
  }
}
