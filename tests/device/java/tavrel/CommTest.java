package tavrel;

import testkit.Check;

/**
 * The communicator natives on 4 ranks, and start-up with arguments: WORLD's
 * handle before and after initNative, size and id, dup, create (reordered,
 * partial, empty), free, and a transfer over each new communicator.
 * dup and create make the new object with the receiver's class's own
 * no-argument constructor: a subclass's constructor and field initialisers
 * run, a subclass without such a constructor gets NoSuchMethodError and one
 * whose constructor throws gets its exception, with no communicator made.
 * Arguments: the program arguments that initNative must hand back.
 */
public final class CommTest {
  /** A subclass: dup and create make objects of the receiver's class, with its constructor. */
  static final class MyComm extends Comm {
    static int made;
    String label = "mine";  // not final: javac would fold a final constant into its readers
    final int serial;

    MyComm() {
      serial = ++made;
    }
  }

  /** A subclass with no no-argument constructor. */
  static final class NamedComm extends Comm {
    final String name;

    NamedComm(String name) {
      this.name = name;
    }
  }

  /** A subclass whose constructor throws once armed. */
  static final class ThrowingComm extends Comm {
    static boolean armed;

    ThrowingComm() {
      if (armed) throw new IllegalStateException("no communicator today");
    }
  }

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
    Check.eq("mine", ((MyComm) mineDup).label, "dup runs the subclass's field initialisers");
    Check.eq(2, ((MyComm) mineDup).serial, "and its constructor");
    mineDup.free();

    Comm reversed = Comm.WORLD.create(new int[] {3, 2, 1, 0});
    Check.isTrue(reversed != null, "create over all ranks gives a Comm everywhere");
    Check.eq(3 - rank, reversed.id(), "id is the position in the ranks array");
    Check.eq(4, reversed.size(), "size of the reordered communicator");
    ring(reversed, "reordered");

    Comm pair = mine.create(new int[] {3, 1});
    if (rank == 1 || rank == 3) {
      Check.isTrue(pair != null && pair.getClass() == MyComm.class, "a listed rank gets a Comm of the receiver's class");
      Check.eq("mine", ((MyComm) pair).label, "create runs the subclass's field initialisers");
      Check.eq(3, ((MyComm) pair).serial, "and its constructor");
      Check.eq(rank == 3 ? 0 : 1, pair.id(), "id in the pair");
      Check.eq(2, pair.size(), "size of the pair");
      ring(pair, "pair");
    } else {
      Check.isTrue(pair == null, "a rank not listed gets null");
    }
    Check.isTrue(Comm.WORLD.create(new int[0]) == null, "create with no ranks gives null");
    Check.eq(rank == 1 || rank == 3 ? 3 : 2, MyComm.made, "a MyComm made by create only where it is listed");
    subclassesThatCannotBeMade();

    for (Comm c : new Comm[] {dup, reversed, pair}) {
      if (c == null) continue;
      c.free();
      Check.eq(Probe.commNull(), c.handle, "free leaves MPI_COMM_NULL");
    }
    Check.eq(Probe.commWorld(), Comm.WORLD.handle, "WORLD untouched");
    Dev.end("CommTest");
  }

  /**
   * Every rank: dup and create on a class without a no-argument constructor,
   * and on one whose constructor throws, raise that error and make no
   * communicator (a communicator made would leave the ranks out of step,
   * which the ring over WORLD's next dup would show).
   */
  static void subclassesThatCannotBeMade() {
    NamedComm named = new NamedComm("n");
    named.handle = Comm.WORLD.handle;
    Check.throwsExactly(NoSuchMethodError.class, null, named::dup, "dup of a class without Comm()");
    Check.throwsExactly(NoSuchMethodError.class, null, () -> named.create(new int[] {0, 1, 2, 3}),
        "create of a class without Comm()");
    ThrowingComm throwing = new ThrowingComm();
    throwing.handle = Comm.WORLD.handle;
    ThrowingComm.armed = true;
    Check.throwsExactly(IllegalStateException.class, "no communicator today", throwing::dup,
        "dup of a class whose constructor throws");
    Check.throwsExactly(IllegalStateException.class, "no communicator today",
        () -> throwing.create(new int[] {2, 3, 0, 1}), "create of a class whose constructor throws");
    ThrowingComm.armed = false;
    Comm next = Comm.WORLD.dup();
    ring(next, "dup after the failed ones");
    next.free();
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
