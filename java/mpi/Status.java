package mpi;

/**
 * The status of a receive. handle holds the address of a native block with
 * one MPI_Status, allocated by the constructor and freed through the free
 * list. The natives that complete receives fill the block and the fields.
 *
 * <p>A status is freed with {@link #Free}, or once unreachable; a freed
 * status may not be used ({@link IllegalStateException}).
 */
public class Status {
  /**
   * Address of the native MPI_Status block. Only the binding writes it: any
   * other address would be written by the natives, so no subclass outside
   * the package sees it.
   */
  long handle;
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
  /**
   * The objects that the last object receive ({@link MPI#OBJECT}) that
   * filled this status stored; -1 until one has (see Get_count).
   */
  int objects = -1;
  /** Deferred free of the block; null once released, and for a block of a slab. */
  private FreeList.Entry entry;
  /**
   * The slab whose memory holds this status's block, for the statuses that
   * the binding's own calls return: the slab lives while any of its
   * statuses does.
   */
  private Object slab;

  // Statuses that the point-to-point calls return take their blocks from
  // slabs of native memory, SLAB blocks each: a status then costs no native
  // allocation and no entry in the free list, which one entry per slab
  // serves (the slab is freed once all its statuses are unreachable). A
  // receive loop that makes a new status each time so runs at the speed of
  // one that reuses its status, and its garbage stays young. Each thread
  // takes its blocks from a slab of its own (PerThread), so threads never
  // share the slab they take from.
  private static final int SLAB = 512;
  /**
   * The size of one native block, asked once (any thread may ask first: the
   * answer is the same, and volatile publishes it), so safe at every thread
   * level. The slabs themselves are per thread (PerThread): a thread never
   * takes a block from another's slab, and a slab is freed through the free
   * list once none of its statuses is reachable, whichever threads hold them.
   */
  private static volatile int blockBytes;
  /** Set by Free: the block is gone. */
  private boolean freed;

  static {
    MPI.loadLibraries();
    init();
  }

  /**
   * MPI's empty status, the status of a null request: source
   * {@link MPI#ANY_SOURCE}, tag {@link MPI#ANY_TAG}, index
   * {@link MPI#UNDEFINED}, a count of 0 items of any datatype, error
   * {@link MPI#SUCCESS}, not cancelled. It may be made before {@link MPI#Init};
   * the calls that take a status fill it.
   *
   * @throws OutOfMemoryError if no native memory is left for its block
   */
  public Status() {
    alloc();
    Status standIn = new Status(handle);
    entry = FreeList.trackMemory(this, standIn::free);
    source = MPI.ANY_SOURCE;
    tag = MPI.ANY_TAG;
    index = MPI.UNDEFINED;
    elements = 0;
    error = MPI.SUCCESS;
  }

  /** A status object for handle that the free list does not track (the free list's stand-in). */
  Status(long handle) {
    this.handle = handle;
  }

  /** A status with a block of the calling thread's slab, as the binding's own calls return. */
  static Status fresh() {
    return fresh(PerThread.get());
  }

  /** As fresh(), for a caller that holds the calling thread's PerThread t already. */
  static Status fresh(PerThread t) {
    if (t.slabUsed >= SLAB) {
      newSlab(t);
    }
    Status s = new Status(t.slabBase + (long) t.slabUsed++ * blockBytes);
    s.slab = t.slab;
    return s;
  }

  /** Sets the fields that a call completing a set of requests wrote for this status (its block holds the rest). */
  void set(int index, int source, int tag, int elements, int error) {
    this.index = index;
    this.source = source;
    this.tag = tag;
    this.elements = elements;
    this.error = error;
  }

  /**
   * Gives the calling thread a slab now, if it has none left (MPI.Init does
   * for the thread that starts MPI, so that its first receive makes none).
   */
  static void prepare() {
    PerThread t = PerThread.get();
    if (t.slabUsed >= SLAB) {
      newSlab(t);
    }
  }

  /** Starts a new slab of SLAB zeroed blocks for thread t, freed once nothing holds it. */
  private static void newSlab(PerThread t) {
    if (blockBytes == 0) {
      blockBytes = blockBytes();
    }
    long base = allocSlab(SLAB);
    Object owner = new Object();
    FreeList.trackMemory(owner, () -> freeSlab(base), (long) SLAB * blockBytes, 0);
    t.slab = owner;
    t.slabBase = base;
    t.slabUsed = 0;
  }

  /** The size of one native block: an MPI_Status of the MPI library. */
  private static native int blockBytes();

