package mpi;

import java.nio.ByteBuffer;

/**
 * A communicator: its MPI_Comm lives in handle. {@link Intracomm} and
 * {@link Intercomm} extend it; programs start from {@link MPI#COMM_WORLD}
 * and {@link MPI#COMM_SELF}.
 *
 * <p>Point-to-point messages: buffers are Java arrays of the element type of
 * their datatype (as for the collectives) or direct {@link ByteBuffer}s;
 * offset counts elements of the base type from the start of the array or of
 * the buffer's memory (a ByteBuffer's position and limit are not used), count
 * counts items of the datatype. Ranks are ranks of the communicator's group
 * (of the remote group for an intercommunicator), or {@link MPI#PROC_NULL};
 * receives also take {@link MPI#ANY_SOURCE} and {@link MPI#ANY_TAG}. Every
 * call checks its arguments before it reaches MPI and throws
 * NullPointerException, IllegalArgumentException,
 * ArrayIndexOutOfBoundsException, IllegalStateException (a freed
 * communicator, datatype or status) or ReadOnlyBufferException (a read-only
 * ByteBuffer to receive into). An MPI error goes to the communicator's error
 * handler ({@link #Set_errhandler}): under {@link MPI#ERRORS_ARE_FATAL},
 * MPI's default, MPI ends the job; under {@link MPI#ERRORS_RETURN} the call
 * throws {@link MPIException}, after storing what MPI reports (the part of a
 * truncated message that MPI wrote, and, in a status passed in, the source,
 * tag, count and error).
 *
 * <p>A direct ByteBuffer is used in place, with no copy. A Java array is
 * copied: a blocking call copies exactly the elements its items reach; a
 * non-blocking send copies them into native memory of its request when it
 * is posted, and a non-blocking receive receives into native memory and
 * stores the data into the array when its request completes, so the garbage
 * collector may move the array at any time.
 */
public class Comm {
  /**
   * The MPI_Comm of the communicator. Only the binding writes it: a handle
   * that MPI did not make would crash the JVM inside MPI, so no subclass
   * outside the package sees it.
   */
  long handle;
  /** The ranks a point-to-point call may name: the size of the (remote) group; -1 until asked. */
  private int peers = -1;

  // Send modes of the send natives.
  static final int STANDARD = 0;
  static final int SYNCHRONOUS = 1;
  static final int BUFFERED = 2;
  static final int READY = 3;

  static {
    MPI.loadLibraries();
    init();
    initPointToPoint();
  }

  /** Wraps an MPI_Comm handle that MPI made (or a predefined one). */
  Comm(long handle) {
    this.handle = handle;
  }

  /**
   * A communicator of a subclass: a duplicate of comm (MPI_Comm_dup, as
   * {@link #Dup} makes it), with the same group and topology and a new
   * context, which the new object owns and frees with {@link #Free}.
   * Collective: every process of comm makes its own at the same point. A
   * subclass builds on a communicator that MPI made; it never names a raw
   * handle.
   *
   * @param comm the communicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Comm(Comm comm) {
    this(duplicateOf(comm));
  }

  /** The handle of a new duplicate of comm, for the constructors of subclasses. */
  static long duplicateOf(Comm comm) {
    CommArgs.notNull(comm, "comm").live();
    MPI.enter();
    return comm.dup();
  }

  private static native void init();

  /** Caches what the point-to-point natives need beyond the fields of the other classes. */
  private static native void initPointToPoint();

  /** Stores a predefined communicator in handle: 0 COMM_NULL, 1 COMM_SELF, 2 COMM_WORLD. */
  native void GetComm(int code);

  /**
   * The number of processes in the communicator (of the local group, for an
   * intercommunicator).
   *
   * @return the size ({@link MPI#UNDEFINED} if MPI fails and returns)
   */
  public native int Size();

