package devbench;

import java.io.File;

/**
 * The C side of the benchmark: plain MPI calls made from the same processes
 * as the device's, through a small JNI library (libdevbench). MPI must have
 * been started by {@code tavrel.Comm.initNative}.
 */
final class CMpi {
  static {
    load();
  }

  /** Loads libdevbench, from the folder named by tavrel.library.path when it is set. */
  static synchronized void load() {
    if (loaded) {
      return;
    }
    String dir = System.getProperty("tavrel.library.path");
    if (dir != null) {
      System.load(new File(dir, "libdevbench.so").getAbsolutePath());
    } else {
      System.loadLibrary("devbench");
    }
    loaded = true;
  }

  private static boolean loaded;

  private CMpi() {}

  /** MPI_Barrier on MPI_COMM_WORLD. */
  static native void barrier();

  /**
   * Runs iters round trips of a plain MPI ping-pong with peer on
   * MPI_COMM_WORLD: message 1 of first bytes (received with room for
   * firstRoom), then, when second is positive, message 2 of second bytes.
   * The initiator sends first. Returns the loop's time in nanoseconds, or -1
   * when the send and receive areas could not be allocated.
   */
  static native long pingPong(int peer, boolean initiator, int tag, int first, int second,
                              int firstRoom, boolean nonblocking, int iters);

  /** Binds the calling thread (only it, not the JVM's other threads) to one CPU; false if refused. */
  static native boolean pinThread(int cpu);

  /** The CPU the calling thread runs on now (sched_getcpu). */
  static native int currentCpu();

  /** MPI_Sendrecv of one int with peer on MPI_COMM_WORLD; returns the peer's value. */
  static native int exchange(int value, int peer);

  /**
   * Times single JNI operations that the device makes per frame, iters calls
   * each, on buffer (a tavrel.Buffer) and array; returns picoseconds per call
   * in the order of {@link JniCosts#NAMES}.
   */
  static native long[] jniCosts(Object buffer, byte[] array, int iters);

  /** Bytes of the C heap in use (glibc mallinfo2: arena plus mmapped chunks). */
  static native long nativeHeapInUse();
}