  /** The address of count zeroed blocks (OutOfMemoryError when there is no memory). */
  private static native long allocSlab(int count);

  /** Frees a slab of blocks. */
  private static native void freeSlab(long base);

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
   * @return true for a cancelled operation
   * @throws IllegalStateException when the status was freed
   */
  public native boolean Test_cancelled();

  /**
   * The number of items of datatype that the message held.
   *
   * <p>For a datatype of {@link MPI#OBJECT}: the items of the objects that
   * the object receive which filled this status stored (the objects
   * themselves for OBJECT; {@link MPI#UNDEFINED} when they are not a whole
   * number of items, and for a status that no object receive filled, such as
   * a probe's: the objects of a message are known once it is received).
   *
   * @param datatype the datatype of the receive; not null, not freed
   * @return the items received, or {@link MPI#UNDEFINED} when the bytes
   *     received are not a whole number of items
   * @throws NullPointerException if datatype is null
   * @throws IllegalStateException if this status or datatype was freed
   */
  public int Get_count(Datatype datatype) {
    if (datatype == null) {
      throw new NullPointerException("datatype");
    }
    checkUsable();
    datatype.checkUsable("datatype");
    if (datatype.baseType == Datatype.OBJECT) {
      int per = datatype.objectOffsets != null ? datatype.objectOffsets.length : 0;
      return objects < 0 || per == 0 && objects > 0 ? MPI.UNDEFINED : per == 0 ? 0
          : objects % per == 0 ? objects / per : MPI.UNDEFINED;
    }
    return get_count(datatype);
  }

  /**
   * The number of basic elements (of the datatype's base type) that the
   * message held. For a datatype of {@link MPI#OBJECT}: the objects that the
   * object receive which filled this status stored ({@link MPI#UNDEFINED}
   * for a status that none filled).
   *
   * @param datatype the datatype of the receive; not null, not freed
   * @return the basic elements received, or {@link MPI#UNDEFINED} when the
   *     bytes received are not a whole number of them
   * @throws NullPointerException if datatype is null
   * @throws IllegalStateException if this status or datatype was freed
   */
  public int Get_elements(Datatype datatype) {
    if (datatype == null) {
      throw new NullPointerException("datatype");
    }
    checkUsable();
    datatype.checkUsable("datatype");
    if (datatype.baseType == Datatype.OBJECT) {
      return objects < 0 ? MPI.UNDEFINED : objects;  // the objects, whatever the datatype built of OBJECT
    }
    return get_elements(datatype);
  }

  /**
   * Queues the native block for freeing at the next call of the binding; the
   * status may not be used afterwards (its handle becomes 0, which even the
   * public native Test_cancelled refuses).
   */
  public void Free() {
    FreeList.release(entry);
    entry = null;
    slab = null;
    freed = true;
    handle = 0;
  }

  /**
   * The MPI error code of the operation that this status describes. Every
   * call that fills a status sets it: {@link MPI#SUCCESS} when the
   * operation succeeded; otherwise the call threw {@link MPIException}
   * (which only happens on a communicator whose error handler returns,
   * {@link MPI#ERRORS_RETURN}), and it holds the error:
   *
   * <ul>
   *   <li>for a receive, a probe, {@link Request#Wait}, {@link Request#Test},
   *       Waitany and Testany: the code of the exception (a message longer
   *       than the receive buffer: a code of class {@link MPI#ERR_TRUNCATE});
   *   <li>for Waitall, Testall, Waitsome and Testsome: when the call threw
   *       {@link MPI#ERR_IN_STATUS}, the request's own outcome
   *       ({@link MPI#SUCCESS} for one that completed well, its error for
   *       one that failed, {@link MPI#ERR_PENDING} for one that MPI left
   *       pending); for another error, the code of the exception.
   * </ul>
   *
   * <p>A new status holds {@link MPI#SUCCESS}. Under MPI's default handler,
   * {@link MPI#ERRORS_ARE_FATAL}, an error ends the job instead, so only
   * SUCCESS is ever seen.
   *
   * @return the error code, as {@link MPI#Error_class} and
   *     {@link MPI#Error_string} take it
   */
  public int Get_error() {
    return error;
  }

  void checkUsable() {
    if (freed) {
      throw new IllegalStateException("the status was freed");
    }
  }

  /** Whether the status was freed (checkUsable throws). */
  boolean freed() {
    return freed;
  }

  /** As checkUsable, naming the status as name. */
  void checkUsable(String name) {
    if (freed) {
      throw new IllegalStateException(name + " was freed");
    }
  }
}
