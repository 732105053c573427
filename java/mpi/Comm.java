package mpi;

import java.nio.ByteBuffer;

/**
 * A communicator: its MPI_Comm lives in handle.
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
 * handler; with an error handler that returns, the call returns and the
 * status's {@link Status#Get_error} tells the error.
 *
 * <p>A direct ByteBuffer is used in place, with no copy. A Java array is
 * copied: a blocking call copies exactly the elements its items reach; a
 * non-blocking send copies them into native memory of its request when it
 * is posted, and a non-blocking receive receives into native memory and
 * stores the data into the array when its request completes, so the garbage
 * collector may move the array at any time.
 */
public class Comm {
  /** The MPI_Comm of the communicator. */
  protected long handle;
  /** The ranks a point-to-point call may name: the size of the (remote) group; -1 until asked. */
  private int peers = -1;

  // Send modes of the send natives.
  static final int STANDARD = 0;
  static final int SYNCHRONOUS = 1;
  static final int BUFFERED = 2;
  static final int READY = 3;

  /** A status kept for the next Iprobe that finds nothing, so a polling loop allocates nothing. */
  private static Status spareProbeStatus;

  static {
    MPI.loadLibraries();
    init();
    initPointToPoint();
  }

  /** Wraps an MPI_Comm handle. */
  protected Comm(long handle) {
    this.handle = handle;
  }

  private static native void init();

  /** Caches what the point-to-point natives need beyond the fields of the other classes. */
  private static native void initPointToPoint();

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

  // ---- Communicator basics ----

  /**
   * A new communicator with the same group, the same topology and a new
   * context (MPI_Comm_dup), of the receiver's class. Collective.
   */
  public Comm Dup() {
    live();
    FreeList.drain();
    long h = dup();
    return h == Intracomm.nullHandle() ? null : sameKind(h);
  }

  /** A communicator of the receiver's class around h (a duplicate of the receiver). */
  Comm sameKind(long h) {
    return new Comm(h);
  }

  /**
   * How two communicators compare: MPI.IDENT (the same communicator),
   * MPI.CONGRUENT (the same group in the same order, another context),
   * MPI.SIMILAR (the same processes in another order) or MPI.UNEQUAL.
   */
  public static int Compare(Comm comm1, Comm comm2) {
    CommArgs.notNull(comm1, "comm1");
    CommArgs.notNull(comm2, "comm2");
    FreeList.drain();
    return compare(comm1.handle, comm2.handle);
  }

  /** Ends every process of the communicator's job with errorcode (MPI_Abort); does not return. */
  public void Abort(int errorcode) {
    abort(errorcode);
  }

  /** Whether this is an intercommunicator. */
  public boolean Test_inter() {
    live();
    FreeList.drain();
    return testInter();
  }

  // ---- Blocking point-to-point ----

  /** Sends count items of type from buf at offset to dest with tag (standard mode). */
  public void Send(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(STANDARD, buf, offset, count, type, dest, tag);
  }

