package mpi;

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.BooleanSupplier;
import testkit.Check;

/**
 * What the thread tests share: the test-only natives of libthreadstesthelp
 * (MPI calls counted per thread through MPI's profiling interface, the native
 * records alive), and threads whose failures end the job. Loading the class
 * loads libmpibind and the helper and puts the MPI wrappers in front of
 * libmpibind: touch it before MPI starts.
 */
final class ThreadsTestHelp {
  static {
    MPI.loadLibraries();
    String dir = System.getProperty("tavrel.library.path");
    System.load(new File(dir, "libthreadstesthelp.so").getAbsolutePath());
    if (!interpose()) {
      throw new IllegalStateException("cannot put the MPI wrappers in front of libmpibind");
    }
    markCaller();  // the thread that loads the class (the main thread) calls the binding
  }

  private ThreadsTestHelp() {}

  static native boolean interpose();

  /** Marks the calling thread as a caller of the binding (see unmarkedCalls). */
  static native void markCaller();

  /** Wrapped MPI calls made by the calling thread so far. */
  static native long callsHere();

  /** Calls of the MPI function name (MPI_Type_free, ...) made by the calling thread so far. */
  static native long callsHereOf(String name);

  /** Wrapped MPI calls made on threads never marked: the JVM's own (collector, cleaner). */
  static native long unmarkedCalls();

  /** Native records of non-blocking operations alive now. */
  static native int recordsAlive();

  /** Starts MPI at level (by name: single, funneled, serialized, multiple) and checks what MPI provides. */
  static int start(String[] args, String name) {
    int level = levelOf(name);
    int provided = MPI.Init_thread(args, level);
    long before = callsHereOf("MPI_Comm_rank");
    Check.rank(MPI.COMM_WORLD.Rank());
    Check.eq(before + 1, callsHereOf("MPI_Comm_rank"), "the wrappers count libmpibind's MPI calls");
    Check.eq(level, provided, "MPI provides the level asked for, " + name);
    Check.eq(level, MPI.Query_thread(), "Query_thread");
    Check.isTrue(MPI.Is_thread_main(), "the thread that started MPI is the main thread");
    return level;
  }

  static int levelOf(String name) {
    switch (name) {
      case "single": return MPI.THREAD_SINGLE;
      case "funneled": return MPI.THREAD_FUNNELED;
      case "serialized": return MPI.THREAD_SERIALIZED;
      case "multiple": return MPI.THREAD_MULTIPLE;
      default: throw new IllegalArgumentException("no thread level " + name);
    }
  }

  /** A body of a thread that may throw. */
  interface Body {
    void run(int id) throws Exception;
  }

  /**
   * Runs n threads named name-0 ... at once, each marked as a caller, and
   * waits for them at most seconds; a thread that throws or does not end in
   * time fails the job.
   */
  static void together(String name, int n, int seconds, Body body) throws InterruptedException {
    AtomicReference<Throwable> failed = new AtomicReference<>();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < n; t++) {
      int id = t;
      Thread th = new Thread(() -> {
        markCaller();
        try {
          body.run(id);
        } catch (Throwable e) {
          failed.compareAndSet(null, e);
        }
      }, name + "-" + t);
      threads.add(th);
      th.start();
    }
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    for (Thread th : threads) {
      th.join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(end - System.nanoTime())));
      if (th.isAlive()) {
        dumpThreads();
        Check.fail(th.getName() + " did not finish within " + seconds + " s");
      }
    }
    if (failed.get() != null) {
      failed.get().printStackTrace(System.out);
      Check.fail("a thread of " + name + " failed: " + failed.get());
    }
  }

  /** Waits at most seconds for cond; fails the job (with the threads' stacks) when it stays false. */
  static void await(BooleanSupplier cond, int seconds, String what) throws InterruptedException {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    while (!cond.getAsBoolean()) {
      if (System.nanoTime() > end) {
        dumpThreads();
        Check.fail("waited " + seconds + " s for " + what);
      }
      Thread.sleep(2);
    }
  }

  /** Whether thread th is inside the native method name now (its top frame). */
  static boolean inNative(Thread th, String name) {
    StackTraceElement[] stack = th.getStackTrace();
    return stack.length > 0 && stack[0].isNativeMethod() && stack[0].getMethodName().equals(name);
  }

  /**
   * Collects garbage and drains the free list (an MPI call on this thread)
   * until the native records alive come down to want; fails the job after
   * seconds.
   */
  static void collectUntilRecords(int want, int seconds) throws InterruptedException {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    while (true) {
      System.gc();
      MPI.COMM_SELF.Barrier();  // drains the free list
      if (recordsAlive() == want) {
        return;
      }
      if (System.nanoTime() > end) {
        Check.fail("native records alive: " + recordsAlive() + ", expected " + want + " after collections");
      }
      Thread.sleep(5);
    }
  }

  static void dumpThreads() {
    for (java.util.Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
      System.out.println("thread " + e.getKey().getName() + ":");
      for (StackTraceElement f : e.getValue()) {
        System.out.println("    at " + f);
      }
    }
    System.out.flush();
  }
}