  /**
   * The rank of the calling process in the communicator (in the local
   * group, for an intercommunicator).
   *
   * @return the rank, from 0 to {@link #Size} - 1 ({@link MPI#UNDEFINED} if
   *     MPI fails and returns)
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
   * communicator calls it. The object may not be used afterwards.
   *
   * @throws IllegalStateException if this communicator was freed already,
   *     or is {@link MPI#COMM_WORLD} or {@link MPI#COMM_SELF}, which MPI
   *     frees itself at the end
   */
  public void Free() {
    live();
    if (this == MPI.COMM_WORLD || this == MPI.COMM_SELF || handle == MPI.COMM_WORLD.handle
        || handle == MPI.COMM_SELF.handle) {
      throw new IllegalStateException("MPI.COMM_WORLD and MPI.COMM_SELF are not freed by the program: "
          + "MPI frees them in MPI.Finalize");
    }
    MPI.enter();
    free();
  }

  /**
   * Gives the communicator the error handler errhandler: with
   * {@link MPI#ERRORS_RETURN}, every call on this communicator (and, on
   * {@link MPI#COMM_WORLD}, every call that belongs to no communicator) that
   * MPI fails throws {@link MPIException}; with
   * {@link MPI#ERRORS_ARE_FATAL}, MPI's default, MPI ends the job inside the
   * call. Duplicates made afterwards inherit the handler. Local.
   *
   * @param errhandler the error handler
   * @throws NullPointerException if errhandler is null
   * @throws IllegalStateException if this communicator was freed
   */
  public void Set_errhandler(Errhandler errhandler) {
    CommArgs.notNull(errhandler, "errhandler");
    live();
    MPI.enter();
    setErrhandler(errhandler.handle);
  }

  /**
   * The error handler of the communicator. Local.
   *
   * @return {@link MPI#ERRORS_RETURN} or {@link MPI#ERRORS_ARE_FATAL}, or a
   *     new Errhandler object for another handler
   * @throws IllegalStateException if this communicator was freed
   */
  public Errhandler Get_errhandler() {
    live();
    MPI.enter();
    return Errhandler.of(getErrhandler());
  }

  // ---- Communicator basics ----

  /**
   * A new communicator with the same group, the same topology and a new
   * context (MPI_Comm_dup), of the receiver's class: an {@link Intracomm},
   * {@link Intercomm}, {@link Cartcomm} (same grid) or {@link Graphcomm}
   * (same graph). Messages on the duplicate never match receives on the
   * original. Collective: every process of the communicator calls it.
   *
   * @return the duplicate, to free with {@link #Free} (null if MPI fails and
   *     returns)
   * @throws IllegalStateException if this communicator was freed
   */
  public Comm Dup() {
    live();
    MPI.enter();
    long h = dup();
    return h == Intracomm.nullHandle() ? null : sameKind(h);
  }

  /** A communicator of the receiver's class around h (a duplicate of the receiver). */
  Comm sameKind(long h) {
    return new Comm(h);
  }

  /**
   * How two communicators compare. Local: no communication.
   *
   * @param comm1 a communicator
   * @param comm2 another communicator
   * @return {@link MPI#IDENT} (the same communicator), {@link MPI#CONGRUENT}
   *     (the same group in the same order, another context),
   *     {@link MPI#SIMILAR} (the same processes in another order) or
   *     {@link MPI#UNEQUAL}
   * @throws NullPointerException if comm1 or comm2 is null
   */
  public static int Compare(Comm comm1, Comm comm2) {
    CommArgs.notNull(comm1, "comm1");
    CommArgs.notNull(comm2, "comm2");
    MPI.enter();
    return compare(comm1.handle, comm2.handle);
  }

  /**
   * Ends every process of the job (MPI_Abort); does not return. mpirun ends
   * with errorcode as its exit status.
   *
   * @param errorcode the error code handed to the job's environment
   */
  public void Abort(int errorcode) {
    abort(errorcode);
  }

