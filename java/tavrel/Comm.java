package tavrel;

/**
 * A device communicator: an MPI communicator, with framed buffer transfer.
 * Its methods, like the device's others, are called by one thread at a time
 * (see the package description on threads).
 *
 * <p>A process starts MPI with {@link #initNative} and ends it with
 * {@link #finish}; every other method runs between them. Ranks count
 * processes of this communicator; tags are non-negative, at most MPI's
 * upper bound ({@link mpi.MPI#TAG_UB}). A receive takes a rank or MPI's
 * wildcards (the values of {@link mpi.MPI#ANY_SOURCE} and
 * {@link mpi.MPI#ANY_TAG}). MPI's errors (a rank out of range, a frame longer
 * than the receiving buffer) go to the communicator's error handler, which
 * aborts the job by default.
 *
 * <p>Two receives pending at once that can match frames of the same sender
 * may take the second message of a two-message frame as a frame of their
 * own; see the package description.
 */
public class Comm {
  /** The communicator of all processes of the job; usable once {@link #initNative} has run. */
  public static final Comm WORLD = new Comm();

  /** The MPI_Comm of the communicator. */
  long handle;

  static {
    Buffer.loadLibrary();
    init();
  }

  /**
   * A communicator object without an MPI communicator. The device builds the
   * ones that {@link #dup} and {@link #create} return with this constructor
   * (of the receiver's class, so a subclass needs a no-argument one too).
   */
  public Comm() {}

  private static native void init();

  /**
   * Starts MPI with the program's arguments, with {@code MPI_Init}: MPI's
   * single-thread level, at which only the thread that calls this may call
   * MPI. Call it once per process, before any transfer. When the binding
   * has started MPI in this process already ({@link mpi.MPI#Init}, or
   * {@link mpi.MPI#Init_thread} at any thread level), it starts nothing and
   * leaves the level as it is: the device runs on that MPI. A program that
   * uses threads starts MPI that way first (see the package description).
   *
   * @param args the program's arguments; neither the array nor an element
   *     may be null
   * @return the arguments as MPI left them (as given, when MPI was running
   *     already)
   * @throws NullPointerException if args or one of its elements is null;
   *     MPI is then not started
   * @throws OutOfMemoryError if the arguments cannot be copied (MPI is then
   *     not started), or if the returned array cannot be made (MPI has
   *     started: a further call starts nothing and returns the arguments)
   */
  public static native String[] initNative(String[] args);

  /**
   * Ends MPI; every process calls it once, after its last transfer has
   * completed. No device call may follow. MPI ends once, whichever front end
   * started it: this or the binding's {@link mpi.MPI#Finalize}, not both.
   *
   * @return MPI's result code (0 for success)
   * @throws IllegalStateException when MPI is not running: never started,
   *     or ended already (by a first finish or by {@link mpi.MPI#Finalize})
   */
  public static native int finish();

  /**
   * The number of processes in the communicator.
   *
   * @return the size of the communicator
   */
  public native int size();

  /**
   * The rank of the calling process in the communicator.
   *
   * @return the rank, from 0 to {@link #size} - 1
   */
  public native int id();

  /**
   * A duplicate of this communicator: the same processes, a separate space
   * of messages. Collective: every process of the communicator calls it.
   *
   * @return a new communicator of the receiver's class
   * @throws NoSuchMethodError if the receiver's class has no constructor without arguments; nothing is duplicated
   */
  public native Comm dup();

  /**
   * A communicator of the listed processes. Collective: every process of
   * this communicator calls it, with the same ranks.
   *
   * @param ranks ranks in this communicator, in their order in the new one;
   *     not null, each listed once
   * @return the new communicator, of the receiver's class, or null on a
   *     process that is not listed
   * @throws NullPointerException if ranks is null; no MPI call is made
   * @throws NoSuchMethodError if the receiver's class has no constructor without arguments
   */
  public native Comm create(int[] ranks);

  /**
   * Frees the communicator. Collective: every process of the communicator
   * calls it. Not for {@link #WORLD}.
   */
  public native void free();

  /**
   * Sends the buffer's frame to dest: its static section and the dynamic
   * bytes of {@link Buffer#getObjectByteArray}, as one message when S + L is
   * less than the buffer's capacity, else as two. Returns when the buffer
   * may be reused, which for a large message may be only once the receiver
   * has taken it.
   *
   * @param buffer the frame to send; not null
   * @param dest the receiver's rank in this communicator
   * @param tag the tag, matched by the receiver
   * @throws OutOfMemoryError if the dynamic bytes cannot be reached; nothing
   *     is sent
   * @throws NullPointerException if buffer is null; nothing is sent or posted
   * @throws IllegalStateException if buffer has been freed
   */
  public native void send(Buffer buffer, int dest, int tag);

  /**
   * Receives a frame into the buffer's block; its dynamic bytes go into a
   * new array that {@link Buffer#receivedBytes} returns, which returns null
   * after a frame with none (L = 0). The buffer's capacity must be at least
   * the sender's.
   *
   * @param buffer the buffer to receive into, emptied since its last frame
   *     was read; not null
   * @param source the sender's rank, or the value of {@link mpi.MPI#ANY_SOURCE}
   * @param tag the tag, or the value of {@link mpi.MPI#ANY_TAG}
   * @return a new status with the actual source and tag
   * @throws ArrayIndexOutOfBoundsException if what arrived is not a
   *     well-formed frame
   * @throws OutOfMemoryError if the status cannot be made (nothing is
   *     received: call again), or the array of dynamic bytes (the frame is
   *     received and its dynamic bytes dropped, a second message included;
   *     {@link Buffer#receivedBytes} is unchanged)
   * @throws NullPointerException if buffer is null; nothing is received
   * @throws IllegalStateException if buffer has been freed
   */
  public native Status recv(Buffer buffer, int source, int tag);

  /**
   * Posts a send of the buffer's frame, as {@link #send} sends it. Neither
   * the buffer nor its dynamic bytes may change until the request completes.
   *
   * @param buffer the frame to send; not null
   * @param dest the receiver's rank in this communicator
   * @param tag the tag, matched by the receiver
   * @return the request, to complete once with {@link Request#iwait} or
   *     {@link Request#iwaitany}
   * @throws OutOfMemoryError if a request cannot be made, or the dynamic
   *     bytes cannot be reached or kept; nothing is posted
   * @throws NullPointerException if buffer is null; nothing is sent or posted
   * @throws IllegalStateException if buffer has been freed
   */
  public native Request isend(Buffer buffer, int dest, int tag);

  /**
   * Posts a receive of a frame into the buffer, as {@link #recv} receives it.
   * The frame is in the buffer, and its dynamic bytes in
   * {@link Buffer#receivedBytes}, once {@link Request#iwait} or
   * {@link Request#iwaitany} has completed the request; the buffer may not
   * be used until then.
   *
   * @param buffer the buffer to receive into, emptied since its last frame
   *     was read; not null
   * @param source the sender's rank, or the value of {@link mpi.MPI#ANY_SOURCE}
   * @param tag the tag, or the value of {@link mpi.MPI#ANY_TAG}
   * @return the request, to complete once
   * @throws OutOfMemoryError if the request cannot be made; nothing is posted
   * @throws NullPointerException if buffer is null; nothing is posted
   * @throws IllegalStateException if buffer has been freed
   */
  public native Request irecv(Buffer buffer, int source, int tag);
}
