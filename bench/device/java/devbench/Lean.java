package devbench;

import tavrel.Buffer;
import tavrel.Status;

/**
 * A prototype of the device's blocking send and recv that copies the dynamic
 * bytes fewer times (libdevbench, devbench_Lean.c); same frames on the wire
 * and the same result in the Buffer. Works on MPI_COMM_WORLD only. The
 * benchmark runs it beside the device to show what the copies cost.
 */
final class Lean {
  /** Copy with Get/SetByteArrayRegion instead of pin, copy and release. */
  static final int REGION_COPIES = 1;
  /** Keep the Status class as a global reference instead of FindClass per receive. */
  static final int CACHED_CLASS = 2;

  static {
    CMpi.load();
    init();
  }

  private Lean() {}

  private static native void init();

  static native void send(Buffer buffer, int dest, int tag, int flags);

  static native Status recv(Buffer buffer, int source, int tag, int flags);
}
