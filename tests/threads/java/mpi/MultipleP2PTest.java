package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.LongBuffer;
import testkit.Check;

/**
 * THREAD_MULTIPLE, point-to-point: THREADS threads per rank at once, each on
 * a communicator of its own (a duplicate of the world, or the world's
 * processes in the reverse order) and on its own tag of the world, doing
 * blocking and non-blocking sends and receives around a ring with every
 * element checked: int[], double[] at an offset, a vector datatype of
 * long[], and direct ByteBuffers; statuses of source, tag and count; Probe
 * and Iprobe before the receive. Three ranks or more.
 */
public class MultipleP2PTest {
  static final int THREADS = 6, ROUNDS = 25;

  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();
    ThreadsTestHelp.start(args, "multiple");
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), size = world.Size();
    // Communicators are made on the main thread, in the same order everywhere.
    Intracomm[] comms = new Intracomm[THREADS];
    for (int t = 0; t < THREADS; t++) {
      comms[t] = t % 2 == 0 ? world.Dup() : world.Split(0, size - rank);
    }
    int records = ThreadsTestHelp.recordsAlive();
    ThreadsTestHelp.together("p2p", THREADS, 120, t -> {
      for (int round = 0; round < ROUNDS; round++) {
        blockingRing(comms[t], t, round);
        nonBlockingRing(comms[t], t, round);
        worldTag(world, t, round);
      }
    });
    ThreadsTestHelp.collectUntilRecords(records, 30);
    for (Intracomm c : comms) {
      c.Free();
    }
    Check.eq(0L, ThreadsTestHelp.unmarkedCalls(), "no MPI call on the JVM's own threads");
    world.Barrier();
    MPI.Finalize();
    Check.done("MultipleP2PTest");
  }

  /** The value of element i sent by rank from, thread t, round r, message m. */
  static int value(int from, int t, int r, int m, int i) {
    return from * 1_000_000 + t * 100_000 + r * 1000 + m * 100 + i;
  }

  /** Send to the right, receive from the left: small messages go out eagerly, so the ring does not block. */
  static void blockingRing(Intracomm comm, int t, int r) {
    int me = comm.Rank(), n = comm.Size(), right = (me + 1) % n, left = (me + n - 1) % n;
    String at = Thread.currentThread().getName() + " round " + r;
    // int[]: a count that depends on the thread and the round.
    int count = 1 + (t * 7 + r) % 40;
    int[] out = new int[count];
    for (int i = 0; i < count; i++) out[i] = value(me, t, r, 0, i);
    comm.Send(out, 0, count, MPI.INT, right, 1);
    int[] in = new int[count + 5];
    Status s = comm.Recv(in, 5, count, MPI.INT, left, 1);
    for (int i = 0; i < count; i++) {
      Check.eq(value(left, t, r, 0, i), in[5 + i], at + ": int " + i + " from " + left);
    }
    Check.eq(0, in[4], at + ": nothing before the offset");
    Check.eq(left, s.source, at + ": source");
    Check.eq(1, s.tag, at + ": tag");
    Check.eq(count, s.Get_count(MPI.INT), at + ": count");
    // double[] at an offset, with Probe first.
    double[] d = new double[count + 3];
    for (int i = 0; i < count; i++) d[3 + i] = value(me, t, r, 1, i) + 0.25;
    comm.Send(d, 3, count, MPI.DOUBLE, right, 2);
    Status p = comm.Probe(MPI.ANY_SOURCE, 2);
    Check.eq(left, p.source, at + ": probed source");
    int items = p.Get_count(MPI.DOUBLE);
    Check.eq(count, items, at + ": probed count");
    double[] din = new double[items];
    comm.Recv(din, 0, items, MPI.DOUBLE, p.source, 2);
    for (int i = 0; i < items; i++) {
      Check.eq(value(left, t, r, 1, i) + 0.25, din[i], at + ": double " + i);
    }
    // A vector of long[]: every third element of 4 blocks of 2; the elements between stay.
    Datatype vec = Datatype.Vector(4, 2, 3, MPI.LONG);
    long[] lv = new long[12];
    for (int i = 0; i < 12; i++) lv[i] = value(me, t, r, 2, i);
    long[] lin = new long[12];
    java.util.Arrays.fill(lin, -7);
    Status vs = comm.Sendrecv(lv, 0, 1, vec, right, 3, lin, 0, 1, vec, left, 3);
    for (int i = 0; i < 12; i++) {
      long want = i % 3 == 2 ? -7 : value(left, t, r, 2, i);
      Check.eq(want, lin[i], at + ": vector element " + i);
    }
    Check.eq(1, vs.Get_count(vec), at + ": one vector received");
    vec.Free();
  }

  /** Irecv from both neighbours, Isend to both, completed by Waitall, Waitany or Testsome by round. */
  static void nonBlockingRing(Intracomm comm, int t, int r) throws InterruptedException {
    int me = comm.Rank(), n = comm.Size(), right = (me + 1) % n, left = (me + n - 1) % n;
    String at = Thread.currentThread().getName() + " round " + r;
    int count = 16 + (t + r) % 50;
    ByteBuffer fromLeft = ByteBuffer.allocateDirect(count * 8).order(ByteOrder.nativeOrder());
    long[] fromRight = new long[count + 2];
    ByteBuffer toRight = ByteBuffer.allocateDirect(count * 8).order(ByteOrder.nativeOrder());
    long[] toLeft = new long[count];
    LongBuffer lb = toRight.asLongBuffer();
    for (int i = 0; i < count; i++) {
      lb.put(i, value(me, t, r, 3, i));
      toLeft[i] = value(me, t, r, 4, i);
    }
    Request[] reqs = {
      comm.Irecv(fromLeft, 0, count, MPI.LONG, left, 10),
      comm.Irecv(fromRight, 2, count, MPI.LONG, right, 11),
      comm.Isend(toRight, 0, count, MPI.LONG, right, 10),
      comm.Isend(toLeft, 0, count, MPI.LONG, left, 11),
    };
    Status[] got = new Status[4];
    switch (r % 3) {
      case 0:
        got = Request.Waitall(reqs);
        break;
      case 1:
        for (int k = 0; k < 4; k++) {
          Status s = Request.Waitany(reqs);
          Check.isTrue(got[s.index] == null, at + ": Waitany gives each request once");
          got[s.index] = s;
        }
        Check.eq(MPI.UNDEFINED, Request.Waitany(reqs).index, at + ": no request left for Waitany");
        break;
      default:
        int done = 0;
        while (done < 4) {
          for (Status s : Request.Testsome(reqs)) {
            got[s.index] = s;
            done++;
          }
          Thread.yield();
        }
        break;
    }
    LongBuffer in = fromLeft.asLongBuffer();
    for (int i = 0; i < count; i++) {
      Check.eq(value(left, t, r, 3, i), in.get(i), at + ": direct long " + i + " from the left");
      Check.eq(value(right, t, r, 4, i), fromRight[2 + i], at + ": long " + i + " from the right");
    }
    Check.eq(left, got[0].source, at + ": source of the left receive");
    Check.eq(right, got[1].source, at + ": source of the right receive");
    Check.eq(11, got[1].tag, at + ": tag of the right receive");
    Check.eq(count, got[1].Get_count(MPI.LONG), at + ": count of the right receive");
    for (Request q : reqs) {
      Check.isTrue(q.Is_null(), at + ": every request completed");
    }
  }

  /** On the shared world, each thread's own tag: Isend to the right, Iprobe then Recv from ANY_SOURCE. */
  static void worldTag(Intracomm world, int t, int r) throws InterruptedException {
    int me = world.Rank(), n = world.Size(), right = (me + 1) % n, left = (me + n - 1) % n;
    String at = Thread.currentThread().getName() + " round " + r;
    int tag = 500 + t;
    short[] out = new short[1 + r % 9];
    for (int i = 0; i < out.length; i++) out[i] = (short) (me * 100 + t * 10 + i);
    Request send = world.Isend(out, 0, out.length, MPI.SHORT, right, tag);
    Status p;
    while ((p = world.Iprobe(MPI.ANY_SOURCE, tag)) == null) {
      Thread.yield();
    }
    Check.eq(left, p.source, at + ": the message of my tag comes from the left");
    short[] in = new short[p.Get_count(MPI.SHORT)];
    Status s = world.Recv(in, 0, in.length, MPI.SHORT, MPI.ANY_SOURCE, tag);
    Check.eq(out.length, in.length, at + ": short count");
    for (int i = 0; i < in.length; i++) {
      Check.eq(left * 100 + t * 10 + i, in[i], at + ": short " + i);
    }
    Check.eq(tag, s.tag, at + ": my tag");
    send.Wait();
  }
}
