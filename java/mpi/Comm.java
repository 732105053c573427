package mpi;

/**
 * A communicator: its MPI_Comm lives in handle. {@link Intracomm} and
 * {@link Intercomm} extend it; programs start from {@link MPI#COMM_WORLD}
 * and {@link MPI#COMM_SELF}.
 */
public class Comm {
  /** The MPI_Comm of the communicator. */
  protected long handle;

  static {
    MPI.loadLibraries();
    init();
  }

  /**
   * Wraps an MPI_Comm handle.
   *
   * @param handle the MPI_Comm of the MPI library, as a {@code long}
   */
  protected Comm(long handle) {
    this.handle = handle;
  }

  private static native void init();

  /** Stores a predefined communicator in handle: 0 COMM_NULL, 1 COMM_SELF, 2 COMM_WORLD. */
  native void GetComm(int code);

  /**
   * The number of processes in the communicator (of the local group, for an
   * intercommunicator).
   *
   * @return the size
   */
  public native int Size();

  /**
   * The rank of the calling process in the communicator (in the local
   * group, for an intercommunicator).
   *
   * @return the rank, from 0 to {@link #Size} - 1
   */
  public native int Rank();

  /** The handle of a new group of the communicator's processes. */
  native long group();

  /** Frees the communicator (collective); handle becomes COMM_NULL. */
  native void free();

  /**
   * The group of the communicator's processes (the local group, for an
   * intercommunicator).
   *
   * @return a new group, freed with {@link Group#Free} or once unreachable
   */
  public Group Group() {
    return new Group(group());
  }

  /**
   * Frees the communicator now. Collective: every process of the
   * communicator calls it. The object may not be used afterwards; not for
   * {@link MPI#COMM_WORLD} or {@link MPI#COMM_SELF}.
   */
  public void Free() {
    free();
  }
}
