package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.IntBuffer;
import testkit.Check;

/**
 * The collectives and reductions with direct ByteBuffers, on both sides or
 * beside Java arrays, at non-zero offsets (counted in elements of the base
 * type), on a communicator of the world's processes in the opposite order.
 * Bytes outside what a call writes keep their values; data movement takes
 * buffers of any byte order, reductions the platform's.
 */
public class DirectCollectivesTest {
  static Intracomm comm;
  static int rank, size;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm("reversed");
    rank = comm.Rank();
    size = comm.Size();
    bcasts();
    gathers();
    alltoalls();
    reductions();
    MPI.Finalize();
    Check.done("DirectCollectivesTest");
  }

  /** A direct buffer of n ints in the platform's order, element i = -1 - i. */
  static ByteBuffer ints(int n) {
    ByteBuffer b = ByteBuffer.allocateDirect(4 * n).order(ByteOrder.nativeOrder());
    for (int i = 0; i < n; i++) b.putInt(4 * i, -1 - i);
    return b;
  }

  static int[] read(ByteBuffer b) {
    IntBuffer v = b.duplicate().order(b.order()).asIntBuffer();
    int[] out = new int[v.capacity()];
    v.get(out);
    return out;
  }

  /** The marks of an n-element buffer, with want[i] at from + i. */
  static int[] expect(int n, int from, int... want) {
    int[] e = new int[n];
    for (int i = 0; i < n; i++) e[i] = -1 - i;
    System.arraycopy(want, 0, e, from, want.length);
    return e;
  }

  static void bcasts() {
    int root = size - 1;
    ByteBuffer b = ints(8);
    if (rank == root) {
      for (int i = 0; i < 4; i++) b.putInt(4 * (2 + i), 50 + i);
    }
    comm.Bcast(b, 2, 4, MPI.INT, root);
    Check.eq(expect(8, 2, 50, 51, 52, 53), read(b), "Bcast of a direct buffer");

    // A vector of every other element, packed from and unpacked into the buffer's memory.
    Datatype every2 = Datatype.Vector(3, 1, 2, MPI.INT);
    ByteBuffer v = ints(9);
    if (rank == 0) {
      for (int i = 0; i < 9; i++) v.putInt(4 * i, 70 + i);
    }
    comm.Bcast(v, 1, 1, every2, 0);
    int[] want = rank == 0 ? new int[] {70, 71, 72, 73, 74, 75, 76, 77, 78} : expect(9, 0);
    if (rank != 0) {
      want[1] = 71;
      want[3] = 73;
      want[5] = 75;
    }
    Check.eq(want, read(v), "Bcast of a vector in a direct buffer: holes kept");
    every2.Free();

    // Data movement moves bytes unchanged whatever the buffer's byte order.
    ByteBuffer big = ByteBuffer.allocateDirect(8).order(ByteOrder.BIG_ENDIAN);
    if (rank == root) big.putInt(0, 0x01020304);
    comm.Bcast(big, 0, 1, MPI.INT, root);
    Check.eq(0x01020304, big.getInt(0), "Bcast of a big-endian buffer");
  }

  static void gathers() {
    int root = 0;
    // An array sends, a direct buffer receives at the root, and the reverse for scatter.
    int[] send = {0, 0, 10 * rank, 10 * rank + 1};
    ByteBuffer all = ints(3 + 2 * size);
    comm.Gather(send, 2, 2, MPI.INT, all, 3, 2, MPI.INT, root);
    if (rank == root) {
      int[] want = new int[2 * size];
      for (int k = 0; k < size; k++) {
        want[2 * k] = 10 * k;
        want[2 * k + 1] = 10 * k + 1;
      }
      Check.eq(expect(3 + 2 * size, 3, want), read(all), "Gather into a direct buffer at the root");
    }
    ByteBuffer parts = ints(1 + 3 * size);
    if (rank == root) {
      for (int i = 0; i < 3 * size; i++) parts.putInt(4 * (1 + i), 200 + i);
    }
    int[] got = new int[4];
    comm.Scatter(parts, 1, 3, MPI.INT, got, 1, 3, MPI.INT, root);
    Check.eq(new int[] {0, 200 + 3 * rank, 201 + 3 * rank, 202 + 3 * rank}, got, "Scatter from a direct buffer");

    ByteBuffer gathered = ints(2 + size);
    ByteBuffer one = ints(1);
    one.putInt(0, 300 + rank);
    comm.Allgather(one, 0, 1, MPI.INT, gathered, 2, 1, MPI.INT);
    int[] want = new int[size];
    for (int k = 0; k < size; k++) want[k] = 300 + k;
    Check.eq(expect(2 + size, 2, want), read(gathered), "Allgather of direct buffers");
  }

  static void alltoalls() {
    ByteBuffer send = ints(1 + 2 * size), recv = ints(3 + 2 * size);
    for (int k = 0; k < size; k++) {
      send.putInt(4 * (1 + 2 * k), 1000 * rank + k);
      send.putInt(4 * (2 + 2 * k), -1000 * rank - k);
    }
    comm.Alltoall(send, 1, 2, MPI.INT, recv, 3, 2, MPI.INT);
    int[] want = new int[2 * size];
    for (int k = 0; k < size; k++) {
      want[2 * k] = 1000 * k + rank;
      want[2 * k + 1] = -1000 * k - rank;
    }
    Check.eq(expect(3 + 2 * size, 3, want), read(recv), "Alltoall of direct buffers");

    // Alltoallv with counts that differ between the sides: rank r sends r + 1
    // ints to each process; from rank k it receives k + 1.
    int[] sc = new int[size], sd = new int[size], rc = new int[size], rd = new int[size];
    int sAt = 0, rAt = 0;
    for (int k = 0; k < size; k++) {
      sc[k] = rank + 1;
      sd[k] = sAt;
      sAt += sc[k] + 1;
      rc[k] = k + 1;
      rd[k] = rAt;
      rAt += rc[k];
    }
    ByteBuffer vs = ints(sAt + 2);
    for (int k = 0; k < size; k++) {
      for (int j = 0; j < sc[k]; j++) vs.putInt(4 * (2 + sd[k] + j), 100 * rank + 10 * k + j);
    }
    int[] vr = new int[rAt + 1];
    comm.Alltoallv(vs, 2, sc, sd, MPI.INT, vr, 1, rc, rd, MPI.INT);
    int[] wantv = new int[rAt + 1];
    for (int k = 0; k < size; k++) {
      for (int j = 0; j < rc[k]; j++) wantv[1 + rd[k] + j] = 100 * k + 10 * rank + j;
    }
    Check.eq(wantv, vr, "Alltoallv from a direct buffer into an array");
  }

  static void reductions() {
    ByteBuffer send = ints(4), recv = ints(5);
    send.putInt(4, rank + 1);
    send.putInt(8, 2 * rank);
    comm.Allreduce(send, 1, recv, 2, 2, MPI.INT, MPI.SUM);
    int s1 = size * (size + 1) / 2, s2 = size * (size - 1);
    Check.eq(expect(5, 2, s1, s2), read(recv), "Allreduce of direct buffers");

    int[] arr = new int[3];
    comm.Allreduce(send, 1, arr, 1, 2, MPI.INT, MPI.MAX);
    Check.eq(new int[] {0, size, 2 * (size - 1)}, arr, "Allreduce from a direct buffer into an array");

    ByteBuffer at = ints(3);
    comm.Reduce(new int[] {rank, 7}, 0, at, 1, 2, MPI.INT, MPI.MIN, size - 1);
    if (rank == size - 1) {
      Check.eq(expect(3, 1, 0, 7), read(at), "Reduce into a direct buffer");
    }
    ByteBuffer prefix = ints(2);
    comm.Scan(send, 1, prefix, 0, 1, MPI.INT, MPI.SUM);
    Check.eq((rank + 1) * (rank + 2) / 2, prefix.getInt(0), "Scan into a direct buffer");

    ByteBuffer doubles = ByteBuffer.allocateDirect(8 * 3).order(ByteOrder.nativeOrder());
    doubles.putDouble(8, rank + 0.5);
    double[] total = new double[1];
    comm.Allreduce(doubles, 1, total, 0, 1, MPI.DOUBLE, MPI.SUM);
    Check.eq(size * size / 2.0, total[0], "Allreduce of doubles from a direct buffer");

    int[] counts = new int[size];
    for (int k = 0; k < size; k++) counts[k] = k % 2 + 1;
    int n = 0;
    for (int c : counts) n += c;
    ByteBuffer rs = ints(n);
    for (int i = 0; i < n; i++) rs.putInt(4 * i, i);
    ByteBuffer mine = ints(3);
    comm.Reduce_scatter(rs, 0, mine, 1, counts, MPI.INT, MPI.SUM);
    int first = 0;
    for (int k = 0; k < rank; k++) first += counts[k];
    Check.eq(size * first, mine.getInt(4), "Reduce_scatter into a direct buffer");
    Check.eq(-1, mine.getInt(0), "Reduce_scatter: before the offset");
  }
}
