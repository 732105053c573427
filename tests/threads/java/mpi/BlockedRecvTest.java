package mpi;

import java.util.concurrent.atomic.AtomicBoolean;
import testkit.Check;

/**
 * THREAD_MULTIPLE: a thread blocked in a call never stalls another's. On
 * each of two ranks, one thread waits in Recv for a message that the peer
 * sends only at the end, and another waits too: on rank 0 in a Barrier of a
 * duplicate of the world that rank 1 joins only at the end, on rank 1 in a
 * Probe for a message that rank 0 sends only at the end. Meanwhile a third
 * thread runs a ping-pong of blocking and non-blocking calls with the peer,
 * every message checked, and finishes while the other two still wait. Then
 * the main threads let them go.
 */
public class BlockedRecvTest {
  static final int ROUNDS = 400;

  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();
    ThreadsTestHelp.start(args, "multiple");
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), peer = 1 - rank;
    Intracomm dup = world.Dup();
    AtomicBoolean received = new AtomicBoolean(), passed = new AtomicBoolean();
    int[] late = new int[3];
    Thread receiver = new Thread(() -> {
      ThreadsTestHelp.markCaller();
      world.Recv(late, 0, 3, MPI.INT, peer, 99);
      received.set(true);
    }, "receiver");
    Thread barrier = new Thread(() -> {
      ThreadsTestHelp.markCaller();
      if (rank == 0) {
        dup.Barrier();
      } else {
        Status s = dup.Probe(peer, 98);
        Check.eq(2, s.Get_count(MPI.INT), "the probed message");
        dup.Recv(new int[2], 0, 2, MPI.INT, peer, 98);
      }
      passed.set(true);
    }, rank == 0 ? "barrier" : "prober");
    receiver.start();
    barrier.start();
    ThreadsTestHelp.await(() -> ThreadsTestHelp.inNative(receiver, "recv"), 30, "the receiver inside Recv");
    String blocking = rank == 0 ? "Barrier" : "probe";
    ThreadsTestHelp.await(() -> ThreadsTestHelp.inNative(barrier, blocking), 30, barrier.getName() + " inside "
        + blocking);

    ThreadsTestHelp.together("free", 1, 90, id -> {
      for (int r = 0; r < ROUNDS; r++) {
        int[] out = {rank, r, r * r}, in = new int[3];
        if (rank == 0) {
          world.Send(out, 0, 3, MPI.INT, peer, 1);
          world.Recv(in, 0, 3, MPI.INT, peer, 1);
        } else {
          world.Recv(in, 0, 3, MPI.INT, peer, 1);
          world.Send(out, 0, 3, MPI.INT, peer, 1);
        }
        Check.eq(new int[] {peer, r, r * r}, in, "round " + r + ": blocking exchange");
        double[] din = new double[2];
        Request[] reqs = {
          world.Irecv(din, 0, 2, MPI.DOUBLE, peer, 2),
          world.Isend(new double[] {rank + 0.5, r}, 0, 2, MPI.DOUBLE, peer, 2),
        };
        Request.Waitall(reqs);
        Check.eq(new double[] {peer + 0.5, r}, din, "round " + r + ": non-blocking exchange");
      }
      Check.isTrue(!received.get() && receiver.isAlive(), "the receiver still waits after " + ROUNDS + " rounds");
      Check.isTrue(!passed.get() && barrier.isAlive(), barrier.getName() + " still waits after " + ROUNDS + " rounds");
      // Both ranks have checked before either main thread lets the waiting threads go.
      world.Sendrecv(new int[] {rank}, 0, 1, MPI.INT, peer, 3, new int[1], 0, 1, MPI.INT, peer, 3);
    });

    // Let them go: the peer's message of tag 99, rank 0's barrier, rank 1's probe.
    world.Send(new int[] {7, rank, 9}, 0, 3, MPI.INT, peer, 99);
    if (rank == 1) {
      dup.Barrier();
    } else {
      dup.Send(new int[] {1, 2}, 0, 2, MPI.INT, peer, 98);
    }
    receiver.join(30_000);
    barrier.join(30_000);
    Check.isTrue(received.get() && passed.get(), "the waiting threads returned");
    Check.eq(new int[] {7, peer, 9}, late, "the late message");
    dup.Free();
    MPI.Finalize();
    Check.done("BlockedRecvTest");
  }
}
