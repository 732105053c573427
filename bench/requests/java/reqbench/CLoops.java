package reqbench;

import java.io.File;

/** The C side of the benchmark, in the same processes. */
final class CLoops {
  private CLoops() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libreqbench.so").getAbsolutePath());
  }

  /**
   * n requests of 1 int each, then Waitall: between ranks 0 (sends) and 1
   * (receives, posted first), or each rank to itself (self). Seconds on this
   * rank of the posts, the Waitall of its sends and that of its receives.
   */
  static native double[] waitall(int n, boolean self);

  static native void barrier();

  /** The resident set of this process in kB. */
  static native long rssKb();

  /** The records of non-blocking operations alive in libmpibind, -1 when it does not tell. */
  static native int recordsAlive();
}