  /**
   * Whether this is an intercommunicator. Local.
   *
   * @return true for an intercommunicator, false for an intracommunicator
   * @throws IllegalStateException if this communicator was freed
   */
  public boolean Test_inter() {
    live();
    MPI.enter();
    return testInter();
  }

  // ---- Blocking point-to-point ----

  /**
   * Sends count items of type from buf at offset to dest with tag, in
   * standard mode: returns once buf may be reused (MPI may have buffered the
   * message, or the receive may have taken it).
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL} (nothing is sent)
   * @param tag the message's tag, not negative
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   */
  public void Send(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(STANDARD, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send}, in synchronous mode: returns only once the matching
   * receive has started.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   */
  public void Ssend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(SYNCHRONOUS, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send}, in buffered mode: the message is copied into the
   * buffer attached with {@link MPI#Buffer_attach}, and the call returns at
   * once. The attached buffer needs room for the message's bytes plus
   * {@link MPI#BSEND_OVERHEAD}; MPI's error handler takes a buffer too small.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   */
  public void Bsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(BUFFERED, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send}, in ready mode: the matching receive must be posted
   * already (MPI's error otherwise).
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   */
  public void Rsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(READY, buf, offset, count, type, dest, tag);
  }

  private void sendIn(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    checkSend(buf, offset, count, type, dest, tag);
    MPI.enter();
    send(mode, buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
         CommArgs.spanLength(count, type), dest, tag);
  }

  /**
   * Receives a message of at most count items of type into buf at offset,
   * from source with tag, and waits until it has arrived. Only the items
   * that arrive are written; a longer message is MPI's truncation error.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @param source the sender's rank, {@link MPI#ANY_SOURCE}, or
   *     {@link MPI#PROC_NULL} (returns at once, nothing written)
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return a new status: the true source and tag, and the bytes received
   *     ({@link Status#Get_count} and {@link Status#Get_elements} count them)
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     source or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   */
  public Status Recv(Object buf, int offset, int count, Datatype type, int source, int tag) {
    checkReceive(buf, offset, count, type, source, tag);
    return recvInto(buf, offset, count, type, source, tag, Status.fresh());
  }

  /**
   * As {@link #Recv(Object, int, int, Datatype, int, int)}, filling and
   * returning the status given, so that a loop allocates nothing.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return status, filled
   * @throws NullPointerException if buf, type or status is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     source or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator, type or status was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   */
  public Status Recv(Object buf, int offset, int count, Datatype type, int source, int tag, Status status) {
    checkReceive(buf, offset, count, type, source, tag);
    return recvInto(buf, offset, count, type, source, tag, CommArgs.status(status));
  }

  private Status recvInto(Object buf, int offset, int count, Datatype type, int source, int tag, Status status) {
    MPI.enter();
    recv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
         CommArgs.spanLength(count, type), type.derived, source, tag, status);
    return status;
  }

  /**
   * Sends sendcount items to dest and receives at most recvcount items from
   * source, both at once, so that a ring or a halo exchange cannot
   * deadlock. The two buffers must not overlap (see
   * {@link #Sendrecv_replace}).
   *
   * @param sendbuf the send buffer: a Java array of the element type of
   *     sendtype's base type, or a direct ByteBuffer
   * @param sendoffset the first sent item's place, in elements
   * @param sendcount the number of items sent, not negative
   * @param sendtype the datatype of the items sent
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param sendtag the tag of the message sent, not negative
   * @param recvbuf the receive buffer: a Java array of the element type of
   *     recvtype's base type, or a writable direct ByteBuffer
   * @param recvoffset the first received item's place, in elements
   * @param recvcount the most items received, not negative
   * @param recvtype the datatype of the items received
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param recvtag the tag of the message received, not negative, or {@link MPI#ANY_TAG}
   * @return a new status of the received message
   * @throws NullPointerException if a buffer or a datatype is null
   * @throws IllegalArgumentException if a buffer does not suit its datatype,
   *     or a count, rank or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if items do not lie inside their buffer
   * @throws IllegalStateException if this communicator or a datatype was freed
   * @throws java.nio.ReadOnlyBufferException if recvbuf is a read-only ByteBuffer
   */
  public Status Sendrecv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, int dest, int sendtag,
                         Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int source,
                         int recvtag) {
    live();
    int n = peers();
    CommArgs.itemsInArray(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.dest(dest, n);
    CommArgs.sendTag(sendtag, "sendtag");
    CommArgs.receiveBuffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.source(source, n);
    CommArgs.receiveTag(recvtag, "recvtag");
    Status status = Status.fresh();
    MPI.enter();
    sendrecv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType,
             CommArgs.spanStart(sendoffset, sendcount, sendtype), CommArgs.spanLength(sendcount, sendtype), dest,
             sendtag, recvbuf, recvoffset, recvcount, recvtype.handle, recvtype.baseType,
             CommArgs.spanStart(recvoffset, recvcount, recvtype), CommArgs.spanLength(recvcount, recvtype),
             recvtype.derived, source, recvtag, status);
    return status;
  }

  /**
   * Sends count items of buf to dest and replaces them with at most count
   * items received from source, at once.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items sent, and the most received; not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param sendtag the tag of the message sent, not negative
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param recvtag the tag of the message received, not negative, or {@link MPI#ANY_TAG}
   * @return a new status of the received message
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     a rank or a tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   */
  public Status Sendrecv_replace(Object buf, int offset, int count, Datatype type, int dest, int sendtag,
                                 int source, int recvtag) {
    live();
    int n = peers();
    CommArgs.receiveBuffer(buf, offset, count, type, "buf");
    CommArgs.dest(dest, n);
    CommArgs.sendTag(sendtag, "sendtag");
    CommArgs.source(source, n);
    CommArgs.receiveTag(recvtag, "recvtag");
    Status status = Status.fresh();
    MPI.enter();
    sendrecvReplace(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
                    CommArgs.spanLength(count, type), dest, sendtag, source, recvtag, status);
    return status;
  }

  /**
   * Waits for a message from source with tag and returns its status without
   * receiving it: its true source and tag, and its size
   * ({@link Status#Get_count}), to size the receive.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return a new status of the message
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   */
  public Status Probe(int source, int tag) {
    checkProbe(source, tag);
    Status status = Status.fresh();
    MPI.enter();
    probe(source, tag, status);
    return status;
  }

  /**
   * As {@link #Probe}, without waiting.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return a new status of a matching message that waits to be received,
   *     or null when there is none
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   */
  public Status Iprobe(int source, int tag) {
    checkProbe(source, tag);
    // A status kept per thread for the next Iprobe that finds nothing, so a
    // polling loop allocates nothing.
    PerThread t = PerThread.get();
    Status status = t.spareProbe != null ? t.spareProbe : Status.fresh();
    MPI.enter();
    if (iprobe(source, tag, status)) {
      t.spareProbe = null;
      return status;
    }
    t.spareProbe = status;
    return null;
  }

  // ---- Non-blocking point-to-point ----

  /**
   * Starts a standard-mode send of count items of type from buf at offset
   * to dest with tag, and returns at once. A Java array's items are copied
   * now, so the array may be changed right after the call; a direct buffer
   * is sent from in place and must not be changed until the request
   * completes.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the request of the send, to complete with {@link Request#Wait} or its kin
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Request Isend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(STANDARD, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Isend}, in synchronous mode: the request completes only once
   * the matching receive has started.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the request of the send
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Request Issend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(SYNCHRONOUS, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Isend}, in buffered mode, through the buffer attached with
   * {@link MPI#Buffer_attach}: the request completes as soon as the message
   * is copied there.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the request of the send
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Request Ibsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(BUFFERED, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Isend}, in ready mode: the matching receive must be posted
   * already.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the request of the send
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Request Irsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(READY, buf, offset, count, type, dest, tag);
  }

  private Request isendIn(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    checkSend(buf, offset, count, type, dest, tag);
    MPI.enter();
    return Request.ofPost(isend(mode, buf, offset, count, type.handle, type.baseType,
                                CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type), dest, tag),
                          buf, count, type);
  }

  /**
   * Starts a receive of at most count items of type into buf at offset,
   * from source with tag, and returns at once. Into a Java array the data
   * is stored when the request completes, by whichever call completes it;
   * until then the array must not be read or written at the items' places
   * (elsewhere it may). A direct buffer is received into in place.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return the request of the receive, to complete with {@link Request#Wait} or its kin
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     source or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   * @throws OutOfMemoryError if no native memory is left to receive into
   */
  public Request Irecv(Object buf, int offset, int count, Datatype type, int source, int tag) {
    checkReceive(buf, offset, count, type, source, tag);
    MPI.enter();
    return Request.ofPost(irecv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
                                CommArgs.spanLength(count, type), type.derived, source, tag),
                          buf, count, type);
  }

