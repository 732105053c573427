package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import testkit.Check;

/**
 * The Java side of a mixed job: ranks 0 and 1 of a world whose ranks 2 and 3
 * run the plain C program xmpi_cpeer (peer/xmpipeer.c). Both sides make the
 * same calls in the same order, so what the binding hands MPI must be what
 * a C caller passes: the non-blocking collectives (a v-form rooted at a C
 * rank and one rooted here, a broadcast received into a vector datatype, an
 * all-gather in place), Exscan and Reduce_scatter_block, a neighbourhood
 * all-to-all on a distributed graph, persistent requests to and from C,
 * matched probes of C's messages, and collectives on the intercommunicator
 * between the Java and the C ranks. Each side checks what it receives.
 */
public class XmpiPeerTest {
  static int rank;
  static final int SIZE = 4;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    rank = w.Rank();
    Check.eq(SIZE, w.Size(), "a world of two Java and two C ranks");
    int before = P2PTestHelp.recordsAlive();

    // 1. Iallreduce SUM, completed after a collection.
    int[] sum = new int[3];
    Request r = w.Iallreduce(new int[] {0, rank + 1, 10 * rank}, 1, sum, 1, 2, MPI.INT, MPI.SUM);
    P2PTestHelp.collect();
    r.Wait();
    Check.eq(new int[] {0, 10, 60}, sum, "Iallreduce with C");

    // 2. Iexscan and Exscan SUM of rank + 1; rank 0's receive untouched.
    long[] ex = {-9};
    w.Iexscan(new long[] {rank + 1}, 0, ex, 0, 1, MPI.LONG, MPI.SUM).Wait();
    Check.eq(rank == 0 ? -9 : rank * (rank + 1) / 2, ex[0], "Iexscan with C");
    double[] dex = {-9};
    w.Exscan(new double[] {rank + 0.5}, 0, dex, 0, 1, MPI.DOUBLE, MPI.SUM);
    Check.eq(rank == 0 ? -9.0 : rank * rank / 2.0, dex[0], "Exscan with C");

    // 3. Ireduce_scatter_block SUM: block j of rank q holds 100 q + 2 j + i.
    int[] blocks = new int[2 * SIZE];
    for (int j = 0; j < SIZE; j++) {
      for (int i = 0; i < 2; i++) blocks[2 * j + i] = 100 * rank + 2 * j + i;
    }
    int[] mine = new int[2];
    w.Ireduce_scatter_block(blocks, 0, mine, 0, 2, MPI.INT, MPI.SUM).Wait();
    Check.eq(new int[] {600 + 4 * 2 * rank, 600 + 4 * (2 * rank + 1)}, mine, "Ireduce_scatter_block with C");

    // 4. Igatherv to C rank 2: rank q sends q + 1 ints 10 q + j.
    int[] send = new int[SIZE + 1];
    for (int j = 0; j <= rank; j++) send[1 + j] = 10 * rank + j;
    w.Igatherv(send, 1, rank + 1, MPI.INT, null, 0, null, null, MPI.INT, 2).Wait();

    // 5. Iscatterv from rank 0: rank q gets q + 1 ints 50 + 10 q + j, from gaps of one.
    int[] counts = new int[SIZE], displs = new int[SIZE];
    int[] parts = new int[20];
    for (int q = 0, at = 0; q < SIZE; q++) {
      counts[q] = q + 1;
      displs[q] = at;
      for (int j = 0; j <= q; j++) parts[at + j] = 50 + 10 * q + j;
      at += q + 2;
    }
    int[] got = new int[SIZE + 1];
    w.Iscatterv(rank == 0 ? parts : null, 0, counts, displs, MPI.INT, got, 1, rank + 1, MPI.INT, 0).Wait();
    for (int j = 0; j <= rank; j++) Check.eq(50 + 10 * rank + j, got[1 + j], "Iscatterv from Java rank 0");

    // 6. Ibcast from C rank 3 of 3 ints, received as one vector: elements 1, 3, 5.
    Datatype spaced = Datatype.Vector(3, 1, 2, MPI.INT);
    int[] holes = new int[7];
    Arrays.fill(holes, -1);
    r = w.Ibcast(holes, 1, 1, spaced, 3);
    holes[2] = 22;
    P2PTestHelp.collect();
    r.Wait();
    Check.eq(new int[] {-1, 700, 22, 701, -1, 702, -1}, holes, "Ibcast from C into a vector: holes kept");
    spaced.Free();

    // 7. Iallgather in place: rank q's block (2 ints) 3 q, 3 q + 1.
    ByteBuffer all = ByteBuffer.allocateDirect(4 * 2 * SIZE).order(ByteOrder.nativeOrder());
    all.putInt(8 * rank, 3 * rank).putInt(8 * rank + 4, 3 * rank + 1);
    w.Iallgather(MPI.IN_PLACE, 0, 0, MPI.INT, all, 0, 2, MPI.INT).Wait();
    for (int q = 0; q < SIZE; q++) {
      Check.eq(3 * q, all.getInt(8 * q), "Iallgather in place with C: block " + q);
      Check.eq(3 * q + 1, all.getInt(8 * q + 4), "Iallgather in place with C: block " + q);
    }

