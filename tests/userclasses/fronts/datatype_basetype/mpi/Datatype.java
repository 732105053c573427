package mpi;

/** A datatype without its base type. */
public class Datatype {
  long handle;

  static {
    Lib.load();
    init();
  }

  private static native void init();
}