  // ---- Checks shared by the calls above ----

  /** The communicator must not be freed. */
  void live() {
    if (handle == Intracomm.nullHandle()) {
      throw new IllegalStateException("the communicator was freed");
    }
  }

  /** The number of ranks a point-to-point call may name, asked of MPI on first use. */
  int peers() {
    if (peers < 0) {
      peers = groupOfPeersSize();
    }
    return peers;
  }

  /** The size of the group that point-to-point ranks name: this communicator's own. */
  int groupOfPeersSize() {
    return Size();
  }

  private void checkSend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    live();
    CommArgs.itemsInArray(buf, offset, count, type, "buf");
    CommArgs.dest(dest, peers());
    CommArgs.sendTag(tag, "tag");
  }

  private void checkReceive(Object buf, int offset, int count, Datatype type, int source, int tag) {
    live();
    CommArgs.receiveBuffer(buf, offset, count, type, "buf");
    CommArgs.source(source, peers());
    CommArgs.receiveTag(tag, "tag");
  }

  private void checkProbe(int source, int tag) {
    live();
    CommArgs.source(source, peers());
    CommArgs.receiveTag(tag, "tag");
  }

  // ---- Natives of the calls above ----
  //
  // Unlike the natives of the collectives, these do not call clearFreeList
  // themselves: the Java method opens with MPI.enter (the thread check and
  // the drain of the free list) just before it calls one, which costs a Java
  // call instead of a JNI up-call and a class lookup. Each native refuses a
  // call when MPI does not run, and raises MPIException for an error that
  // MPI returns. Buffers arrive checked; lo and n give the span of
  // elements the items reach (from the start of the buffer), type and code
  // the datatype's handle and base-type code.

  private native long dup();

  private native void setErrhandler(long errhandler);

  private native long getErrhandler();

  private static native int compare(long comm1, long comm2);

  private native void abort(int errorcode);

  private native boolean testInter();

  private native void send(int mode, Object buf, int offset, int count, long type, int code, int lo, int n,
                           int dest, int tag);

  private native void recv(Object buf, int offset, int count, long type, int code, int lo, int n,
                           boolean derived, int source, int tag, Status status);

  private native void sendrecv(Object sendbuf, int sendoffset, int sendcount, long sendtype, int sendcode,
                               int sendlo, int sendn, int dest, int sendtag, Object recvbuf, int recvoffset,
                               int recvcount, long recvtype, int recvcode, int recvlo, int recvn,
                               boolean recvderived, int source, int recvtag, Status status);

  private native void sendrecvReplace(Object buf, int offset, int count, long type, int code, int lo, int n,
                                      int dest, int sendtag, int source, int recvtag, Status status);

  private native void probe(int source, int tag, Status status);

  private native boolean iprobe(int source, int tag, Status status);

  private native long isend(int mode, Object buf, int offset, int count, long type, int code, int lo, int n,
                            int dest, int tag);

  private native long irecv(Object buf, int offset, int count, long type, int code, int lo, int n,
                            boolean derived, int source, int tag);
}
