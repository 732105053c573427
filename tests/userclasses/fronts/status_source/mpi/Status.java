package mpi;

/** A status without its source field. */
public class Status {
  long handle;
  public int tag, index, elements;

  static {
    Lib.load();
    init();
  }

  private static native void init();
}
