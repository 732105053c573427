package mpi;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;

/**
 * A message matched by {@link Comm#Mprobe} or {@link Comm#Improbe}: taken
 * out of the matching of every other receive and probe, it is received by
 * exactly one {@link #Mrecv} or {@link #Imrecv} of this object. So threads
 * that probe the same sources (at {@link MPI#THREAD_MULTIPLE}) each receive
 * the message they probed, which Probe and Recv cannot promise.
 *
 * <p>Receive every message you probe: MPI keeps a matched message until it
 * is received, and dropping the object does not give it back.
 * {@link MPI#MESSAGE_NO_PROC} is the message of a probe of
 * {@link MPI#PROC_NULL}: receiving it returns at once, as a receive from
 * PROC_NULL does, and it may be received any number of times.
 */
public class Message {
  /** The MPI_Message; 0 once received (MPI's null message). */
  long handle;
  /** The status of the probe that matched it; null for MESSAGE_NO_PROC, whose status is made when asked. */
  private final Status status;
  /**
   * Set by the receive natives once they have reached MPI: a receive that
   * fails before (no native memory for the span) leaves the message to
   * receive.
   */
  private boolean reached;
  /** Takes handle over atomically, so a message is received once. */
  private static final VarHandle HANDLE;
  /** The handle of MPI_MESSAGE_NO_PROC, a constant of the MPI library. */
  private static final long NO_PROC;

  static {
    MPI.loadLibraries();
    init();
    NO_PROC = noProc();
    try {
      HANDLE = MethodHandles.lookup().findVarHandle(Message.class, "handle", long.class);
    } catch (ReflectiveOperationException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  private Message(long handle, Status status) {
    this.handle = handle;
    this.status = status;
  }

  /** The message of handle h, probed with status: MESSAGE_NO_PROC for its handle. */
  static Message of(long h, Status status) {
    return h == NO_PROC ? MPI.MESSAGE_NO_PROC : new Message(h, status);
  }

  /** MESSAGE_NO_PROC, built once by MPI. */
  static Message noProcMessage() {
    return new Message(NO_PROC, null);
  }

  /**
   * The status of the probe that matched the message: its source, tag and
   * size ({@link Status#Get_count}), to size the receive. Local.
   *
   * @return the probe's status (the same object each time; for
   *     {@link MPI#MESSAGE_NO_PROC} a new one of source PROC_NULL, tag
   *     ANY_TAG and no data)
   * @throws IllegalStateException for MESSAGE_NO_PROC when MPI is not running
   */
  public Status Get_status() {
    if (status != null) {
      return status;
    }
    Status s = Status.fresh();
    MPI.enter();
    procNullStatus(s);
    return s;
  }

  /**
   * Whether the message has been received (or is being received by another
   * thread now): it is MPI's null message then. Local.
   *
   * @return true once received; never for MESSAGE_NO_PROC
   */
  public boolean Is_null() {
    return handle == 0;
  }

  /**
   * Whether this is {@link MPI#MESSAGE_NO_PROC}, the message of a probe of
   * PROC_NULL. Local.
   *
   * @return true for MESSAGE_NO_PROC
   */
  public boolean Is_no_proc() {
    return handle == NO_PROC;
  }

  /**
   * Receives the message into buf at offset, as at most count items of type
   * (MPI_Mrecv), and waits until it is there; a longer message is MPI's
   * truncation error. The message is the null message afterwards.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @return a new status: the message's source and tag and the bytes received
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count is
   *     negative
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if the message was received already, or
   *     type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   */
  public Status Mrecv(Object buf, int offset, int count, Datatype type) {
    return Mrecv(buf, offset, count, type, Status.fresh());
  }

  /**
   * As {@link #Mrecv(Object, int, int, Datatype)}, filling and returning the
   * status given.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @param status the status to fill; not freed
   * @return status, filled
   * @throws NullPointerException if buf, type or status is null
   * @throws IllegalArgumentException if buf does not suit type, or count is
   *     negative
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if the message was received already, or
   *     type or status was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   */
  public Status Mrecv(Object buf, int offset, int count, Datatype type, Status status) {
    CommArgs.receiveBuffer(buf, offset, count, type, "buf");
    CommArgs.status(status);
    MPI.enter();
    long h = take();
    try {
      mrecv(h, buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
            CommArgs.spanLength(count, type), type.derived, status);
    } finally {
      giveBackUnlessReached(h);
    }
    return status;
  }

  /**
   * Starts the receive of the message into buf at offset, as at most count
   * items of type (MPI_Imrecv), and returns at once; as for
   * {@link Comm#Irecv}, a Java array gets the data when the request
   * completes. The message is the null message afterwards.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @return the request of the receive
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count is
   *     negative
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if the message was received already, or
   *     type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   * @throws OutOfMemoryError if no native memory is left to receive into
   */
  public Request Imrecv(Object buf, int offset, int count, Datatype type) {
    CommArgs.receiveBuffer(buf, offset, count, type, "buf");
    MPI.enter();
    long h = take();
    try {
      return new Request(imrecv(h, buf, offset, count, type.handle, type.baseType,
                                CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type),
                                type.derived));
    } finally {
      giveBackUnlessReached(h);
    }
  }

  /**
   * The handle for one receive: MESSAGE_NO_PROC's stays, any other message's
   * is taken (the message is null from now on, whatever the receive does).
   */
  private long take() {
    if (handle == NO_PROC) {
      return NO_PROC;
    }
    long h = (long) HANDLE.getAndSet(this, 0L);
    if (h == 0) {
      throw new IllegalStateException("the message was received already");
    }
    return h;
  }

  /** After a receive native: the message stays to receive if MPI was not reached. */
  private void giveBackUnlessReached(long h) {
    if (h != NO_PROC && !reached) {
      handle = h;
    }
  }

  @Override
  public String toString() {
    return handle == NO_PROC ? "MPI.MESSAGE_NO_PROC" : handle == 0 ? "Message (received)" : "Message";
  }

  // ---- Natives (the Java methods drain the free list first) ----

  /** Caches the field reached. */
  private static native void init();

  /** The handle of MPI_MESSAGE_NO_PROC; no MPI call. */
  private static native long noProc();

  /** Fills status as a receive of MESSAGE_NO_PROC leaves it. */
  private static native void procNullStatus(Status status);

  private native void mrecv(long message, Object buf, int offset, int count, long type, int code, int lo,
                                   int n, boolean derived, Status status);

  private native long imrecv(long message, Object buf, int offset, int count, long type, int code, int lo,
                                    int n, boolean derived);
}
