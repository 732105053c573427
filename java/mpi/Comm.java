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
 * receives also take {@link MPI#ANY_SOURCE} and {@link MPI#ANY_TAG}; tags run
 * from 0 to the communicator's {@link MPI#TAG_UB} ({@link #Attr_get}).
 *
 * <h2>Errors</h2>
 *
 * <p>There are two kinds of error, and they are handled apart.
 *
 * <ul>
 *   <li>Java mistakes that the front can see: a null argument, a freed
 *       object or a null handle ({@link MPI#COMM_NULL}, ...) where a real one
 *       is needed, an array too short for its items, a rank, tag, count,
 *       root, color or dimension that MPI would refuse, a call on a freed
 *       communicator, a call before {@link MPI#Init} or after
 *       {@link MPI#Finalize}. Each throws the usual Java exception
 *       (NullPointerException, IllegalArgumentException,
 *       ArrayIndexOutOfBoundsException, IllegalStateException, or
 *       ReadOnlyBufferException for a read-only ByteBuffer to receive into)
 *       before any MPI call, with nothing changed, under every error handler.
 *   <li>Errors that only MPI can see: a message longer than the receive
 *       buffer, a buffered send with no room for its message, counts that
 *       disagree between the processes of a collective, a ready send whose
 *       receive was not posted, ... MPI hands them to the error handler of
 *       the communicator that the call is on; calls that belong to no
 *       communicator (groups, datatypes, statuses, {@link MPI#Buffer_attach}
 *       and {@link MPI#Buffer_detach}) use that of {@link MPI#COMM_WORLD}.
 *       Open MPI 4.1 does not see every such error: on
 *       {@link MPI#COMM_SELF}, a message longer than a receive posted before
 *       it arrives truncated, with no error (as Sendrecv to self does).
 * </ul>
 *
 * <p>Under {@link MPI#ERRORS_ARE_FATAL}, the handler that every communicator
 * starts with, MPI prints its own message, naming its function and the error
 * ("An error occurred in MPI_Recv ... MPI_ERR_TRUNCATE: message truncated
 * ... MPI_ERRORS_ARE_FATAL ..."), and ends every process of the job with a
 * status that is not 0: the call never returns, and no Java exception is
 * thrown.
 *
 * <p>Under {@link MPI#ERRORS_RETURN}, given with {@link #Set_errhandler}, MPI
 * returns the error and the call throws {@link MPIException} (the error code
 * and class, and a message naming MPI's function and the Java call) once it
 * has released what it took: no buffer stays lent, no request record or
 * scratch memory is left behind. What the call leaves:
 *
 * <ul>
 *   <li>a receive ({@link #Recv}, {@link #Sendrecv},
 *       {@link #Sendrecv_replace}) has stored into its buffer what MPI wrote
 *       (of a truncated message, what fits), and filled its status with what
 *       MPI reports (source, tag, the bytes received) and with the error code
 *       ({@link Status#Get_error});
 *   <li>a call that completes requests ({@link Request#Wait},
 *       {@link Request#Test} and the calls on sets of requests) has completed
 *       what MPI completed: such a request is the null request, its
 *       receive's data stored as above and its status filled. A set throws
 *       {@link MPI#ERR_IN_STATUS} when requests failed on their own: each
 *       status's Get_error tells which (the forms that fill statuses given
 *       keep them for the caller, see {@link Request#Waitall(Request[],
 *       Status[])}); a request that MPI left pending ({@link MPI#ERR_PENDING}
 *       in its status) stays active and may be completed later;
 *   <li>a post ({@link #Isend}, {@link #Irecv} and their kin) that MPI
 *       refuses makes no request;
 *   <li>a collective stores nothing into its Java arrays (a direct buffer
 *       holds whatever MPI wrote into it);
 *   <li>a call that makes a communicator or a group makes none, and a query
 *       returns nothing.
 * </ul>
 *
 * <p>The communicator stays usable afterwards (but see {@link #Bsend}). A
 * communicator made from another ({@link #Dup}, {@link Intracomm#Split},
 * {@link Intracomm#Create_cart}, ...) starts with the other's error handler.
 *
 * <p>Buffers of {@link MPI#OBJECT} are {@code Object[]} arrays whose objects
 * travel serialized, one MPI message per call (see {@link MPI#OBJECT});
 * {@link #Send_object} and {@link #Recv_object} move one object.
 *
 * <p>A direct ByteBuffer is used in place, with no copy. A Java array is
 * copied: a blocking call copies exactly the elements its items reach; a
 * non-blocking send copies them into native memory of its request when it
 * is posted, and a non-blocking receive receives into native memory and
 * stores the data into the array when its request completes, so the garbage
 * collector may move the array at any time.
 *
 * <p>At {@link MPI#THREAD_SINGLE} (after {@link MPI#Init}) and
 * {@link MPI#THREAD_FUNNELED}, the blocking calls ({@link #Send},
 * {@link #Ssend}, {@link #Bsend}, {@link #Rsend}, {@link #Recv},
 * {@link #Sendrecv}, {@link #Sendrecv_replace}) lend MPI the items' span of
 * a Java array of 16 KiB or more in place instead, as a direct buffer, with
 * no copy: as fast as a direct buffer. The array is held in a JNI critical
 * region while the call runs, so the garbage collector cannot move it: another
 * thread of the program (at THREAD_FUNNELED) that needs a collection
 * meanwhile waits until the call returns, however long the call waits for
 * its peer. Only the thread that started MPI may call MPI at those levels, so
 * no such thread can be the one that the call waits for. A receive into a
 * {@code boolean[]} is copied all the same, and so is the sending side of a
 * Sendrecv whose two sides overlap in one array. At
 * {@link MPI#THREAD_SERIALIZED} and {@link MPI#THREAD_MULTIPLE} every array
 * is copied. Either way the call writes only the items (the elements
 * between the items of a derived datatype keep their values), and a failed
 * receive leaves in the array what MPI wrote, as in a direct buffer.
 *
 * <p>Threads (see {@link MPI#THREAD_SINGLE}): at {@link MPI#THREAD_MULTIPLE}
 * any number of threads may call a communicator's methods at once, blocking
 * ones included; a thread that waits in {@link #Recv} or {@link #Probe}
 * holds no lock of the binding, so other threads send and receive meanwhile.
 * MPI matches a message by communicator, source and tag only: threads that
 * receive at once on one communicator should each receive on tags of their
 * own, or each use a communicator of their own ({@link #Dup}). A
 * communicator's own collectives ({@link Intracomm}) must come in the same
 * order on every process, so threads that make collectives at once each
 * need their own communicator. Each thread's statuses and buffer copies are
 * its own, so threads never see one another's. At
 * {@link MPI#THREAD_SERIALIZED} any thread may call, one at a time; at
 * THREAD_SINGLE and THREAD_FUNNELED another thread than the one that started
 * MPI is refused with IllegalStateException before MPI is reached.
 */
public class Comm {
  /**
   * The MPI_Comm of the communicator. Only the binding writes it: a handle
   * that MPI did not make would crash the JVM inside MPI, so no subclass
   * outside the package sees it.
   */
  long handle;
  /**
   * The ranks a point-to-point call may name: the size of the (remote) group;
   * -1 until asked. Threads: a plain int that threads may race to fill, which
   * is safe at every level: a group never changes, so every thread that finds
   * -1 asks MPI and writes the same value, and an int is read and written
   * whole.
   */
  private int peers = -1;
  /** The request of the Idup that makes this communicator; null for one made otherwise. */
  private Request idup;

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
   * @return the size
   * @throws IllegalStateException if this communicator was freed, or is
   *     {@link MPI#COMM_NULL}
   */
  public native int Size();

  /**
   * The rank of the calling process in the communicator (in the local
   * group, for an intercommunicator).
   *
   * @return the rank, from 0 to {@link #Size} - 1
   * @throws IllegalStateException if this communicator was freed, or is
   *     {@link MPI#COMM_NULL}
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
   * @throws IllegalStateException if this communicator was freed
   */
  public Group Group() {
    live();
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
   * @throws IllegalArgumentException if errhandler is
   *     {@link MPI#ERRHANDLER_NULL}
   * @throws IllegalStateException if this communicator was freed
   */
  public void Set_errhandler(Errhandler errhandler) {
    live();
    CommArgs.notNull(errhandler, "errhandler");
    if (errhandler == MPI.ERRHANDLER_NULL || errhandler.handle == MPI.ERRHANDLER_NULL.handle) {
      throw new IllegalArgumentException("errhandler is MPI.ERRHANDLER_NULL: give MPI.ERRORS_RETURN or "
          + "MPI.ERRORS_ARE_FATAL");
    }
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
   * @return the duplicate, to free with {@link #Free}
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
   * @throws IllegalArgumentException if comm1 or comm2 is {@link MPI#COMM_NULL}
   * @throws IllegalStateException if comm1 or comm2 was freed
   */
  public static int Compare(Comm comm1, Comm comm2) {
    liveArgument(comm1, "comm1");
    liveArgument(comm2, "comm2");
    MPI.enter();
    return compare(comm1.handle, comm2.handle);
  }

  /**
   * Ends every process of the job (MPI_Abort); does not return. mpirun ends
   * with errorcode as its exit status.
   *
   * @param errorcode the error code handed to the job's environment
   * @throws IllegalStateException if this communicator was freed (abort
   *     through a live one, {@link MPI#COMM_WORLD} say)
   */
  public void Abort(int errorcode) {
    live();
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

  /**
   * The value of a predefined attribute of the communicator
   * (MPI_Comm_get_attr). Local.
   *
   * @param keyval {@link MPI#TAG_UB} (the largest tag, at least 32767),
   *     {@link MPI#HOST} (the rank of a host process, or
   *     {@link MPI#PROC_NULL}), {@link MPI#IO} (a rank that may do I/O,
   *     {@link MPI#ANY_SOURCE} for every rank) or {@link MPI#WTIME_IS_GLOBAL}
   *     (1 when {@link MPI#Wtime} agrees on every process, else 0)
   * @return the value, or {@link MPI#UNDEFINED} when MPI sets no such
   *     attribute on this communicator (Open MPI sets them on
   *     {@link MPI#COMM_WORLD} and the communicators made from it, not on
   *     {@link MPI#COMM_SELF})
   * @throws IllegalArgumentException if keyval is not one of these keys
   * @throws IllegalStateException if this communicator was freed
   */
  public int Attr_get(int keyval) {
    live();
    if (keyval != MPI.TAG_UB && keyval != MPI.HOST && keyval != MPI.IO && keyval != MPI.WTIME_IS_GLOBAL) {
      throw new IllegalArgumentException("keyval " + keyval + " is not a predefined attribute key (MPI.TAG_UB, "
          + "MPI.HOST, MPI.IO or MPI.WTIME_IS_GLOBAL)");
    }
    MPI.enter();
    return attrGet(keyval);
  }

  /**
   * The kind of topology of the communicator (MPI_Topo_test). Local.
   *
   * @return {@link MPI#CART}, {@link MPI#GRAPH}, {@link MPI#DIST_GRAPH}, or
   *     {@link MPI#UNDEFINED} for a communicator without a topology
   * @throws IllegalStateException if this communicator was freed
   */
  public int Topo_test() {
    live();
    MPI.enter();
    return topoTest();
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
   * {@link MPI#BSEND_OVERHEAD}; a message with no room is MPI's error
   * {@link MPI#ERR_BUFFER}, which goes to the communicator's error handler.
   *
   * <p>Without an attached buffer Open MPI 4.1 still sends a small message
   * at once, as a standard send would go out eagerly: up to a few KiB
   * (under 4 KiB between two processes of one host over shared memory,
   * under 64 KiB over TCP, only the smallest on {@link MPI#COMM_SELF}); a
   * larger one fails with ERR_BUFFER. After such a failure Open MPI never delivers a later
   * message from the same sender to the same receiver on that communicator,
   * collectives included (a receive of it waits for ever): messages between
   * other pairs of processes, the other way between the same two, and on
   * other communicators go on as before. Attach a buffer before buffered
   * sends, and after an ERR_BUFFER go on with another communicator
   * ({@link #Dup} one beforehand) for that pair.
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
    if (type.baseType == Datatype.OBJECT) {
      ObjectMessages.send(this, mode, (Object[]) buf, offset, count, type, dest, tag);
      return;
    }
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
    if (type.baseType == Datatype.OBJECT) {
      return ObjectMessages.recv(this, (Object[]) buf, offset, count, type, source, tag, status);
    }
    MPI.enter();
    recv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
         CommArgs.spanLength(count, type), type.derived, source, tag, status);
    return status;
  }

  /**
   * Sends sendcount items to dest and receives at most recvcount items from
   * source, both at once, so that a ring or a halo exchange cannot
   * deadlock. The items sent and those received must not overlap in a
   * direct ByteBuffer given as both buffers (IllegalArgumentException; see
   * {@link #Sendrecv_replace}); a Java array may be both, as the binding
   * copies it.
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
    if (sendbuf == recvbuf) {
      CommArgs.notAliased(sendbuf, CommArgs.reach(sendoffset, sendcount, sendtype),
                          CommArgs.reach(recvoffset, recvcount, recvtype));
    }
    if (sendtype.baseType == Datatype.OBJECT || recvtype.baseType == Datatype.OBJECT) {
      return ObjectMessages.sendrecv(this, sendbuf, sendoffset, sendcount, sendtype, dest, sendtag, recvbuf, recvoffset,
                                     recvcount, recvtype, source, recvtag);
    }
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
    if (type.baseType == Datatype.OBJECT) {
      return ObjectMessages.sendrecvReplace(this, (Object[]) buf, offset, count, type, dest, sendtag, source, recvtag);
    }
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
   * As {@link #Probe(int, int)}, filling and returning the status given, so
   * that a loop allocates nothing.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return status, filled
   * @throws NullPointerException if status is null
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator or status was freed
   */
  public Status Probe(int source, int tag, Status status) {
    checkProbe(source, tag);
    CommArgs.status(status);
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
    Status status = t.spareProbe != null ? t.spareProbe : Status.fresh(t);
    MPI.enter();
    if (iprobe(source, tag, status)) {
      t.spareProbe = null;
      return status;
    }
    t.spareProbe = status;
    return null;
  }

  /**
   * As {@link #Iprobe(int, int)}, filling the status given when a message
   * waits.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return status, filled, when a matching message waits to be received;
   *     null when there is none (status is then left as it was)
   * @throws NullPointerException if status is null
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator or status was freed
   */
  public Status Iprobe(int source, int tag, Status status) {
    checkProbe(source, tag);
    CommArgs.status(status);
    MPI.enter();
    return iprobe(source, tag, status) ? status : null;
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
    if (type.baseType == Datatype.OBJECT) {
      return ObjectMessages.isend(this, mode, (Object[]) buf, offset, count, type, dest, tag);
    }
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
    if (type.baseType == Datatype.OBJECT) {
      return ObjectMessages.irecv(this, (Object[]) buf, offset, count, type, source, tag);
    }
    MPI.enter();
    return Request.ofPost(irecv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
                                CommArgs.spanLength(count, type), type.derived, source, tag),
                          buf, count, type);
  }

  // ---- Packing ----

  /**
   * Packs incount items of type from inbuf at offset into outbuf from byte
   * position on, as MPI_Pack packs them on this communicator, and returns
   * the position after them: the next item packed goes there, and a message
   * of that many bytes of {@link MPI#PACKED} (sent from outbuf) is read by
   * {@link #Unpack}, or by C's MPI_Unpack, on any process of the
   * communicator. Local.
   *
   * @param inbuf the items: a Java array of the element type of type's base
   *     type, or a direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param incount the number of items, not negative
   * @param type the datatype of the items; not freed
   * @param outbuf the packed bytes
   * @param position where the items' bytes go in outbuf, from 0 to its length
   * @return the position after the items' bytes
   * @throws NullPointerException if inbuf, type or outbuf is null
   * @throws IllegalArgumentException if inbuf does not suit type, or incount
   *     is negative
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside
   *     inbuf, position is outside outbuf, or outbuf has not the room
   *     {@link #Pack_size} tells from position on
   * @throws IllegalStateException if this communicator or type was freed
   */
  public int Pack(Object inbuf, int offset, int incount, Datatype type, byte[] outbuf, int position) {
    live();
    CommArgs.itemsInArray(inbuf, offset, incount, type, "inbuf");
    packedPosition(outbuf, position, "outbuf");
    MPI.enter();
    return pack(inbuf, offset, incount, type.handle, type.baseType, CommArgs.spanStart(offset, incount, type),
                CommArgs.spanLength(incount, type), outbuf, position);
  }

  /**
   * Unpacks outcount items of type into outbuf at offset from the packed
   * bytes of inbuf from byte position on, as MPI_Unpack does on this
   * communicator, and returns the position after them. Only the items'
   * elements are written; the elements between them keep their values.
   * Local.
   *
   * @param inbuf the packed bytes (from {@link #Pack}, C's MPI_Pack, or a
   *     message of {@link MPI#PACKED})
   * @param position where the items' bytes start in inbuf, from 0 to its length
   * @param outbuf where the items go: a Java array of the element type of
   *     type's base type, or a writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param outcount the number of items, not negative
   * @param type the datatype of the items; not freed
   * @return the position after the items' bytes
   * @throws NullPointerException if inbuf, outbuf or type is null
   * @throws IllegalArgumentException if outbuf does not suit type, or
   *     outcount is negative
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside
   *     outbuf, position is outside inbuf, or inbuf holds fewer bytes from
   *     position on than outcount items take
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if outbuf is a read-only ByteBuffer
   */
  public int Unpack(byte[] inbuf, int position, Object outbuf, int offset, int outcount, Datatype type) {
    live();
    packedPosition(inbuf, position, "inbuf");
    CommArgs.receiveBuffer(outbuf, offset, outcount, type, "outbuf");
    MPI.enter();
    return unpack(inbuf, position, outbuf, offset, outcount, type.handle, type.baseType,
                  CommArgs.spanStart(offset, outcount, type), CommArgs.spanLength(outcount, type), type.derived);
  }

  /**
   * The bytes that incount items of type take when packed on this
   * communicator (MPI_Pack_size): the room {@link #Pack} needs. Local.
   *
   * @param incount the number of items, not negative
   * @param type the datatype of the items; not freed
   * @return the bytes
   * @throws NullPointerException if type is null
   * @throws IllegalArgumentException if incount is negative, or the items
   *     take more than {@code Integer.MAX_VALUE} bytes
   * @throws IllegalStateException if this communicator or type was freed
   */
  public int Pack_size(int incount, Datatype type) {
    live();
    CommArgs.notNull(type, "type").checkUsable("type");
    CommArgs.count(incount, "incount");
    MPI.enter();
    return packSize(incount, type.handle);
  }

  private static void packedPosition(byte[] packed, int position, String name) {
    CommArgs.notNull(packed, name);
    if (position < 0 || position > packed.length) {
      throw new ArrayIndexOutOfBoundsException("position " + position + " is outside " + name + " of length "
          + packed.length);
    }
  }

  // ---- Object messages: the short forms ----

  /**
   * Sends one object to dest with tag, in standard mode: Send of
   * {@code new Object[] {obj}} with {@link MPI#OBJECT}. The object, and all
   * it refers to, is serialized now (see {@link MPI#OBJECT}); the call
   * returns once the message's bytes may be reused, as Send does.
   *
   * @param obj a serializable object, or null
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL} (nothing is
   *     sent or serialized)
   * @param tag the message's tag, not negative
   * @throws IllegalArgumentException if dest or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   * @throws ObjectMessageException if obj cannot be serialized; nothing is sent
   */
  public void Send_object(Object obj, int dest, int tag) {
    Send(new Object[] {obj}, 0, 1, MPI.OBJECT, dest, tag);
  }

  /**
   * Starts a send of one object, as {@link #Send_object} but returning at
   * once: the object is serialized now, so it may be changed right after
   * the call.
   *
   * @param obj a serializable object, or null
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the request of the send
   * @throws IllegalArgumentException if dest or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   * @throws ObjectMessageException if obj cannot be serialized; nothing is sent
   */
  public Request Isend_object(Object obj, int dest, int tag) {
    return Isend(new Object[] {obj}, 0, 1, MPI.OBJECT, dest, tag);
  }

  /**
   * Receives one object from source with tag: Recv of one item of
   * {@link MPI#OBJECT}. A message of more objects is MPI's truncation error
   * (see {@link MPI#OBJECT}).
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE}, or
   *     {@link MPI#PROC_NULL} (null at once)
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return the object received (null for a null object, or from PROC_NULL)
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   * @throws ObjectMessageException if the message is not an object message
   *     or does not deserialize; it is received and dropped
   */
  public Object Recv_object(int source, int tag) {
    Object[] one = new Object[1];
    Recv(one, 0, 1, MPI.OBJECT, source, tag);
    return one[0];
  }

  /**
   * As {@link #Recv_object(int, int)}, filling status with the message's
   * source, tag and count ({@link Status#Get_count} of {@link MPI#OBJECT}:
   * 1, or 0 from PROC_NULL).
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return the object received
   * @throws NullPointerException if status is null
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator or status was freed
   * @throws ObjectMessageException if the message is not an object message
   *     or does not deserialize; it is received and dropped
   */
  public Object Recv_object(int source, int tag, Status status) {
    Object[] one = new Object[1];
    Recv(one, 0, 1, MPI.OBJECT, source, tag, status);
    return one[0];
  }

  /**
   * Sends one object to dest and receives one from source, at once:
   * Sendrecv of one item of {@link MPI#OBJECT} each way.
   *
   * @param obj the object sent: serializable, or null
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param sendtag the tag of the message sent, not negative
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param recvtag the tag of the message received, not negative, or {@link MPI#ANY_TAG}
   * @return the object received (null from PROC_NULL)
   * @throws IllegalArgumentException if a rank or a tag is out of range
   * @throws IllegalStateException if this communicator was freed
   * @throws ObjectMessageException if obj cannot be serialized (nothing is
   *     sent), or the message received does not deserialize
   */
  public Object Sendrecv_object(Object obj, int dest, int sendtag, int source, int recvtag) {
    Object[] in = new Object[1];
    Sendrecv(new Object[] {obj}, 0, 1, MPI.OBJECT, dest, sendtag, in, 0, 1, MPI.OBJECT, source, recvtag);
    return in[0];
  }

  // ---- Object messages: the byte transfers that carry them (ObjectMessages) ----
  //
  // An object message travels as bytes of MPI_BYTE (ObjectMessages.WIRE)
  // from and into a MessageArea, a direct buffer, which the natives lend in
  // place.

  /** A blocking send in mode of the first bytes of area. */
  void sendArea(int mode, ByteBuffer area, int bytes, int dest, int tag) {
    send(mode, area, 0, bytes, ObjectMessages.WIRE.handle, Datatype.BYTE, 0, bytes, dest, tag);
  }

  /** A blocking receive into the whole of area. */
  void recvArea(ByteBuffer area, int source, int tag, Status status) {
    int n = MessageArea.CAPACITY;
    recv(area, 0, n, ObjectMessages.WIRE.handle, Datatype.BYTE, 0, n, false, source, tag, status);
  }

  /** Posts a send in mode of the first bytes of area, sent from it in place; the record. */
  long isendArea(int mode, ByteBuffer area, int bytes, int dest, int tag) {
    return isend(mode, area, 0, bytes, ObjectMessages.WIRE.handle, Datatype.BYTE, 0, bytes, dest, tag);
  }

  /** Posts a receive into the whole of area; the record. */
  long irecvArea(ByteBuffer area, int source, int tag) {
    int n = MessageArea.CAPACITY;
    return irecv(area, 0, n, ObjectMessages.WIRE.handle, Datatype.BYTE, 0, n, false, source, tag);
  }

  /** Sendrecv of two buffers (checked, or areas with ObjectMessages.WIRE), into status. */
  void sendrecvBuffers(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, int dest, int sendtag,
                       Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int source, int recvtag,
                       Status status) {
    sendrecv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType,
             CommArgs.spanStart(sendoffset, sendcount, sendtype), CommArgs.spanLength(sendcount, sendtype), dest,
             sendtag, recvbuf, recvoffset, recvcount, recvtype.handle, recvtype.baseType,
             CommArgs.spanStart(recvoffset, recvcount, recvtype), CommArgs.spanLength(recvcount, recvtype),
             recvtype.derived, source, recvtag, status);
  }

  // ---- Persistent requests ----

  /**
   * Makes a persistent request of a standard-mode send of count items of
   * type from buf at offset to dest with tag (MPI_Send_init): inactive until
   * {@link Prequest#Start} starts it, which it does any number of times,
   * each start a send of the items the buffer holds then. A Java array's
   * items are copied in at each start; a direct buffer is sent from in place.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the persistent request, inactive, to free with {@link Request#Free}
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Prequest Send_init(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return sendInitIn(STANDARD, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send_init}, in buffered mode (MPI_Bsend_init): each start
   * sends through the buffer attached with {@link MPI#Buffer_attach}.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the persistent request, inactive
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Prequest Bsend_init(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return sendInitIn(BUFFERED, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send_init}, in synchronous mode (MPI_Ssend_init): each send
   * completes only once its receive has started.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the persistent request, inactive
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Prequest Ssend_init(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return sendInitIn(SYNCHRONOUS, buf, offset, count, type, dest, tag);
  }

  /**
   * As {@link #Send_init}, in ready mode (MPI_Rsend_init): at each start the
   * matching receive must be posted already.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the number of items of type, not negative
   * @param type the datatype of the items; not freed
   * @param dest the receiver's rank, or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative
   * @return the persistent request, inactive
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     dest or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws OutOfMemoryError if no native memory is left for the copy
   */
  public Prequest Rsend_init(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return sendInitIn(READY, buf, offset, count, type, dest, tag);
  }

  private Prequest sendInitIn(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    checkSend(buf, offset, count, type, dest, tag);
    MPI.enter();
    return new Prequest(sendInit(mode, buf, offset, count, type.handle, type.baseType,
                                 CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type), dest,
                                 tag));
  }

  /**
   * Makes a persistent request of a receive of at most count items of type
   * into buf at offset, from source with tag (MPI_Recv_init): inactive until
   * {@link Prequest#Start} starts it. Into a Java array each receive's data
   * is stored at its completion (the array's items' places must not be used
   * while the request is active); a direct buffer is received into in place.
   *
   * @param buf a Java array of the element type of type's base type, or a
   *     writable direct ByteBuffer
   * @param offset the first item's place, in elements of the base type
   * @param count the most items of type to receive, not negative
   * @param type the datatype of the items; not freed
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return the persistent request, inactive, to free with {@link Request#Free}
   * @throws NullPointerException if buf or type is null
   * @throws IllegalArgumentException if buf does not suit type, or count,
   *     source or tag is out of range
   * @throws ArrayIndexOutOfBoundsException if the items do not lie inside buf
   * @throws IllegalStateException if this communicator or type was freed
   * @throws java.nio.ReadOnlyBufferException if buf is a read-only ByteBuffer
   * @throws OutOfMemoryError if no native memory is left to receive into
   */
  public Prequest Recv_init(Object buf, int offset, int count, Datatype type, int source, int tag) {
    checkReceive(buf, offset, count, type, source, tag);
    MPI.enter();
    return new Prequest(recvInit(buf, offset, count, type.handle, type.baseType,
                                 CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type),
                                 type.derived, source, tag));
  }

  // ---- Matched probes ----

  /**
   * Waits for a message from source with tag and takes it out of the
   * matching of every other receive and probe (MPI_Mprobe): only
   * {@link Message#Mrecv} or {@link Message#Imrecv} of the message returned
   * receives it, so that threads probing the same sources cannot take each
   * other's messages. {@link Message#Get_status} gives its source, tag and
   * size.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or
   *     {@link MPI#PROC_NULL} (returns {@link MPI#MESSAGE_NO_PROC} at once)
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return the matched message, to receive exactly once
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   */
  public Message Mprobe(int source, int tag) {
    return Mprobe(source, tag, Status.fresh());
  }

  /**
   * As {@link #Mprobe(int, int)}, filling the status given with the
   * message's source, tag and size.
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return the matched message, to receive exactly once
   * @throws NullPointerException if status is null
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator or status was freed
   */
  public Message Mprobe(int source, int tag, Status status) {
    checkProbe(source, tag);
    CommArgs.status(status);
    MPI.enter();
    return Message.of(mprobe(source, tag, status), status);
  }

  /**
   * As {@link #Mprobe(int, int)}, without waiting (MPI_Improbe).
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @return the matched message, or null when no matching message waits
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator was freed
   */
  public Message Improbe(int source, int tag) {
    // A status kept per thread for the next Improbe that finds nothing, as for Iprobe.
    PerThread t = PerThread.get();
    Status status = t.spareProbe != null ? t.spareProbe : Status.fresh();
    t.spareProbe = null;
    Message m = Improbe(source, tag, status);
    if (m == null) {
      t.spareProbe = status;
    }
    return m;
  }

  /**
   * As {@link #Improbe(int, int)}, filling the status given when a message
   * matches (it is left as it was otherwise).
   *
   * @param source the sender's rank, {@link MPI#ANY_SOURCE} or {@link MPI#PROC_NULL}
   * @param tag the message's tag, not negative, or {@link MPI#ANY_TAG}
   * @param status the status to fill; not freed
   * @return the matched message, or null when no matching message waits
   * @throws NullPointerException if status is null
   * @throws IllegalArgumentException if source or tag is out of range
   * @throws IllegalStateException if this communicator or status was freed
   */
  public Message Improbe(int source, int tag, Status status) {
    checkProbe(source, tag);
    CommArgs.status(status);
    MPI.enter();
    long h = improbe(source, tag, status);
    return h == 0 ? null : Message.of(h, status);
  }

  // ---- Names and the non-blocking duplicate ----

  /**
   * Gives the communicator a name, for the program's own messages and for
   * tools (MPI_Comm_set_name). Local.
   *
   * @param name the name: fewer than {@link MPI#MAX_OBJECT_NAME} bytes in
   *     UTF-8, without the character U+0000
   * @throws NullPointerException if name is null
   * @throws IllegalArgumentException if name is too long or holds U+0000
   * @throws IllegalStateException if this communicator was freed
   */
  public void Set_name(String name) {
    live();
    CommArgs.notNull(name, "name");
    byte[] bytes = name.getBytes(java.nio.charset.StandardCharsets.UTF_8);
    if (bytes.length >= MPI.MAX_OBJECT_NAME) {
      throw new IllegalArgumentException("name has " + bytes.length + " bytes in UTF-8; MPI keeps fewer than "
          + MPI.MAX_OBJECT_NAME);
    }
    if (name.indexOf('\0') >= 0) {
      throw new IllegalArgumentException("name holds the character U+0000, which ends a name for MPI");
    }
    MPI.enter();
    setName(bytes);
  }

  /**
   * The communicator's name (MPI_Comm_get_name): the last given with
   * {@link #Set_name}, MPI's own for {@link MPI#COMM_WORLD} and
   * {@link MPI#COMM_SELF} ("MPI_COMM_WORLD", "MPI_COMM_SELF"), else empty.
   * Local.
   *
   * @return the name
   * @throws IllegalStateException if this communicator was freed
   */
  public String Get_name() {
    live();
    MPI.enter();
    byte[] bytes = getName();
    return bytes == null ? null : new String(bytes, java.nio.charset.StandardCharsets.UTF_8);
  }

  /**
   * Starts the duplication of this communicator (MPI_Comm_idup) and returns
   * at once the new communicator, of the receiver's class, as {@link #Dup}
   * would make it. It may be used once its request,
   * {@link #Idup_request()}, has completed (through {@link Request#Wait},
   * {@link Request#Waitall} or any completion call, or once
   * {@link Request#Get_status} finds it complete); before, the calls on it
   * throw IllegalStateException, but for {@link #Size}, {@link #Rank} and
   * {@link Intracomm#Barrier}, natives that check nothing, for which it is
   * MPI's error. Collective, as Dup: every
   * process of the communicator calls it, in the same order as the other
   * collectives.
   *
   * <pre>{@code
   * Intracomm copy = comm.Idup();
   * // ... other work ...
   * copy.Idup_request().Wait();
   * }</pre>
   *
   * @return the new communicator, usable once its request has completed
   * @throws IllegalStateException if this communicator was freed
   */
  public Comm Idup() {
    live();
    MPI.enter();
    Comm copy = sameKind(Intracomm.nullHandle());
    copy.idup = new Request(idup(copy));
    return copy;
  }

  /**
   * The request of the {@link #Idup} that made this communicator, to
   * complete before the communicator's first use; null for a communicator
   * that Idup did not make. Local.
   *
   * @return the request (the null request once it has completed), or null
   * @throws IllegalStateException if this communicator was freed
   */
  public Request Idup_request() {
    if (idup == null || idup.Is_null()) {
      live();  // nothing is being made: a freed communicator is refused as by every call
    }
    return idup;
  }

  // ---- Checks shared by the calls above ----

  /** The communicator must not be freed, nor be MPI.COMM_NULL, nor still be made by Idup. */
  void live() {
    if (handle == Intracomm.nullHandle()) {
      throw new IllegalStateException(this == MPI.COMM_NULL ? "the communicator is MPI.COMM_NULL"
          : idup != null && !idup.Is_null()
              ? "the communicator is being made by Idup: complete its request (Idup_request) first"
              : "the communicator was freed");
    }
  }

  /**
   * A communicator argument: not null (NullPointerException), not
   * MPI.COMM_NULL (IllegalArgumentException), not freed
   * (IllegalStateException).
   */
  static <C extends Comm> C liveArgument(C comm, String name) {
    CommArgs.notNull(comm, name);
    if (comm == MPI.COMM_NULL) {
      throw new IllegalArgumentException(name + " is MPI.COMM_NULL, not a communicator");
    }
    if (comm.handle == Intracomm.nullHandle()) {
      throw new IllegalStateException(name + " was freed");
    }
    return comm;
  }

  /** The number of ranks a point-to-point call may name, asked of MPI on first use. */
  int peers() {
    live();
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

  /** The value of the predefined attribute of key (the binding's code), MPI.UNDEFINED when unset. */
  private native int attrGet(int keyval);

  /** The topology kind: MPI.CART, MPI.GRAPH, MPI.DIST_GRAPH or MPI.UNDEFINED. */
  private native int topoTest();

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

  private native int pack(Object inbuf, int offset, int incount, long type, int code, int lo, int n, byte[] outbuf,
                          int position);

  private native int unpack(byte[] inbuf, int position, Object outbuf, int offset, int outcount, long type,
                            int code, int lo, int n, boolean derived);

  private native int packSize(int incount, long type);

  private native long sendInit(int mode, Object buf, int offset, int count, long type, int code, int lo, int n,
                               int dest, int tag);

  private native long recvInit(Object buf, int offset, int count, long type, int code, int lo, int n,
                               boolean derived, int source, int tag);

  /** MPI_Mprobe: the handle of the matched message. */
  private native long mprobe(int source, int tag, Status status);

  /** MPI_Improbe: the handle of the matched message, 0 when none matches. */
  private native long improbe(int source, int tag, Status status);

  private native void setName(byte[] name);

  /** The name in UTF-8. */
  private native byte[] getName();

  /** MPI_Comm_idup into a record that stores the new handle into copy at completion. */
  private native long idup(Comm copy);
}
