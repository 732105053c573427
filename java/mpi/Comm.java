package mpi;

/** A communicator: its MPI_Comm lives in handle. */
public class Comm {
  /** The MPI_Comm of the communicator. */
  protected long handle;

  static {
    MPI.loadLibraries();
    init();
  }

  /** Wraps an MPI_Comm handle. */
  protected Comm(long handle) {
    this.handle = handle;
  }

  private static native void init();
}
