package mpi;

import java.nio.ByteBuffer;
import testkit.Check;

/**
 * Requests and datatypes that a program drops, with no Wait or Free, keep
 * native memory only until the collector, which the binding asks for once
 * the native bytes of what it tracks pass a bound, has found them:
 *
 * <ul>
 *   <li>sends of 1 MiB, each received (rank 1 answers) before rank 0 drops
 *       its request: the records alive stay far below the number dropped;
 *   <li>receives into fresh 64 KiB direct buffers that no message matches,
 *       dropped, under -XX:MaxDirectMemorySize=32m (given to the JVM): every
 *       round finds direct memory (the records held the buffers reachable,
 *       so the limit was reached at round 512);
 *   <li>derived datatypes, dropped: the owners tracked stay bounded.
 * </ul>
 *
 * Run with a young generation much larger than the garbage these make, so
 * that the collector would not run on its own. Argument: the rounds of each.
 */
public class DroppedRequestsTest {
  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank();
    int rounds = Integer.parseInt(args[0]);

    int bytes = 1 << 20, most = 0;
    byte[] out = new byte[bytes], in = new byte[bytes];
    int[] ack = new int[1];
    for (int i = 0; i < rounds; i++) {
      if (rank == 0) {
        out[0] = (byte) i;
        w.Isend(out, 0, bytes, MPI.BYTE, 1, 1);  // dropped once received
        w.Recv(ack, 0, 1, MPI.INT, 1, 2);
        most = Math.max(most, P2PTestHelp.recordsAlive());
      } else if (rank == 1) {
        w.Recv(in, 0, bytes, MPI.BYTE, 0, 1);
        Check.eq((byte) i, in[0], "dropped send " + i + " arrives");
        w.Send(ack, 0, 1, MPI.INT, 0, 2);
      }
    }
    if (rank == 0) {
      Check.isTrue(most <= 160, "records of " + rounds + " dropped 1 MiB sends alive at once: at most " + most);
    }

    int dropped = 0;
    if (rank == 0) {
      for (int i = 0; i < 4 * rounds; i++) {
        ByteBuffer b = ByteBuffer.allocateDirect(64 << 10);  // OutOfMemoryError fails the job
        w.Irecv(b, 0, 64 << 10, MPI.BYTE, 1, 3);
        dropped++;
      }
    }
    Check.eq(rank == 0 ? 4 * rounds : 0, dropped, "receives into fresh direct buffers, dropped");

    int tracked = 0;
    for (int i = 0; i < 250 * rounds; i++) {
      Datatype.Vector(2, 1, 3, MPI.INT);
      if (i % 1000 == 0) {
        tracked = Math.max(tracked, FreeList.trackedCount());
      }
    }
    Check.isTrue(tracked < 150000, "owners tracked while " + 250 * rounds + " datatypes were dropped: at most "
                 + tracked);
    Check.isTrue(FreeList.collections() > 0, "the binding asked for collections");
    w.Barrier();
    MPI.Finalize();
    Check.done("DroppedRequestsTest");
  }
}
