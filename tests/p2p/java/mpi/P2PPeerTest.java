package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Check;

/**
 * The Java side of a mixed job: ranks 0 and 1 of a world whose ranks 2 and 3
 * run the plain C program p2p_cpeer (see peer/p2ppeer.c). Java rank r and C
 * rank r + 2 exchange messages both ways, from Java arrays at non-zero
 * offsets and from direct buffers, with a basic and a vector datatype: what
 * arrives must be what the other side sent, byte for byte.
 */
public class P2PPeerTest {
  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int r = w.Rank();
    int peer = r + 2;

    // 1. Java array -> C: 5 doubles from offset 2.
    double[] d = new double[9];
    for (int i = 0; i < 5; i++) d[2 + i] = 100 * r + i + 0.5;
    w.Send(d, 2, 5, MPI.DOUBLE, peer, 1);

    // 2. C -> Java array: 6 ints into offset 3 of 10, by Irecv.
    int[] got = new int[10];
    Request q = w.Irecv(got, 3, 7, MPI.INT, peer, 2);
    Status s = q.Wait();
    Check.eq(6, s.Get_count(MPI.INT), "from C: count");
    for (int i = 0; i < 6; i++) Check.eq(1000 * peer + i, got[3 + i], "from C into an array: element " + i);
    Check.eq(0, got[9], "from C into an array: after the items");

    // 3. C -> Java direct buffer: 4 longs into element 1.
    ByteBuffer longs = ByteBuffer.allocateDirect(8 * 6).order(ByteOrder.nativeOrder());
    s = w.Recv(longs, 1, 4, MPI.LONG, peer, 3);
    for (int i = 0; i < 4; i++) Check.eq(((long) peer << 40) + i, longs.getLong(8 * (1 + i)), "from C into a direct buffer");

    // 4. Java direct buffer -> C, by Isend: 3 ints from element 2.
    ByteBuffer ints = ByteBuffer.allocateDirect(4 * 6).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 3; i++) ints.putInt(4 * (2 + i), -7 * r - i);
    w.Isend(ints, 2, 3, MPI.INT, peer, 4).Wait();

    // 5. Vectors both ways: Java sends elements 1, 4, 7 of an int array; C
    // answers with a contiguous block that Java receives as every other element.
    int[] strided = new int[9];
    for (int i = 0; i < 9; i++) strided[i] = 10 * r + i;
    Datatype every3 = Datatype.Vector(3, 1, 3, MPI.INT);
    w.Ssend(strided, 1, 1, every3, peer, 5);
    int[] spread = new int[8];
    java.util.Arrays.fill(spread, -1);
    Datatype every2 = Datatype.Vector(4, 1, 2, MPI.INT);
    w.Recv(spread, 0, 1, every2, peer, 6);
    Check.eq(new int[] {500 + peer, -1, 501 + peer, -1, 502 + peer, -1, 503 + peer, -1}, spread,
             "a C block received as a vector");

    // 6. Sendrecv with the C peer, ANY_SOURCE.
    int[] mine = {0, 42 + r};
    int[] theirs = new int[2];
    s = w.Sendrecv(mine, 1, 1, MPI.INT, peer, 7, theirs, 1, 1, MPI.INT, MPI.ANY_SOURCE, 7);
    Check.eq(peer, s.source, "Sendrecv with C: source");
    Check.eq(84 + peer, theirs[1], "Sendrecv with C: data");
    every2.Free();
    every3.Free();
    MPI.Finalize();
    Check.done("P2PPeerTest");
  }
}
