package tavrel;

import java.util.concurrent.atomic.AtomicReference;
import mpi.Intracomm;
import mpi.MPI;
import testkit.Check;

/**
 * The device on an MPI that the binding started with MPI.Init_thread, on 2
 * ranks. args[0] names the level asked for: "serialized" or "multiple"; or
 * "device-first", where the device's initNative starts MPI and a later
 * Init_thread asking for THREAD_MULTIPLE starts nothing and gets the
 * single-thread level that the device started MPI at.
 *
 * - Comm.initNative then starts nothing, returns the arguments as given and
 *   leaves the thread level as the binding had it.
 * - Two threads, neither of them the one that started MPI, use the device
 *   one at a time, taking turns in the same order on both ranks: frames of
 *   one and of two messages, by send/recv, isend/irecv + iwait and + iwaitany,
 *   every byte checked, on a duplicate of the device's WORLD.
 * - At THREAD_MULTIPLE only: one thread uses the device while the main thread
 *   makes binding calls on a duplicate of the binding's COMM_WORLD at the
 *   same time, every value checked.
 */
public final class ThreadLevelTest {
  static final int CAPACITY = 50;
  static final int ROUNDS = 40;
  static final long JOIN_MS = 60_000;

  public static void main(String[] args) throws Exception {
    if (args[0].equals("device-first")) {
      deviceFirst();
      return;
    }
    boolean multiple = args[0].equals("multiple");
    int required = multiple ? MPI.THREAD_MULTIPLE : MPI.THREAD_SERIALIZED;
    int provided = MPI.Init_thread(new String[0], required);
    Check.isTrue(provided >= required, "the level asked for is provided: " + provided);
    String[] given = {"alpha", "b c", ""};
    Check.eq(given, Comm.initNative(given.clone()), "initNative after Init_thread returns the arguments as given");
    Check.eq(provided, MPI.Query_thread(), "and leaves the thread level as it was");
    int rank = Comm.WORLD.id();
    Check.rank(rank);
    Comm comm = Comm.WORLD.dup();

    takingTurns(comm, rank);
    if (multiple) alongsideBinding(comm, rank);

    comm.free();
    Check.done("ThreadLevelTest " + args[0]);
    MPI.Finalize();
  }

  static void deviceFirst() {
    Comm.initNative(new String[0]);
    Check.eq(MPI.THREAD_SINGLE, MPI.Init_thread(new String[0], MPI.THREAD_MULTIPLE),
        "Init_thread after the device's start gets the single-thread level");
    Check.eq(MPI.THREAD_SINGLE, MPI.Query_thread(), "MPI runs at the single-thread level");
    int rank = Comm.WORLD.id();
    Check.rank(rank);
    for (int round = 0; round < 3; round++) exchange(Comm.WORLD, rank, round);
    Check.done("ThreadLevelTest device-first");
    MPI.Finalize();
  }

  /** The dynamic bytes of round r: 10 (one message) or 100 (two), naming the sender. */
  static byte[] bytes(int round, int from) {
    return Frames.bytes(round % 2 == 0 ? 10 : 100, 7 * round + from);
  }

  /**
   * One exchange of round r on comm: rank 0 sends its frame and receives
   * rank 1's, rank 1 the other way round; the way depends on the round.
   */
  static void exchange(Comm comm, int rank, int round) {
    int peer = 1 - rank, tag = round;
    ObjectWriteBuffer out = new ObjectWriteBuffer(CAPACITY);
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    out.writeObjectHeader(round);
    out.setObjectBytes(bytes(round, rank));
    int way = round % 3;
    for (int step = 0; step < 2; step++) {
      if ((step == 0) == (rank == 0)) {
        if (way == 0) comm.send(out, peer, tag); else comm.isend(out, peer, tag).iwait();
      } else if (way == 0) {
        comm.recv(in, peer, tag);
      } else {
        Request r = comm.irecv(in, peer, tag);
        Status st = way == 1 ? r.iwait() : Request.iwaitany(new Request[] {r});
        Check.eq(peer, st.source, "round " + round + ": source");
      }
    }
    Check.eq(bytes(round, peer), in.receivedBytes(), "round " + round + ": the peer's dynamic bytes");
    in.readObjectHeader(round);
    out.free();
    in.free();
  }

  /** Two threads use the device in turn, round r on thread r % 2. */
  static void takingTurns(Comm comm, int rank) throws InterruptedException {
    Object lock = new Object();
    int[] turn = {0};
    AtomicReference<Throwable> failed = new AtomicReference<>();
    Thread[] threads = new Thread[2];
    for (int t = 0; t < 2; t++) {
      int id = t;
      threads[t] = new Thread(() -> {
        try {
          for (int round = id; round < ROUNDS; round += 2) {
            synchronized (lock) {
              while (turn[0] != round && turn[0] >= 0) lock.wait();
              if (turn[0] < 0) return;  // the other thread failed
              exchange(comm, rank, round);  // the device's calls, one thread at a time
              turn[0]++;
              lock.notifyAll();
            }
          }
        } catch (Throwable e) {
          failed.compareAndSet(null, e);
          synchronized (lock) {
            turn[0] = -1;  // the other thread stops waiting
            lock.notifyAll();
          }
        }
      }, "device-" + t);
      threads[t].start();
    }
    join(threads, failed, "the device in turns");
    Check.eq(ROUNDS, turn[0], "every round ran");
  }

  /** One thread on the device, while the main thread calls the binding. */
  static void alongsideBinding(Comm comm, int rank) throws InterruptedException {
    AtomicReference<Throwable> failed = new AtomicReference<>();
    Thread device = new Thread(() -> {
      try {
        for (int round = 0; round < ROUNDS; round++) exchange(comm, rank, round);
      } catch (Throwable e) {
        failed.compareAndSet(null, e);
      }
    }, "device");
    Intracomm world = MPI.COMM_WORLD.Dup();
    device.start();
    int peer = 1 - rank;
    for (int round = 0; round < 4 * ROUNDS; round++) {
      int[] mine = {rank, round}, theirs = new int[2];
      world.Sendrecv(mine, 0, 2, MPI.INT, peer, round, theirs, 0, 2, MPI.INT, peer, round);
      Check.eq(new int[] {peer, round}, theirs, "binding round " + round + " beside the device");
    }
    join(new Thread[] {device}, failed, "the device beside the binding");
    world.Free();
  }

  static void join(Thread[] threads, AtomicReference<Throwable> failed, String what) throws InterruptedException {
    for (Thread t : threads) {
      t.join(JOIN_MS);
      Check.isTrue(!t.isAlive(), what + ": " + t.getName() + " ends in time");
    }
    if (failed.get() != null) {
      failed.get().printStackTrace(System.out);
      Check.fail(what + ": " + failed.get());
    }
  }
}
