package mpi;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import testkit.Check;

/**
 * Two threads per rank at once: each ping-pongs with the other rank on its
 * own tag, receives from PROC_NULL, and reduces on COMM_SELF, twenty rounds
 * with every value checked. args[0] "multiple" starts MPI at
 * THREAD_MULTIPLE, where all of it works; "single" starts it with MPI.Init,
 * where each call from the second thread is refused with
 * IllegalStateException before it reaches MPI, and the main thread goes on.
 * Two ranks.
 */
public class ThreadProbesTest {
  static final int ROUNDS = 20;

  public static void main(String[] args) throws Exception {
    boolean multiple = args[0].equals("multiple");
    if (multiple) {
      int provided = MPI.Init_thread(args, MPI.THREAD_MULTIPLE);
      Check.eq(MPI.THREAD_MULTIPLE, provided, "THREAD_MULTIPLE provided");
    } else {
      MPI.Init(args);
    }
    int rank = MPI.COMM_WORLD.Rank();
    Check.rank(rank);
    Check.eq(multiple ? MPI.THREAD_MULTIPLE : MPI.THREAD_SINGLE, MPI.Query_thread(), "Query_thread");
    Check.isTrue(MPI.Is_thread_main(), "the main thread is the main thread");
    if (multiple) {
      runThreads(rank);
    } else {
      refusedOnOtherThread();
    }
    MPI.COMM_WORLD.Barrier();
    MPI.Finalize();
    Check.done("ThreadProbesTest " + args[0]);
  }

  /** Two threads doing the three probes at once, then joined; any failure ends the job. */
  static void runThreads(int rank) throws InterruptedException {
    AtomicReference<Throwable> failed = new AtomicReference<>();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < 2; t++) {
      int id = t;
      Thread th = new Thread(() -> {
        try {
          Check.isTrue(!MPI.Is_thread_main(), "a new thread is not the main thread");
          for (int round = 0; round < ROUNDS; round++) {
            pingPong(rank, id, round);
            fromProcNull(id);
            selfAllreduce(id, round);
          }
        } catch (Throwable e) {
          failed.compareAndSet(null, e);
        }
      }, "prober-" + t);
      threads.add(th);
      th.start();
    }
    for (Thread th : threads) {
      th.join(120_000);
      Check.isTrue(!th.isAlive(), th.getName() + " finished in time");
    }
    if (failed.get() != null) {
      failed.get().printStackTrace(System.out);
      Check.fail("a thread failed: " + failed.get());
    }
  }

  static void pingPong(int rank, int id, int round) {
    int other = 1 - rank, tag = 10 + id;
    int[] buf = new int[3];
    if (rank == 0) {
      MPI.COMM_WORLD.Send(new int[] {id, round, 7}, 0, 3, MPI.INT, other, tag);
      MPI.COMM_WORLD.Recv(buf, 0, 3, MPI.INT, other, tag);
      Check.eq(new int[] {id, round, 8}, buf, "thread " + id + " pong of round " + round);
    } else {
      MPI.COMM_WORLD.Recv(buf, 0, 3, MPI.INT, other, tag);
      Check.eq(new int[] {id, round, 7}, buf, "thread " + id + " ping of round " + round);
      buf[2]++;
      MPI.COMM_WORLD.Send(buf, 0, 3, MPI.INT, other, tag);
    }
  }

  static void fromProcNull(int id) {
    int[] buf = {-1};
    Status s = MPI.COMM_WORLD.Recv(buf, 0, 1, MPI.INT, MPI.PROC_NULL, 5);
    Check.eq(MPI.PROC_NULL, s.source, "thread " + id + ": PROC_NULL's source");
    Check.eq(0, s.Get_count(MPI.INT), "thread " + id + ": nothing from PROC_NULL");
    Check.eq(-1, buf[0], "thread " + id + ": nothing written from PROC_NULL");
  }

  static void selfAllreduce(int id, int round) {
    int[] in = new int[64], out = new int[64];
    for (int i = 0; i < in.length; i++) in[i] = id * 1000 + round + i;
    MPI.COMM_SELF.Allreduce(in, 0, out, 0, in.length, MPI.INT, MPI.SUM);
    Check.eq(in, out, "thread " + id + ": Allreduce on COMM_SELF of round " + round);
  }

  /** Under MPI.Init another thread's calls are refused, with nothing changed. */
  static void refusedOnOtherThread() throws InterruptedException {
    List<String> messages = new ArrayList<>();
    Thread th = new Thread(() -> {
      Runnable[] calls = {
        () -> MPI.COMM_WORLD.Send(new int[] {1}, 0, 1, MPI.INT, 0, 1),
        () -> MPI.COMM_WORLD.Recv(new int[1], 0, 1, MPI.INT, MPI.PROC_NULL, 1),
        () -> MPI.COMM_SELF.Allreduce(new int[1], 0, new int[1], 0, 1, MPI.INT, MPI.SUM),
        () -> MPI.COMM_WORLD.Barrier(),
        () -> MPI.COMM_WORLD.Size(),
      };
      for (Runnable call : calls) {
        try {
          call.run();
          messages.add("not refused");
        } catch (IllegalStateException e) {
          messages.add(e.getMessage());
        }
      }
    }, "other");
    th.start();
    th.join(60_000);
    Check.eq(5, messages.size(), "five calls made");
    for (String m : messages) {
      Check.eq("MPI runs at MPI.THREAD_SINGLE: only the thread that started MPI (main) may call it, not other; "
          + "start MPI with MPI.Init_thread(args, MPI.THREAD_MULTIPLE) to call from any thread", m,
          "the call from another thread is refused");
    }
    int[] sum = new int[1];
    MPI.COMM_SELF.Allreduce(new int[] {3}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(3, sum[0], "the main thread goes on");
  }
}
