package tavrel;

/** A device communicator: an MPI communicator, with framed buffer transfer. */
public class Comm {
  /** The communicator of all processes of the job. */
  public static final Comm WORLD = new Comm();

  /** The MPI_Comm of the communicator. */
  long handle;

  static {
    Buffer.loadLibrary();
    init();
  }

  public Comm() {}

  private static native void init();

  /** Starts MPI with the program's arguments; returns them as MPI left them. */
  public static native String[] initNative(String[] args);

  /** Ends MPI; returns MPI's result code. */
  public static native int finish();

  /** Number of processes in the communicator. */
  public native int size();

  /** Rank of the calling process in the communicator. */
  public native int id();

  /** Collective: a duplicate of this communicator. */
  public native Comm dup();

  /** Collective: a communicator of the listed ranks, or null on a process not listed. */
  public native Comm create(int[] ranks);

  /** Collective: frees the communicator. */
  public native void free();

  /** Sends the buffer's frame (and its dynamic bytes) to dest. */
  public native void send(Buffer buffer, int dest, int tag);

  /** Receives a frame into the buffer; wildcards allowed. */
  public native Status recv(Buffer buffer, int source, int tag);

  /** Posts a send of the buffer's frame; the buffer stays untouched until the request completes. */
  public native Request isend(Buffer buffer, int dest, int tag);

  /** Posts a receive into the buffer; iwait or iwaitany completes it. */
  public native Request irecv(Buffer buffer, int source, int tag);
}
