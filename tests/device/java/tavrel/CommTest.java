package tavrel;

import testkit.Check;

/**
 * The communicator natives on 4 ranks, and start-up with arguments: WORLD's
 * handle before and after initNative, size and id, dup, create (reordered,
 * partial, empty), free, and a transfer over each new communicator.
 * Arguments: the program arguments that initNative must hand back.
 */
public final class CommTest {
  /** A subclass: dup and create make objects of the receiver's class. */
  static final class MyComm extends Comm {}

  public static void main(String[] args) {
    Check.eq(Probe.commWorld(), Comm.WORLD.handle, "WORLD holds MPI_COMM_WORLD before initNative");
    String[] left = Comm.initNative(args.clone());
    Check.eq(args, left, "initNative hands the arguments back as MPI_Init left them");
    Check.eq(Probe.commWorld(), Comm.WORLD.handle, "WORLD holds MPI_COMM_WORLD after initNative");
    int rank = Comm.WORLD.id();
    Check.rank(rank);
    Check.eq(Probe.worldRank(), rank, "id of WORLD");
    Check.eq(4, Comm.WORLD.size(), "size of WORLD");

    Comm dup = Comm.WORLD.dup();
    Check.isTrue(dup.getClass() == Comm.class, "dup of WORLD is a Comm");
    Check.isTrue(dup.handle != Comm.WORLD.handle, "dup has its own handle");
    Check.eq(4, dup.size(), "size of the dup");
    Check.eq(rank, dup.id(), "rank in the dup");
    ring(dup, "dup");

    MyComm mine = new MyComm();
    mine.handle = Comm.WORLD.handle;
    Comm mineDup = mine.dup();
    Check.isTrue(mineDup.getClass() == MyComm.class, "dup keeps the receiver's class");
    mineDup.free();

    Comm reversed = Comm.WORLD.create(new int[] {3, 2, 1, 0});
    Check.isTrue(reversed != null, "create over all ranks gives a Comm everywhere");
    Check.eq(3 - rank, reversed.id(), "id is the position in the ranks array");
    Check.eq(4, reversed.size(), "size of the reordered communicator");
    ring(reversed, "reordered");

    Comm pair = mine.create(new int[] {3, 1});
    if (rank == 1 || rank == 3) {
      Check.isTrue(pair != null && pair.getClass() == MyComm.class, "a listed rank gets a Comm of the receiver's class");
      Check.eq(rank == 3 ? 0 : 1, pair.id(), "id in the pair");
      Check.eq(2, pair.size(), "size of the pair");
      ring(pair, "pair");
    } else {
      Check.isTrue(pair == null, "a rank not listed gets null");
    }
    Check.isTrue(Comm.WORLD.create(new int[0]) == null, "create with no ranks gives null");

    for (Comm c : new Comm[] {dup, reversed, pair}) {
      if (c == null) continue;
      c.free();
      Check.eq(Probe.commNull(), c.handle, "free leaves MPI_COMM_NULL");
    }
    Check.eq(Probe.commWorld(), Comm.WORLD.handle, "WORLD untouched");
    Dev.end("CommTest");
  }

  /** Each rank of c sends its id to the next and checks what the previous sent. */
  static void ring(Comm c, String what) {
    int id = c.id(), n = c.size();
    ObjectWriteBuffer out = new ObjectWriteBuffer(32);
    ObjectReadBuffer in = new ObjectReadBuffer(32);
    out.writeObjectHeader(id);
    out.setObjectBytes(new byte[] {(byte) id});
    Request r = c.irecv(in, (id + n - 1) % n, 5);
    Request s = c.isend(out, (id + 1) % n, 5);
    Status st = r.iwait();
    s.iwait();
    int prev = (id + n - 1) % n;
    Check.eq(prev, st.source, what + ": source is the rank in the communicator");
    Check.eq(new byte[] {(byte) prev}, in.receivedBytes(), what + ": bytes from the previous rank");
    in.readObjectHeader(prev);
    out.free();
    in.free();
  }
}
