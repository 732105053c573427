package mpi;

/** A communicator whose point-to-point look-ups meet a Request without its orphans field. */
public class Comm {
  long handle;

  static {
    Lib.load();
    init();
    initPointToPoint();
  }

  private static native void init();

  private static native void initPointToPoint();
}
