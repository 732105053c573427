package tavrel;

import testkit.Check;

/** Start and end of a device test process. */
final class Dev {
  private Dev() {}

  /** Starts MPI through the device with no arguments and names the rank in checks. */
  static int start() {
    String[] left = Comm.initNative(new String[0]);
    Check.eq(0, left.length, "initNative with no arguments returns none");
    int rank = Comm.WORLD.id();
    Check.rank(rank);
    return rank;
  }

  static void end(String test) {
    Check.done(test);
    Comm.finish();
  }
}
