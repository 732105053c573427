package mpi;

import static mpi.ObjectTestHelp.fails;

import testkit.Check;

/**
 * The Java side of a mixed job: ranks 0 and 1 of a world whose ranks 2 and 3
 * run the plain C program objects_cpeer (peer/objpeer.c). Java rank r and C
 * rank r + 2 exchange, in order: bytes that are not an object message (the
 * receive throws, nothing stays queued, the C sender goes on), a stream that
 * does not deserialize, a header that claims more than the message holds, a
 * message of no bytes, an object message that C wrote by hand from the
 * documented layout (a String and an int[] out of band: what Java reads is
 * the independent check of the format), and one that Java sends and C checks
 * byte by byte.
 */
public class ObjectPeerTest {
  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int r = w.Rank();
    int peer = r + 2;
    String from = "the message from rank " + peer + " with tag ";

    fails(() -> w.Recv_object(peer, 1), "4 ints from C", from + "1 is not an object message", "16 bytes",
          "starting 00 00 00 00 01 00 00 00");
    Check.isTrue(w.Iprobe(peer, 1) == null, "nothing of it left queued");
    fails(() -> w.Irecv(new Object[1], 0, 1, MPI.OBJECT, peer, 2).Wait(), "a stream that does not deserialize",
          from + "2 does not deserialize");
    fails(() -> w.Recv_object(peer, 3), "a header claiming more than the message",
          from + "3 is a malformed object message");
    fails(() -> w.Recv_object(peer, 4), "no bytes", from + "4 is not an object message", "0 bytes");

    Object[] got = ObjectTestHelp.marked(4);
    Status s = w.Recv(got, 1, 3, MPI.OBJECT, peer, 5);
    Check.eq(2, s.Get_count(MPI.OBJECT), "C's object message: two objects");
    Check.eq("hello from C", got[1], "C's object message: the String");
    int[] ints = (int[]) got[2];
    Check.eq(300, ints.length, "C's object message: the int[] out of band");
    for (int i = 0; i < 300; i++) {
      Check.eq(7 * i - 1000 * peer, ints[i], "C's int[] element " + i);
    }
    Check.eq("unwritten 3", got[3], "C's object message: nothing beyond");

    int[] mine = new int[300];
    for (int i = 0; i < 300; i++) {
      mine[i] = 3 * i + r;
    }
    w.Send(new Object[] {"from java " + r, mine}, 0, 2, MPI.OBJECT, peer, 6);

    int[] back = new int[1];
    w.Recv(back, 0, 1, MPI.INT, peer, 7);
    Check.eq(1, back[0], "C found Java's object message as documented");
    MPI.Finalize();
    Check.done("ObjectPeerTest");
  }
}