  /** As Send, completing only once the receive has started (synchronous mode). */
  public void Ssend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(SYNCHRONOUS, buf, offset, count, type, dest, tag);
  }

  /**
   * As Send, through the buffer attached with {@link MPI#Buffer_attach}
   * (buffered mode): returns once the message is copied there.
   */
  public void Bsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(BUFFERED, buf, offset, count, type, dest, tag);
  }

  /** As Send, for a receive known to be posted already (ready mode). */
  public void Rsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    sendIn(READY, buf, offset, count, type, dest, tag);
  }

  private void sendIn(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    checkSend(buf, offset, count, type, dest, tag);
    FreeList.drain();
    send(mode, buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
         CommArgs.spanLength(count, type), dest, tag);
  }

  /**
   * Receives at most count items of type into buf at offset, from source
   * with tag, and returns a new status of the message.
   */
  public Status Recv(Object buf, int offset, int count, Datatype type, int source, int tag) {
    checkReceive(buf, offset, count, type, source, tag);
    return recvInto(buf, offset, count, type, source, tag, new Status());
  }

  /** As Recv, filling and returning the status given, so that a loop allocates nothing. */
  public Status Recv(Object buf, int offset, int count, Datatype type, int source, int tag, Status status) {
    checkReceive(buf, offset, count, type, source, tag);
    return recvInto(buf, offset, count, type, source, tag, CommArgs.status(status));
  }

  private Status recvInto(Object buf, int offset, int count, Datatype type, int source, int tag, Status status) {
    FreeList.drain();
    recv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
         CommArgs.spanLength(count, type), type.derived, source, tag, status);
    return status;
  }

  /**
   * Sends sendcount items to dest and receives at most recvcount items from
   * source, at once (the two buffers must not overlap); returns the status
   * of the received message.
   */
  public Status Sendrecv(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, int dest, int sendtag,
                         Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int source,
                         int recvtag) {
    live();
    int n = peers();
    CommArgs.message(sendbuf, sendoffset, sendcount, sendtype, "sendbuf");
    CommArgs.dest(dest, n);
    CommArgs.sendTag(sendtag, "sendtag");
    CommArgs.receiveBuffer(recvbuf, recvoffset, recvcount, recvtype, "recvbuf");
    CommArgs.source(source, n);
    CommArgs.receiveTag(recvtag, "recvtag");
    Status status = new Status();
    FreeList.drain();
    sendrecv(sendbuf, sendoffset, sendcount, sendtype.handle, sendtype.baseType,
             CommArgs.spanStart(sendoffset, sendcount, sendtype), CommArgs.spanLength(sendcount, sendtype), dest,
             sendtag, recvbuf, recvoffset, recvcount, recvtype.handle, recvtype.baseType,
             CommArgs.spanStart(recvoffset, recvcount, recvtype), CommArgs.spanLength(recvcount, recvtype),
             recvtype.derived, source, recvtag, status);
    return status;
  }

  /**
   * Sends count items of buf to dest and replaces them with at most count
   * items received from source; returns the status of the received message.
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
    Status status = new Status();
    FreeList.drain();
    sendrecvReplace(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
                    CommArgs.spanLength(count, type), dest, sendtag, source, recvtag, status);
    return status;
  }

  /** Waits for a message from source with tag and returns its status, without receiving it. */
  public Status Probe(int source, int tag) {
    checkProbe(source, tag);
    Status status = new Status();
    FreeList.drain();
    probe(source, tag, status);
    return status;
  }

  /** The status of a message from source with tag that is waiting to be received, or null. */
  public Status Iprobe(int source, int tag) {
    checkProbe(source, tag);
    Status status = spareProbeStatus;
    if (status == null) {
      status = new Status();
    }
    FreeList.drain();
    if (iprobe(source, tag, status)) {
      spareProbeStatus = null;
      return status;
    }
    spareProbeStatus = status;
    return null;
  }

  // ---- Non-blocking point-to-point ----

  /**
   * Starts a standard-mode send of count items of type from buf at offset
   * to dest with tag. A Java array's items are copied at once, so the array
   * may be changed after the call; a direct buffer is sent from in place
   * and must not be changed until the request completes.
   */
  public Request Isend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(STANDARD, buf, offset, count, type, dest, tag);
  }

  /** As Isend in synchronous mode: the request completes once the receive has started. */
  public Request Issend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(SYNCHRONOUS, buf, offset, count, type, dest, tag);
  }

  /** As Isend in buffered mode, through the buffer attached with {@link MPI#Buffer_attach}. */
  public Request Ibsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(BUFFERED, buf, offset, count, type, dest, tag);
  }

  /** As Isend in ready mode, for a receive known to be posted already. */
  public Request Irsend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    return isendIn(READY, buf, offset, count, type, dest, tag);
  }

  private Request isendIn(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    checkSend(buf, offset, count, type, dest, tag);
    FreeList.drain();
    return new Request(isend(mode, buf, offset, count, type.handle, type.baseType,
                             CommArgs.spanStart(offset, count, type), CommArgs.spanLength(count, type), dest, tag));
  }

  /**
   * Starts a receive of at most count items of type into buf at offset,
   * from source with tag. Into a Java array the data is stored when the
   * request completes (by whichever call completes it); the array must not
   * be read or written at the items' places until then. A direct buffer is
   * received into in place.
   */
  public Request Irecv(Object buf, int offset, int count, Datatype type, int source, int tag) {
    checkReceive(buf, offset, count, type, source, tag);
    FreeList.drain();
    return new Request(irecv(buf, offset, count, type.handle, type.baseType, CommArgs.spanStart(offset, count, type),
                             CommArgs.spanLength(count, type), type.derived, source, tag));
  }

  // ---- Checks shared by the calls above ----

  /** The communicator must not be freed. */
  void live() {
    if (handle == Intracomm.nullHandle()) {
      throw new IllegalStateException("the communicator was freed");
    }
  }

  /** The number of ranks a point-to-point call may name: the size of the group. */
  int peers() {
    if (peers < 0) {
      peers = Size();
    }
    return peers;
  }

  private void checkSend(Object buf, int offset, int count, Datatype type, int dest, int tag) {
    live();
    CommArgs.message(buf, offset, count, type, "buf");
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
  // themselves: the Java method drains the free list (FreeList.drain) just
  // before it calls one, which costs a Java call instead of a JNI up-call
  // and a class lookup. Buffers arrive checked; lo and n give the span of
  // elements the items reach (from the start of the buffer), type and code
  // the datatype's handle and base-type code.

  private native long dup();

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
