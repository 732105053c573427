package mpi;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;
import testkit.Check;

/**
 * The guards of the loan plan. A native that takes its loans in another
 * order than the front planned them (the send side first, as a native whose
 * two loan lines were swapped) fails loudly with InternalError, even with
 * two buffers of the same shape, instead of copying the wrong way; the plan
 * is spent then, and the next collective is right. And each thread has a
 * plan of its own: a plan armed on one thread is neither taken nor spent by
 * another thread's collective, planned or not, and still serves the thread
 * that armed it. MPI runs at THREAD_MULTIPLE; the threads take turns.
 */
public class LoanPlanGuardsTest {
  static Intracomm w;
  static int rank, size;

  /** Bytes the services copy (by every thread) while call runs. */
  static long copied(Runnable call) {
    long before = P2PTestHelp.bytesCopied();
    call.run();
    return P2PTestHelp.bytesCopied() - before;
  }

  public static void main(String[] args) throws Exception {
    Check.eq(MPI.THREAD_MULTIPLE, MPI.Init_thread(args, MPI.THREAD_MULTIPLE), "THREAD_MULTIPLE provided");
    w = MPI.COMM_WORLD;
    rank = w.Rank();
    size = w.Size();
    Check.rank(rank);
    swappedLoans();
    plansOfThreads();
    MPI.Finalize();
    Check.done("LoanPlanGuardsTest");
  }

  static void swappedLoans() {
    int[] recv = new int[16], send = new int[16];
    // Both loans alike: same array length, offset and base type; only the sides tell them apart.
    for (boolean derived : new boolean[] {false, true}) {
      Datatype type = derived ? Datatype.Contiguous(2, MPI.INT) : MPI.INT;
      LoanPlan plan = LoanPlan.start().items(recv, 2, 3, type, true).items(send, 2, 3, type, false);
      plan.arm();
      try {
        Throwable t = Check.throwsExactly(InternalError.class, null,
                                          () -> P2PTestHelp.lendSwapped(recv, 2, send, 2, Datatype.INT),
                                          "loans in the wrong order, " + type);
        Check.isTrue(t.getMessage().contains("send side") && t.getMessage().contains("receive side"),
                     "the error says which side was lent where: " + t.getMessage());
      } finally {
        plan.disarm();
      }
      if (derived) {
        type.Free();
      }
    }
    // Unplanned, the order decides nothing: both loans are lent whole.
    Check.isTrue(P2PTestHelp.lendSwapped(recv, 0, send, 0, Datatype.INT), "unplanned loans in either order");
    int[] sum = new int[1];
    w.Allreduce(new int[] {rank + 1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size * (size + 1) / 2, sum[0], "the collective after a plan that failed loudly");
  }

  /** Runs body on a new thread and waits for it; a failed check ends the job from there. */
  static void onThread(String name, Runnable body) throws InterruptedException {
    AtomicReference<Throwable> failed = new AtomicReference<>();
    Thread t = new Thread(() -> {
      try {
        body.run();
      } catch (Throwable e) {
        failed.set(e);
      }
    }, name);
    t.start();
    t.join();
    if (failed.get() != null) {
      failed.get().printStackTrace(System.out);
      Check.fail("thread " + name + " threw " + failed.get());
    }
  }

  static void plansOfThreads() throws Exception {
    int n = 1 << 16;
    int[] bigA = new int[n], outA = new int[n], bigB = new int[n], outB = new int[n];
    bigA[3] = rank + 1;
    bigB[5] = 10 * (rank + 1);
    CountDownLatch armed = new CountDownLatch(1), served = new CountDownLatch(1);
    AtomicReference<Throwable> failed = new AtomicReference<>();
    // Thread A plans a one-int Allreduce of its large arrays and arms the plan,
    // then waits while thread B makes its own collectives.
    Thread a = new Thread(() -> {
      try {
        LoanPlan plan = LoanPlan.start().items(outA, 7, 1, MPI.INT, true).items(bigA, 3, 1, MPI.INT, false);
        plan.arm();
        armed.countDown();
        served.await();
        long c = copied(() -> w.allreduce(bigA, 3, outA, 7, 1, MPI.INT, MPI.SUM));
        plan.disarm();
        Check.eq(8, c, "thread A's plan, armed before thread B's calls, still serves thread A alone");
        Check.eq(size * (size + 1) / 2, outA[7], "thread A's Allreduce");
      } catch (Throwable e) {
        failed.set(e);
      }
    }, "planner-A");
    a.start();
    armed.await();
    onThread("caller-B", () -> {
      // Unplanned: B lends its arrays from the offsets to their ends, in and back.
      long c = copied(() -> w.allreduce(bigB, 5, outB, 0, 1, MPI.INT, MPI.SUM));
      Check.eq(4L * ((n - 5) + 2 * n), c, "thread B's unplanned call takes nothing of thread A's plan");
      Check.eq(10 * size * (size + 1) / 2, outB[0], "thread B's unplanned Allreduce");
      // Planned by the front: B's own plan, and only its own.
      c = copied(() -> w.Allreduce(bigB, 5, outB, 1, 1, MPI.INT, MPI.MAX));
      Check.eq(8, c, "thread B's planned Allreduce copies what its own plan says");
      Check.eq(10 * size, outB[1], "thread B's planned Allreduce");
    });
    served.countDown();
    a.join();
    if (failed.get() != null) {
      failed.get().printStackTrace(System.out);
      Check.fail("thread A threw " + failed.get());
    }
  }
}