    // 8. Ialltoallv: rank q sends (q + p) % 3 + 1 ints 100 q + 10 p + i to rank p, packed.
    int[] sc = new int[SIZE], sd = new int[SIZE], rc = new int[SIZE], rd = new int[SIZE];
    int[] out = new int[12], in = new int[12];
    for (int p = 0, at = 0, bt = 0; p < SIZE; p++) {
      sc[p] = (rank + p) % 3 + 1;
      sd[p] = at;
      for (int i = 0; i < sc[p]; i++) out[at + i] = 100 * rank + 10 * p + i;
      at += sc[p];
      rc[p] = (p + rank) % 3 + 1;
      rd[p] = bt;
      bt += rc[p];
    }
    w.Ialltoallv(out, 0, sc, sd, MPI.INT, in, 0, rc, rd, MPI.INT).Wait();
    for (int p = 0; p < SIZE; p++) {
      for (int i = 0; i < rc[p]; i++) Check.eq(100 * p + 10 * rank + i, in[rd[p] + i], "Ialltoallv from " + p);
    }

    // 9. Neighbour all-to-all on a distributed graph: edges r -> r + 1, r + 2.
    Distgraphcomm g = w.Create_dist_graph_adjacent(new int[] {(rank + 3) % 4, (rank + 2) % 4}, null,
                                                   new int[] {(rank + 1) % 4, (rank + 2) % 4}, null, false);
    int[] nb = new int[2];
    g.Ineighbor_alltoall(new int[] {1000 * rank, 1000 * rank + 1}, 0, 1, MPI.INT, nb, 0, 1, MPI.INT).Wait();
    // From r - 1 its block 0 (this rank is its r + 1), from r - 2 its block 1.
    Check.eq(new int[] {1000 * ((rank + 3) % 4), 1000 * ((rank + 2) % 4) + 1}, nb, "Ineighbor_alltoall with C");
    g.Free();

    // 10. Persistent requests with the C rank of the same parity: five sends, five receives.
    int peer = rank + 2;
    int[] ps = new int[2];
    int[] pr = new int[3];
    Prequest s = w.Send_init(ps, 0, 2, MPI.INT, peer, 11);
    Prequest q = w.Recv_init(pr, 1, 2, MPI.INT, peer, 12);
    for (int k = 0; k < 5; k++) {
      ps[0] = k;
      ps[1] = 7 * rank + k;
      Prequest.Startall(new Prequest[] {s, q});
      Request.Waitall(new Request[] {s, q});
      Check.eq(new int[] {0, 40 + k, peer}, pr, "persistent receive " + k + " from C");
    }
    s.Free();
    q.Free();

    // 11. Matched probes: each C rank sends rank 0 three messages of 2 c + k + 1 ints.
    if (rank == 0) {
      int[] seen = new int[SIZE];
      for (int k = 0; k < 6; k++) {
        Message m = w.Mprobe(MPI.ANY_SOURCE, 13);
        int from = m.Get_status().source;
        int n = m.Get_status().Get_count(MPI.INT);
        Check.eq(2 * from + seen[from] + 1, n, "Mprobe of a C message: its length");
        int[] msg = new int[n];
        m.Mrecv(msg, 0, n, MPI.INT);
        for (int i = 0; i < n; i++) Check.eq(100 * from + 10 * seen[from] + i, msg[i], "Mrecv of a C message");
        seen[from]++;
      }
      Check.eq(new int[] {0, 0, 3, 3}, seen, "three messages of each C rank");
    }

    // 12. The intercommunicator of the Java ranks and the C ranks.
    Intracomm java = w.Split(0, rank);
    Intercomm inter = java.Intercomm_create(0, w, 2, 14);
    int[] theirs = new int[4];
    inter.Allgather(new int[] {rank}, 0, 1, MPI.INT, theirs, 0, 2, MPI.INT);
    Check.eq(new int[] {20, 21, 30, 31}, theirs, "Allgather over the intercommunicator");
    int[] b = new int[2];
    inter.Bcast(b, 0, 2, MPI.INT, 0);  // from C's local rank 0 (world rank 2)
    Check.eq(new int[] {88, 89}, b, "Bcast from the C group");
    int[] red = new int[1];
    inter.Reduce(null, 0, rank == 0 ? red : null, 0, 1, MPI.INT, MPI.SUM, rank == 0 ? MPI.ROOT : MPI.PROC_NULL);
    if (rank == 0) Check.eq(5, red[0], "Reduce of the C group to Java rank 0");
    inter.Free();
    java.Free();

    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("XmpiPeerTest");
  }
}
