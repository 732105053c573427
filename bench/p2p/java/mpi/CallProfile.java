package mpi;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.Locale;

/**
 * Where the time of a call of 1 int goes: each piece of a call through the
 * binding timed alone in a loop (the Java front's checks, MPI.enter, the
 * span, the status, the loan plan; the JNI functions that the natives call;
 * the clearFreeList up-call of the older natives), beside whole calls that
 * MPI serves at once, so that MPI's own work is small (Send and Recv with
 * MPI.PROC_NULL, collectives of 1 int on MPI.COMM_SELF, Comm.Size) and the
 * same calls from C in the same process. In package mpi, to reach the
 * front's package-private pieces; run on one rank.
 *
 * <p>Prints per piece, after a warm-up, the median over rounds of the time
 * of one call in nanoseconds, as lines "PROFILE&lt;TAB&gt;piece&lt;TAB&gt;ns".
 * Properties: p2pbench.reps (rounds, default 7), p2pbench.scale (call-count
 * multiplier, default 1), tavrel.library.path (where libp2pbench.so is).
 */
public final class CallProfile {
  private CallProfile() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libp2pbench.so").getAbsolutePath());
  }

  /** A native that does nothing: one JNI crossing and back. */
  private static native void nop();

  /** What clearFreeList does: FindClass of mpi/MPI, GetStaticMethodID, CallStaticVoidMethod. */
  private static native void upcallAsOlderNatives();

  /** The two look-ups of clearFreeList without the call. */
  private static native void upcallLookupsOnly();

  /** The call of clearFreeList's method with its class and method looked up once. */
  private static native void upcallCached();

  /** Seconds for iters calls of a JNI function in a C loop, by code (see the C file). */
  private static native double jniPiece(int which, Object comm, Object array, Object status, int iters);

  /** Seconds for iters calls of an MPI call from C, by code (see the C file). */
  private static native double cLoop(int which, int iters);

  private static int reps;
  private static double scale;
  /** Keeps results alive, so that no loop is optimized away. */
  private static long sink;

  private interface Loop {
    /** Seconds for iters calls. */
    double run(int iters);
  }

  private static double timed(int iters, Runnable body) {
    long t0 = System.nanoTime();
    for (int i = 0; i < iters; i++) {
      body.run();
    }
    return (System.nanoTime() - t0) * 1e-9;
  }

  /** Prints the median of reps rounds of iters calls, in ns per call. */
  private static void piece(String name, int calls, Loop loop) {
    int iters = (int) Math.max(1, calls * scale);
    loop.run(iters);  // warm-up: the compiler's work done
    double[] t = new double[reps];
    for (int r = 0; r < reps; r++) {
      t[r] = loop.run(iters) / iters * 1e9;
    }
    Arrays.sort(t);
    System.out.printf(Locale.ROOT, "PROFILE\t%s\t%.1f\t%.1f\t%.1f%n", name, t[reps / 2], t[0], t[reps - 1]);
    System.out.flush();
  }

  public static void main(String[] args) {
    MPI.Init(args);
    reps = Integer.getInteger("p2pbench.reps", 7);
    scale = Double.parseDouble(System.getProperty("p2pbench.scale", "1"));
    Intracomm world = MPI.COMM_WORLD, self = MPI.COMM_SELF;
    int[] a = {1}, b = new int[1];
    ByteBuffer d = ByteBuffer.allocateDirect(4).order(ByteOrder.nativeOrder());
    ByteBuffer e = ByteBuffer.allocateDirect(4).order(ByteOrder.nativeOrder());
    Status status = new Status();
    int none = MPI.PROC_NULL;
    int n = 1_000_000;
    System.out.println("Pieces of a call of 1 int, ns per call: median (smallest, largest) of " + reps + " rounds");

    // The JNI crossings and the JNI functions the natives call.
    piece("jni: a native that does nothing", n, it -> timed(it, CallProfile::nop));
    piece("jni: GetLongField (a handle)", n, it -> jniPiece(0, world, a, status, it));
    piece("jni: IsInstanceOf (direct buffer or array)", n, it -> jniPiece(1, world, a, status, it));
    piece("jni: GetArrayLength", n, it -> jniPiece(2, world, a, status, it));
    piece("jni: Get/ReleasePrimitiveArrayCritical", n, it -> jniPiece(3, world, a, status, it));
    piece("jni: GetDirectBufferAddress", n, it -> jniPiece(4, world, d, status, it));
    piece("jni: 5 SetIntField (a status's fields)", n, it -> jniPiece(5, world, a, status, it));
    piece("jni: ExceptionCheck", n, it -> jniPiece(6, world, a, status, it));
    int[] four = {1, 1, 1, 1};
    piece("jni: Get/ReleaseIntArrayElements (a count array of 4)", n, it -> jniPiece(7, world, four, status, it));

    // The up-call of the older natives.
    piece("clearFreeList up-call as the older natives make it", n / 4,
          it -> timed(it, CallProfile::upcallAsOlderNatives));
    piece("  its look-ups alone (FindClass, GetStaticMethodID)", n / 4,
          it -> timed(it, CallProfile::upcallLookupsOnly));
    piece("  its call alone, looked up once", n / 4, it -> timed(it, CallProfile::upcallCached));
    piece("MPI.clearFreeList() from Java", n, it -> timed(it, MPI::clearFreeList));

    // The Java front's pieces.
    piece("front: MPI.enter()", n, it -> timed(it, MPI::enter));
    piece("front: PerThread.get()", n, it -> timed(it, () -> sink += PerThread.get().slabUsed));
    piece("front: checks of Send (live, buffer, dest, tag)", n, it -> timed(it, () -> {
      world.live();
      CommArgs.itemsInArray(a, 0, 1, MPI.INT, "buf");
      CommArgs.dest(0, world.peers());
      CommArgs.sendTag(7, "tag");
    }));
    piece("front: CommArgs.itemsInArray alone", n,
          it -> timed(it, () -> CommArgs.itemsInArray(a, 0, 1, MPI.INT, "buf")));
    piece("front: spanStart and spanLength", n,
          it -> timed(it, () -> sink += CommArgs.spanStart(0, 1, MPI.INT) + CommArgs.spanLength(1, MPI.INT)));
    piece("front: Status.fresh()", n, it -> timed(it, () -> sink += Status.fresh().source));
    piece("front: a loan plan of two sides (start, items, arm, disarm)", n, it -> timed(it, () -> {
      LoanPlan plan = LoanPlan.start();
      plan.items(b, 0, 1, MPI.INT, true);
      plan.items(a, 0, 1, MPI.INT, false);
      plan.arm();
      plan.disarm();
    }));
    int[] one = {1}, zero = {0};
    piece("front: checks of Alltoallv (4 per-process arrays, 2 sets of blocks)", n, it -> timed(it, () -> {
      self.live();
      CommArgs.perProcess(one, 1, "sendcount");
      CommArgs.perProcess(zero, 1, "sdispls");
      CommArgs.perProcess(one, 1, "recvcount");
      CommArgs.perProcess(zero, 1, "rdispls");
      CommArgs.blocks(a, 0, one, zero, 1, MPI.INT, "sendbuf");
      CommArgs.blocks(b, 0, one, zero, 1, MPI.INT, "recvbuf");
    }));
    piece("front: a loan plan of two sets of blocks (Alltoallv)", n, it -> timed(it, () -> {
      LoanPlan plan = LoanPlan.start();
      plan.blocks(b, 0, one, zero, 1, MPI.INT, true);
      plan.blocks(a, 0, one, zero, 1, MPI.INT, false);
      plan.arm();
      plan.disarm();
    }));
    piece("front: checks of Allreduce (Reduction.of, two buffers)", n, it -> timed(it, () -> {
      self.live();
      Reduction r = Reduction.of(MPI.SUM, MPI.INT);
      CommArgs.buffer(a, 0, 1, MPI.INT, "sendbuf");
      CommArgs.buffer(b, 0, 1, MPI.INT, "recvbuf");
      sink += r.count(1, "count");
    }));

    // Whole calls that MPI serves at once, and the same from C.
    piece("call: Send to PROC_NULL, int[]", n, it -> timed(it, () -> world.Send(a, 0, 1, MPI.INT, none, 7)));
    piece("call: Send to PROC_NULL, direct", n, it -> timed(it, () -> world.Send(d, 0, 1, MPI.INT, none, 7)));
    piece("call: C MPI_Send to MPI_PROC_NULL", n, it -> cLoop(0, it));
    piece("call: Recv from PROC_NULL, int[], new status", n,
          it -> timed(it, () -> sink += world.Recv(b, 0, 1, MPI.INT, none, 7).source));
    piece("call: Recv from PROC_NULL, int[], status given", n,
          it -> timed(it, () -> world.Recv(b, 0, 1, MPI.INT, none, 7, status)));
    piece("call: C MPI_Recv from MPI_PROC_NULL", n, it -> cLoop(1, it));
    piece("call: Isend to PROC_NULL + Wait(status), int[]", n / 4,
          it -> timed(it, () -> world.Isend(a, 0, 1, MPI.INT, none, 7).Wait(status)));
    piece("call: C MPI_Isend to MPI_PROC_NULL + MPI_Wait", n, it -> cLoop(2, it));
    piece("call: Comm.Size (an older native: clearFreeList up-call)", n, it -> timed(it, () -> sink += world.Size()));
    piece("call: C MPI_Comm_size", n, it -> cLoop(3, it));
    piece("call: Allreduce on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.Allreduce(a, 0, b, 0, 1, MPI.INT, MPI.SUM)));
    piece("call: Allreduce on COMM_SELF, direct", n / 4,
          it -> timed(it, () -> self.Allreduce(d, 0, e, 0, 1, MPI.INT, MPI.SUM)));
    piece("call: C MPI_Allreduce on MPI_COMM_SELF", n, it -> cLoop(4, it));
    piece("call: Bcast on COMM_SELF, int[]", n / 4, it -> timed(it, () -> self.Bcast(a, 0, 1, MPI.INT, 0)));
    piece("call: Bcast on COMM_SELF, direct", n / 4, it -> timed(it, () -> self.Bcast(d, 0, 1, MPI.INT, 0)));
    piece("call: C MPI_Bcast on MPI_COMM_SELF", n, it -> cLoop(5, it));
    piece("call: Alltoall on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.Alltoall(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT)));
    piece("call: Alltoall on COMM_SELF, direct", n / 4,
          it -> timed(it, () -> self.Alltoall(d, 0, 1, MPI.INT, e, 0, 1, MPI.INT)));
    piece("call: C MPI_Alltoall on MPI_COMM_SELF", n, it -> cLoop(6, it));
    piece("call: Allgather on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.Allgather(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT)));
    piece("call: Allgather on COMM_SELF, direct", n / 4,
          it -> timed(it, () -> self.Allgather(d, 0, 1, MPI.INT, e, 0, 1, MPI.INT)));
    piece("call: C MPI_Allgather on MPI_COMM_SELF", n, it -> cLoop(7, it));
    piece("call: Alltoallv on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.Alltoallv(a, 0, one, zero, MPI.INT, b, 0, one, zero, MPI.INT)));
    piece("call: Alltoallv on COMM_SELF, direct", n / 4,
          it -> timed(it, () -> self.Alltoallv(d, 0, one, zero, MPI.INT, e, 0, one, zero, MPI.INT)));
    piece("call: C MPI_Alltoallv on MPI_COMM_SELF", n, it -> cLoop(8, it));

    // The older natives that the front called before it had natives of its
    // own (they stay for programs that call them): the clearFreeList
    // up-call, the datatype's and operation's fields read through JNI, the
    // broadcast's packed area.
    piece("older native: allreduce on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.allreduce(a, 0, b, 0, 1, MPI.INT, MPI.SUM)));
    piece("older native: allreduce on COMM_SELF, direct", n / 4,
          it -> timed(it, () -> self.allreduce(d, 0, e, 0, 1, MPI.INT, MPI.SUM)));
    piece("older native: bcast on COMM_SELF, int[]", n / 4, it -> timed(it, () -> self.bcast(a, 0, 1, MPI.INT, 0)));
    piece("older native: bcast on COMM_SELF, direct", n / 4, it -> timed(it, () -> self.bcast(d, 0, 1, MPI.INT, 0)));
    piece("older native: alltoall on COMM_SELF, int[]", n / 4,
          it -> timed(it, () -> self.alltoall(a, 0, 1, MPI.INT, b, 0, 1, MPI.INT)));
    if (sink == 42) {
      System.out.println();
    }
    MPI.Finalize();
  }
}
