package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * The Java side of a mixed job: ranks 0 and 1 of a world whose rank 2 runs
 * the plain C program p2p_boolpeer (peer/boolpeer.c), which sends booleans
 * as bytes such as 2, 7 and 255 for true. Every path that stores into a
 * boolean[] stores true and false only (compared as the bytes of the array,
 * so that a stored 2, which is not == true, shows): Recv, Irecv with Wait and
 * Waitall, Sendrecv, Sendrecv_replace, a derived datatype blocking and not,
 * Bcast of a basic and of a derived datatype, Gather, Scatter, Allgather,
 * Alltoall and the reductions.
 */
public class BooleanPeerTest {
  static final int C = 2;
  /** What the peer's bytes {2, 0, 255, 7, 0} are as booleans. */
  static final boolean[] ODD = {true, false, true, true, false};

  static Intracomm w;
  static int rank;

  /** b must hold exactly want (byte for byte: Arrays.equals compares the elements' bytes). */
  static void same(boolean[] want, boolean[] b, String what) {
    Check.isTrue(Arrays.equals(want, b), what + ": expected " + Arrays.toString(want) + ", got bytes "
                 + bytes(b));
    boolean t = true;
    for (int i = 0; i < b.length; i++) {
      Check.isTrue(b[i] == t || b[i] == !t, what + ": element " + i + " is true or false");
    }
  }

  /** The bytes of a boolean[] as Java sees them (a stored 2 is != true). */
  static String bytes(boolean[] b) {
    boolean t = true;
    StringBuilder s = new StringBuilder("[");
    for (int i = 0; i < b.length; i++) {
      s.append(i > 0 ? ", " : "").append(b[i] == t ? "1" : b[i] ? "not 1 but true" : "0");
    }
    return s.append("]").toString();
  }

  static boolean[] with(int n, int at, boolean... items) {
    boolean[] b = new boolean[n];
    System.arraycopy(items, 0, b, at, items.length);
    return b;
  }

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    w = MPI.COMM_WORLD;
    rank = w.Rank();
    for (int java = 0; java < 2; java++) {
      if (java == rank) {
        pointToPoint();
      }
    }
    collectives();
    MPI.Finalize();
    Check.done("BooleanPeerTest");
  }

  static void pointToPoint() {
    boolean[] b = new boolean[7];
    w.Recv(b, 1, 5, MPI.BOOLEAN, C, 1);
    same(with(7, 1, ODD), b, "Recv from C");

    boolean[] nb = new boolean[5];
    w.Irecv(nb, 0, 5, MPI.BOOLEAN, C, 2).Wait();
    same(ODD, nb, "Irecv and Wait from C");

    boolean[] x = new boolean[5], y = new boolean[4];
    Request.Waitall(new Request[] {w.Irecv(x, 0, 5, MPI.BOOLEAN, C, 3), w.Irecv(y, 1, 3, MPI.BOOLEAN, C, 4)});
    same(ODD, x, "Irecv and Waitall from C");
    same(with(4, 1, true, true, false), y, "the other Irecv of the Waitall");

    boolean[] s = {true, false, true, false, true};
    boolean[] r = new boolean[5];
    w.Sendrecv(s, 0, 5, MPI.BOOLEAN, C, 5, r, 0, 5, MPI.BOOLEAN, C, 5);
    same(ODD, r, "Sendrecv with C");

    boolean[] rep = {true, true, false, false, false};
    w.Sendrecv_replace(rep, 0, 5, MPI.BOOLEAN, C, 6, C, 6);
    same(ODD, rep, "Sendrecv_replace with C");

    Datatype every2 = Datatype.Vector(3, 1, 2, MPI.BOOLEAN);
    boolean[] v = new boolean[6];
    Arrays.fill(v, true);
    w.Recv(v, 0, 1, every2, C, 7);
    same(new boolean[] {true, true, false, true, true, true}, v, "Recv of a vector from C");
    boolean[] nv = new boolean[6];
    w.Irecv(nv, 0, 1, every2, C, 8).Wait();
    same(new boolean[] {true, false, true, false, false, false}, nv, "Irecv of a vector from C");
    every2.Free();
  }

  static void collectives() {
    boolean[] four = new boolean[5];
    w.Bcast(four, 1, 4, MPI.BOOLEAN, C);
    same(with(5, 1, true, true, false, true), four, "Bcast from C");

    Datatype every2 = Datatype.Vector(2, 1, 2, MPI.BOOLEAN);
    boolean[] two = {true, true, true, true};
    w.Bcast(two, 0, 1, every2, C);
    same(new boolean[] {false, true, true, true}, two, "Bcast of a vector from C");
    every2.Free();

    boolean[] mine = rank == 0 ? new boolean[] {true, false, true} : new boolean[] {false, true, false};
    boolean[] gathered = new boolean[9];
    w.Gather(mine, 0, 3, MPI.BOOLEAN, rank == 0 ? gathered : null, 0, 3, MPI.BOOLEAN, 0);
    if (rank == 0) {
      same(new boolean[] {true, false, true, false, true, false, true, false, true}, gathered, "Gather with C");
    }

    boolean[] part = new boolean[2];
    w.Scatter(null, 0, 2, MPI.BOOLEAN, part, 0, 2, MPI.BOOLEAN, C);
    same(rank == 0 ? new boolean[] {true, true} : new boolean[] {false, true}, part, "Scatter from C");

    boolean[] all = new boolean[3];
    w.Allgather(new boolean[] {rank == 0}, 0, 1, MPI.BOOLEAN, all, 0, 1, MPI.BOOLEAN);
    same(new boolean[] {true, false, true}, all, "Allgather with C");

    boolean[] back = new boolean[3];
    w.Alltoall(new boolean[] {false, false, true}, 0, 1, MPI.BOOLEAN, back, 0, 1, MPI.BOOLEAN);
    same(new boolean[] {false, false, true}, back, "Alltoall with C");

    boolean[] lor = new boolean[2];
    w.Allreduce(new boolean[] {false, false}, 0, lor, 0, 2, MPI.BOOLEAN, MPI.LOR);
    same(new boolean[] {true, false}, lor, "Allreduce LOR with C");
    boolean[] lxor = new boolean[2];
    w.Allreduce(new boolean[] {true, false}, 0, lxor, 0, 2, MPI.BOOLEAN, MPI.LXOR);
    same(new boolean[] {true, true}, lxor, "Allreduce LXOR with C");
    boolean[] land = new boolean[2];
    w.Reduce(new boolean[] {true, true}, 0, rank == 0 ? land : null, 0, 2, MPI.BOOLEAN, MPI.LAND, 0);
    if (rank == 0) {
      same(new boolean[] {true, true}, land, "Reduce LAND with C");
    }
  }
}
