package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import testkit.Check;

/**
 * THREAD_MULTIPLE, collectives: THREADS threads per rank at once, each on
 * its own duplicate of the world, every result checked against values
 * computed by hand. Every thread uses arrays of the same lengths, offsets
 * and types, so that the plan of one thread's loans would pass the check of
 * another's: each must serve its own call. Three ranks or more.
 */
public class MultipleCollectivesTest {
  static final int THREADS = 4, ROUNDS = 20, N = 48;

  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();
    ThreadsTestHelp.start(args, "multiple");
    Intracomm world = MPI.COMM_WORLD;
    Intracomm[] dups = new Intracomm[THREADS];
    for (int t = 0; t < THREADS; t++) {
      dups[t] = world.Dup();
    }
    ThreadsTestHelp.together("coll", THREADS, 120, t -> {
      for (int round = 0; round < ROUNDS; round++) {
        rounds(dups[t], t, round);
      }
    });
    for (Intracomm d : dups) {
      d.Free();
    }
    Check.eq(0L, ThreadsTestHelp.unmarkedCalls(), "no MPI call on the JVM's own threads");
    world.Barrier();
    MPI.Finalize();
    Check.done("MultipleCollectivesTest");
  }

  static void rounds(Intracomm comm, int t, int r) {
    int me = comm.Rank(), n = comm.Size(), root = (t + r) % n;
    String at = Thread.currentThread().getName() + " round " + r;

    // Allreduce SUM of N ints from offset 2: element i of rank p is (p+1)(t+1) + i + r.
    int[] in = new int[N + 2], out = new int[N + 2];
    for (int i = 0; i < N; i++) in[2 + i] = (me + 1) * (t + 1) + i + r;
    comm.Allreduce(in, 2, out, 2, N, MPI.INT, MPI.SUM);
    for (int i = 0; i < N; i++) {
      Check.eq((t + 1) * n * (n + 1) / 2 + n * (i + r), out[2 + i], at + ": Allreduce element " + i);
    }
    Check.eq(0, out[0] + out[1], at + ": Allreduce wrote nothing before the offset");

    // The same on direct buffers.
    ByteBuffer din = ByteBuffer.allocateDirect(N * 4).order(ByteOrder.nativeOrder());
    ByteBuffer dout = ByteBuffer.allocateDirect(N * 4).order(ByteOrder.nativeOrder());
    for (int i = 0; i < N; i++) din.putInt(i * 4, me * 3 + t + i);
    comm.Allreduce(din, 0, dout, 0, N, MPI.INT, MPI.MAX);
    IntBuffer dv = dout.asIntBuffer();
    for (int i = 0; i < N; i++) {
      Check.eq((n - 1) * 3 + t + i, dv.get(i), at + ": Allreduce MAX of direct buffers, element " + i);
    }

    // Bcast of N doubles from the round's root, at offset 1.
    double[] b = new double[N + 1];
    if (me == root) {
      for (int i = 0; i < N; i++) b[1 + i] = t * 1000 + r + i * 0.5;
    }
    comm.Bcast(b, 1, N, MPI.DOUBLE, root);
    for (int i = 0; i < N; i++) {
      Check.eq(t * 1000 + r + i * 0.5, b[1 + i], at + ": Bcast element " + i);
    }

    // Bcast of a vector of ints: every other element of 8.
    Datatype every2 = Datatype.Vector(8, 1, 2, MPI.INT);
    int[] v = new int[16];
    java.util.Arrays.fill(v, -1);
    if (me == root) {
      for (int i = 0; i < 16; i += 2) v[i] = t * 100 + r + i;
    }
    comm.Bcast(v, 0, 1, every2, root);
    for (int i = 0; i < 16; i++) {
      Check.eq(i % 2 == 0 ? t * 100 + r + i : -1, v[i], at + ": vector Bcast element " + i);
    }
    every2.Free();

    // Gatherv at root: rank p gives p + 1 ints, placed from displacement 2p(p+1)/2... in order.
    int[] counts = new int[n], displs = new int[n];
    int total = 0;
    for (int p = 0; p < n; p++) {
      counts[p] = p + 1;
      displs[p] = total;
      total += p + 1;
    }
    int[] mine = new int[me + 1];
    for (int i = 0; i <= me; i++) mine[i] = me * 10 + i + t;
    int[] gathered = new int[total];
    comm.Gatherv(mine, 0, me + 1, MPI.INT, gathered, 0, counts, displs, MPI.INT, root);
    if (me == root) {
      for (int p = 0; p < n; p++) {
        for (int i = 0; i <= p; i++) {
          Check.eq(p * 10 + i + t, gathered[displs[p] + i], at + ": Gatherv from " + p + " item " + i);
        }
      }
    }

    // Alltoall: rank p sends q the pair (p, q + t).
    int[] send = new int[2 * n], recv = new int[2 * n];
    for (int q = 0; q < n; q++) {
      send[2 * q] = me;
      send[2 * q + 1] = q + t + r;
    }
    comm.Alltoall(send, 0, 2, MPI.INT, recv, 0, 2, MPI.INT);
    for (int p = 0; p < n; p++) {
      Check.eq(p, recv[2 * p], at + ": Alltoall from " + p);
      Check.eq(me + t + r, recv[2 * p + 1], at + ": Alltoall payload from " + p);
    }

    // Scan SUM of longs, Reduce MAX at the root, Allgather of one int each.
    long[] scan = new long[3];
    comm.Scan(new long[] {me + 1, t, r}, 0, scan, 0, 3, MPI.LONG, MPI.SUM);
    Check.eq(new long[] {(long) (me + 1) * (me + 2) / 2, (long) t * (me + 1), (long) r * (me + 1)}, scan,
             at + ": Scan");
    int[] max = new int[1];
    comm.Reduce(new int[] {me * 7 - t}, 0, max, 0, 1, MPI.INT, MPI.MAX, root);
    if (me == root) {
      Check.eq((n - 1) * 7 - t, max[0], at + ": Reduce MAX");
    }
    int[] all = new int[n];
    comm.Allgather(new int[] {me * me + t}, 0, 1, MPI.INT, all, 0, 1, MPI.INT);
    for (int p = 0; p < n; p++) {
      Check.eq(p * p + t, all[p], at + ": Allgather from " + p);
    }
    comm.Barrier();
  }
}
