package mpi;

import java.util.LinkedHashMap;
import java.util.Map;
import java.util.concurrent.locks.Condition;
import java.util.concurrent.locks.ReentrantLock;
import testkit.Check;

/**
 * The thread levels below THREAD_MULTIPLE. args[0]:
 *
 * <ul>
 *   <li>"single", "funneled": MPI started at that level (MPI.Init_thread).
 *       Other threads run and compute; every call of theirs that reaches
 *       MPI is refused with IllegalStateException naming the level, before
 *       any MPI call (the thread's wrapped MPI calls stay 0) and with nothing
 *       changed (a pending request stays pending, a datatype another thread
 *       released is freed by the main thread's next call, never by theirs).
 *       The calls that do not reach MPI (Query_thread, Is_thread_main, Free)
 *       work. The main thread goes on. "init": the same after MPI.Init.
 *   <li>"serialized": four threads take turns under the test's own lock, in
 *       the same order on every rank, so any thread makes any call: a ring
 *       exchange, a request posted in one turn and completed by the next
 *       turn's thread, collectives on the world, statuses and a datatype
 *       made on one thread and freed through another's call.
 * </ul>
 *
 * Two or three ranks.
 */
public class ThreadLevelsTest {
  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();  // loads the helper before MPI starts
    String mode = args[0];
    if (mode.equals("init")) {
      MPI.Init(args);
      Check.rank(MPI.COMM_WORLD.Rank());
      Check.eq(MPI.THREAD_SINGLE, MPI.Query_thread(), "MPI.Init runs at THREAD_SINGLE");
      refusals(MPI.THREAD_SINGLE);
    } else {
      int level = ThreadsTestHelp.start(args, mode);
      if (level == MPI.THREAD_SERIALIZED) {
        takingTurns();
      } else {
        refusals(level);
      }
    }
    MPI.COMM_WORLD.Barrier();
    MPI.Finalize();
    Check.done("ThreadLevelsTest " + mode);
  }

  // ---- THREAD_SINGLE and THREAD_FUNNELED ----

  static final int WORKERS = 3;

  /** The calls of another thread that must be refused, with what they need of the main thread's objects. */
  static Map<String, Runnable> refusedCalls(Request pending, Status status, Datatype vector, Group group) {
    Intracomm world = MPI.COMM_WORLD;
    int peer = 1 - world.Rank();
    int[] one = {5};
    Map<String, Runnable> calls = new LinkedHashMap<>();
    calls.put("Send", () -> world.Send(one, 0, 1, MPI.INT, peer, 3));
    calls.put("Ssend", () -> world.Ssend(one, 0, 1, MPI.INT, peer, 3));
    calls.put("Isend", () -> world.Isend(one, 0, 1, MPI.INT, peer, 3));
    calls.put("Recv", () -> world.Recv(new int[1], 0, 1, MPI.INT, peer, 3));
    calls.put("Recv PROC_NULL", () -> world.Recv(new int[1], 0, 1, MPI.INT, MPI.PROC_NULL, 3));
    calls.put("Irecv", () -> world.Irecv(new int[1], 0, 1, MPI.INT, peer, 3));
    calls.put("Sendrecv", () -> world.Sendrecv(one, 0, 1, MPI.INT, MPI.PROC_NULL, 3, new int[1], 0, 1, MPI.INT,
                                                 MPI.PROC_NULL, 3));
    calls.put("Probe", () -> world.Probe(MPI.PROC_NULL, 3));
    calls.put("Iprobe", () -> world.Iprobe(peer, 3));
    calls.put("Wait", () -> pending.Wait());
    calls.put("Test", () -> pending.Test());
    calls.put("Cancel", () -> pending.Cancel());
    calls.put("Request.Free", () -> pending.Free());
    calls.put("Waitall", () -> Request.Waitall(new Request[] {pending}));
    calls.put("Testany", () -> Request.Testany(new Request[] {pending}));
    calls.put("Barrier", () -> world.Barrier());
    calls.put("Allreduce", () -> MPI.COMM_SELF.Allreduce(one, 0, new int[1], 0, 1, MPI.INT, MPI.SUM));
    calls.put("Bcast", () -> MPI.COMM_SELF.Bcast(new int[1], 0, 1, MPI.INT, 0));
    calls.put("Size", () -> world.Size());
    calls.put("Rank", () -> world.Rank());
    calls.put("Group", () -> world.Group());
    calls.put("Dup", () -> world.Dup());
    calls.put("Split", () -> world.Split(0, 0));
    calls.put("Test_inter", () -> world.Test_inter());
    calls.put("Compare", () -> Comm.Compare(world, MPI.COMM_SELF));
    calls.put("Set_errhandler", () -> world.Set_errhandler(MPI.ERRORS_ARE_FATAL));
    calls.put("Contiguous", () -> Datatype.Contiguous(2, MPI.INT));
    calls.put("Vector", () -> Datatype.Vector(2, 1, 3, vector));
    calls.put("Get_count", () -> status.Get_count(MPI.INT));
    calls.put("Test_cancelled", () -> status.Test_cancelled());
    calls.put("Group.Size", () -> group.Size());
    calls.put("Group.Union", () -> Group.Union(group, group));
    calls.put("Wtime", () -> MPI.Wtime());
    calls.put("Get_processor_name", () -> MPI.Get_processor_name());
    calls.put("Buffer_attach", () -> MPI.Buffer_attach(new byte[256]));
    calls.put("Buffer_detach", () -> MPI.Buffer_detach());
    calls.put("Initialized", () -> MPI.Initialized());
    calls.put("clearFreeList", () -> MPI.clearFreeList());
    calls.put("Finalize", () -> MPI.Finalize());
    return calls;
  }

  /**
   * Worker threads compute and call; the main thread holds a pending
   * receive, a status, a derived datatype and a group that the workers try
   * to use. Two ranks.
   */
  static void refusals(int levelCode) throws Exception {
    String level = levelCode == MPI.THREAD_SINGLE ? "MPI.THREAD_SINGLE" : "MPI.THREAD_FUNNELED";
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), peer = 1 - rank;
    int[] got = {-1};
    Request pending = world.Irecv(got, 0, 1, MPI.INT, peer, 7);
    Status status = world.Recv(new int[1], 0, 1, MPI.INT, MPI.PROC_NULL, 0);
    Datatype vector = Datatype.Vector(3, 1, 2, MPI.INT);
    Datatype released = Datatype.Contiguous(4, MPI.INT);
    Group group = world.Group();
    int records = ThreadsTestHelp.recordsAlive();
    long mainFrees = ThreadsTestHelp.callsHereOf("MPI_Type_free");
    Map<String, Runnable> calls = refusedCalls(pending, status, vector, group);

    long[] sums = new long[WORKERS];
    ThreadsTestHelp.together("worker", WORKERS, 60, id -> {
      String me = Thread.currentThread().getName();
      String refusal = "MPI runs at " + level + ": only the thread that started MPI (main) may call it, not " + me
          + "; start MPI with MPI.Init_thread(args, MPI.THREAD_MULTIPLE) to call from any thread";
      // Threads may exist and compute at these levels.
      long sum = 0;
      for (int i = 0; i < 2_000_000; i++) {
        sum += (long) i * (id + 1) % 7;
      }
      sums[id] = sum;
      for (Map.Entry<String, Runnable> call : calls.entrySet()) {
        Check.throwsExactly(IllegalStateException.class, refusal, call.getValue(),
                            me + ": " + call.getKey() + " is refused");
      }
      // What reaches no MPI call works on any thread.
      Check.eq(levelCode, MPI.Query_thread(), me + ": Query_thread");
      Check.isTrue(!MPI.Is_thread_main(), me + " is not the main thread");
      if (id == 0) {
        released.Free();  // queued: the main thread's next call frees it
      }
      Check.eq(0L, ThreadsTestHelp.callsHere(), me + " made no MPI call");
    });
    for (int id = 0; id < WORKERS; id++) {
      long want = 0;
      for (int i = 0; i < 2_000_000; i++) {
        want += (long) i * (id + 1) % 7;
      }
      Check.eq(want, sums[id], "worker " + id + " computed while MPI ran at " + level);
    }

    // Nothing changed: the request is still pending, no record came or went,
    // the queued free has not run yet (only the main thread drains).
    Check.isTrue(!pending.Is_null(), "the pending receive is still pending");
    Check.eq(records, ThreadsTestHelp.recordsAlive(), "records alive unchanged by the refused calls");
    Check.eq(mainFrees, ThreadsTestHelp.callsHereOf("MPI_Type_free"), "no free ran before the main thread called");
    world.Barrier();  // drains on the main thread
    Check.eq(mainFrees + 1, ThreadsTestHelp.callsHereOf("MPI_Type_free"),
             "the datatype released on a worker was freed by the main thread's call");
    Check.eq(0L, ThreadsTestHelp.unmarkedCalls(), "no MPI call on the JVM's own threads");
    Check.throwsExactly(IllegalStateException.class, "oldtype was freed",
                        () -> Datatype.Contiguous(1, released), "the released datatype may not be used");

    // The main thread goes on with everything the workers were refused.
    world.Send(new int[] {100 + rank}, 0, 1, MPI.INT, peer, 7);
    Status s = pending.Wait();
    Check.eq(100 + peer, got[0], "the pending receive gets its message");
    Check.eq(peer, s.source, "its source");
    Check.isTrue(pending.Is_null(), "completed");
    int[] sum = new int[1];
    world.Allreduce(new int[] {rank + 1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(3, sum[0], "the main thread's Allreduce");
    Datatype.Vector(2, 1, 3, vector).Free();
    Check.eq(0, status.Get_count(MPI.INT), "the main thread reads its status");
    Check.eq(2, group.Size(), "the main thread's group");
    Check.eq(records - 1, ThreadsTestHelp.recordsAlive(), "the completed request's record is gone");
  }

  // ---- THREAD_SERIALIZED ----

  static final int TAKERS = 4, TURNS = 48;

  /** The test's own lock and the turn it hands out: turn k belongs to thread k % TAKERS. */
  static final ReentrantLock lock = new ReentrantLock();
  static final Condition next = lock.newCondition();
  static int turn;
  /** What one turn leaves to the next: a posted receive and send, and the receive's array. */
  static Request[] handed;
  static int[] handedInto;
  static int handedTurn;
  static Datatype handedType;

  static void takingTurns() throws Exception {
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), n = world.Size();
    ThreadsTestHelp.together("taker", TAKERS, 90, id -> {
      for (int k = id; k < TURNS; k += TAKERS) {
        lock.lock();
        try {
          while (turn != k) {
            next.await();
          }
          oneTurn(world, rank, n, k);
          turn++;
          next.signalAll();
        } finally {
          lock.unlock();
        }
      }
    });
    // The last turn's requests, completed by the main thread.
    finishHanded(rank, n);
    Check.eq(0L, ThreadsTestHelp.unmarkedCalls(), "no MPI call on the JVM's own threads");
  }

  /** Turn k, on whichever thread owns it: the same calls in the same order on every rank. */
  static void oneTurn(Intracomm world, int rank, int n, int k) {
    String me = Thread.currentThread().getName();
    Check.isTrue(!MPI.Is_thread_main(), me + " is not the main thread");
    Check.eq(MPI.THREAD_SERIALIZED, MPI.Query_thread(), me + ": Query_thread");
    int right = (rank + 1) % n, left = (rank + n - 1) % n;
    // The requests of the turn before, completed on this thread.
    finishHanded(rank, n);
    // A ring exchange of k + 1 ints.
    int[] out = new int[k + 1], in = new int[k + 3];
    for (int i = 0; i <= k; i++) out[i] = rank * 1000 + k * 10 + i;
    Status s = world.Sendrecv(out, 0, k + 1, MPI.INT, right, k, in, 2, k + 1, MPI.INT, left, k);
    for (int i = 0; i <= k; i++) {
      Check.eq(left * 1000 + k * 10 + i, in[2 + i], me + ": ring of turn " + k + " item " + i);
    }
    Check.eq(left, s.source, me + ": ring source");
    Check.eq(k + 1, s.Get_count(MPI.INT), me + ": ring count");
    // Collectives on the world, whatever thread calls them on each rank.
    long[] sum = new long[2];
    world.Allreduce(new long[] {rank, k}, 0, sum, 0, 2, MPI.LONG, MPI.SUM);
    Check.eq((long) n * (n - 1) / 2, sum[0], me + ": Allreduce of ranks, turn " + k);
    Check.eq((long) n * k, sum[1], me + ": Allreduce of turns, turn " + k);
    double[] b = new double[3];
    if (rank == k % n) {
      b = new double[] {k, k + 0.5, -k};
    }
    world.Bcast(b, 0, 3, MPI.DOUBLE, k % n);
    Check.eq(new double[] {k, k + 0.5, -k}, b, me + ": Bcast from " + k % n);
    // A datatype made here, released here, freed by a later call of another thread.
    Datatype pair = Datatype.Contiguous(2, MPI.INT);
    if (handedType != null) {
      handedType.Free();
    }
    handedType = pair;
    // Posted now, completed by the next turn's thread.
    handedInto = new int[4];
    handedTurn = k;
    int[] mine = {rank, k, rank + k, -1};
    handed = new Request[] {
      world.Irecv(handedInto, 0, 2, pair, left, 1000 + k),
      world.Isend(mine, 0, 2, pair, right, 1000 + k),
    };
  }

  /** Completes the requests of turn handedTurn with Waitall and checks what arrived. */
  static void finishHanded(int rank, int n) {
    if (handed == null) {
      return;
    }
    int left = (rank + n - 1) % n, k = handedTurn;
    Status[] st = Request.Waitall(handed);
    Check.eq(new int[] {left, k, left + k, -1}, handedInto, "turn " + k + "'s receive, completed on "
        + Thread.currentThread().getName());
    Check.eq(left, st[0].source, "its source");
    Check.eq(1000 + k, st[0].tag, "its tag");
    Check.isTrue(handed[0].Is_null() && handed[1].Is_null(), "both requests complete");
    handed = null;
  }
}
