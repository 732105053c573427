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

  /** Stores a predefined communicator in handle: 0 COMM_NULL, 1 COMM_SELF, 2 COMM_WORLD. */
  native void GetComm(int code);

  /** Number of processes in the communicator (MPI.UNDEFINED if MPI fails and returns). */
  public native int Size();

  /** Rank of the calling process in the communicator (MPI.UNDEFINED if MPI fails and returns). */
  public native int Rank();

  /** The handle of a new group of the communicator's processes. */
  native long group();

  /** Frees the communicator (collective); handle becomes COMM_NULL. */
  native void free();

  /** The group of the communicator's processes. */
  public Group Group() {
    return new Group(group());
  }

  /** Frees the communicator now (collective over its processes). */
  public void Free() {
    free();
  }
}
