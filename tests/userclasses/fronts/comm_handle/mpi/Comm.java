package mpi;

/** A communicator without its handle field. */
public class Comm {
  static {
    Lib.load();
    init();
  }

  private static native void init();
}
