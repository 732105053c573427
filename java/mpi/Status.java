package mpi;

/**
 * The status of a receive. handle holds the address of a native block with
 * one MPI_Status, allocated by the constructor and freed through the free
 * list. The natives that complete receives fill the block and the fields.
 */
public class Status {
  /** Address of the native MPI_Status block. */
  protected long handle;
  /** Source rank of the received message. */
  public int source;
  /** Tag of the received message. */
  public int tag;
  /** Index of the completed request within a set. */
  public int index;
  /** Bytes received, or -1 when the count is taken from the MPI_Status (packed form). */
  public int elements;
  /**
   * The MPI error code of the operation: MPI.SUCCESS (0) unless it failed
   * under an error handler that returns (MPI's truncation error, say).
   */
  int error;
  /** Deferred free of the block; null once released. */
  private FreeList.Entry entry;
  /** Set by Free: the block is gone. */
  private boolean freed;

  static {
    MPI.loadLibraries();
    init();
  }

  /** A status with a fresh native block. */
  public Status() {
    alloc();
    Status standIn = new Status(handle);
    entry = FreeList.trackMemory(this, standIn::free);
  }

  /** A status object for handle that the free list does not track (the free list's stand-in). */
  Status(long handle) {
    this.handle = handle;
  }

  private static native void init();

  /** Allocates the native block into handle. */
  native void alloc();

  /** Frees the native block; handle is left as it was. */
  native void free();

  native int get_count(Datatype datatype);

  native int get_elements(Datatype datatype);

  /**
   * Whether the operation this status describes was cancelled.
   *
   * @throws IllegalStateException when the status was freed
   */
  public native boolean Test_cancelled();

  /** Items of datatype received, or MPI.UNDEFINED when they do not come out whole. */
  public int Get_count(Datatype datatype) {
    if (datatype == null) {
      throw new NullPointerException("datatype");
    }
    checkUsable();
    datatype.checkUsable("datatype");
    return get_count(datatype);
  }

  /** Basic elements received, or MPI.UNDEFINED when they do not come out whole. */
  public int Get_elements(Datatype datatype) {
    if (datatype == null) {
      throw new NullPointerException("datatype");
    }
    checkUsable();
    datatype.checkUsable("datatype");
    return get_elements(datatype);
  }

  /**
   * Queues the native block for freeing at the next native call; use the
   * status no more. handle becomes 0 (the free list's stand-in keeps the
   * block's address), which the public native Test_cancelled refuses.
   */
  public void Free() {
    FreeList.release(entry);
    entry = null;
    freed = true;
    handle = 0;
  }

  /**
   * The MPI error code of the completed operation: 0 (MPI_SUCCESS) unless it
   * failed on a communicator whose error handler returns, as for a message
   * longer than the receive buffer (MPI's truncation error).
   */
  public int Get_error() {
    return error;
  }

  void checkUsable() {
    if (freed) {
      throw new IllegalStateException("the status was freed");
    }
  }
}
