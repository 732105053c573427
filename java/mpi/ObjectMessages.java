package mpi;

/**
 * Point-to-point messages of {@link MPI#OBJECT}: the objects that the items
 * of a buffer hold, in the order of the datatype's type map, serialized
 * into one MPI message of bytes (ObjectCodec) on the communicator itself,
 * with the program's tag.
 *
 * <p>A receive is a real MPI receive of bytes, posted when the call is made,
 * into a whole {@link MessageArea} (2 GiB of address space, memory for the
 * pages the message fills): MPI matches it as any receive, in the order
 * receives are posted, with ANY_SOURCE and ANY_TAG, and cancels it as any.
 * The objects are deserialized and stored when the receive completes: in
 * Recv, or in whichever call completes the request of Irecv (its
 * Request.Completion). Every object message is one MPI message: no probe,
 * no second message that another receive could take, nothing to agree on
 * beforehand with the other processes of the communicator (a collective
 * that a process of another program, a C peer say, would not make).
 *
 * <p>A message holding more objects than the receive has room for is MPI's
 * truncation error: the first objects are stored, and the communicator's
 * error handler is called with MPI_ERR_TRUNCATE (MPI ends the job under its
 * default handler; under {@link MPI#ERRORS_RETURN} the call throws
 * {@link MPIException} of class {@link MPI#ERR_TRUNCATE}). A message that
 * is not an object message, or does not deserialize, throws
 * {@link ObjectMessageException}: MPI has received it, so nothing stays
 * queued or pending, and nothing is stored.
 *
 * <p>Threads: the calls keep no state of their own beyond a call; each takes
 * its areas from the shared pool and its codec from its thread.
 */
final class ObjectMessages {
  private ObjectMessages() {}

  /**
   * The MPI datatype object messages travel as: MPI_BYTE, bytes with no
   * conversion, which any program of another language receives them as.
   */
  static final Datatype WIRE = wire();

  private static Datatype wire() {
    Datatype t = new Datatype(Datatype.BYTE);
    t.handle = mpiByte();
    return t;
  }

  /** The Java names of the send modes (Comm.STANDARD, ...), blocking and not, for the exceptions' texts. */
  private static final String[] SENDS = {"Comm.Send", "Comm.Ssend", "Comm.Bsend", "Comm.Rsend"};
  private static final String[] ISENDS = {"Comm.Isend", "Comm.Issend", "Comm.Ibsend", "Comm.Irsend"};

  // ---- Layouts of the datatypes of objects ----

  /**
   * The element offsets of one item of a new datatype of blocks of items of
   * types (one type for all the blocks, or one per block): block i of
   * lengths[i] items starting starts[i] elements from the item's start, in
   * the order of the type map (block by block, item by item, each item's
   * own elements in its order). Null unless every type is a datatype of
   * objects. The units: a datatype of objects is built on MPI_BYTE, so its
   * bytes (MPI's extents, a constructor's byte displacements) are elements
   * of the Object[].
   */
  static int[] blocks(int[] lengths, long[] starts, Datatype... types) {
    long n = 0;
    for (int i = 0; i < lengths.length; i++) {
      Datatype t = types[types.length == 1 ? 0 : i];
      if (t.baseType != Datatype.OBJECT || t.objectOffsets == null) {
        return null;
      }
      n += (long) lengths[i] * t.objectOffsets.length;
    }
    if (n > Integer.MAX_VALUE - 8) {
      throw new IllegalArgumentException("a datatype of " + n + " objects per item: at most "
          + (Integer.MAX_VALUE - 8) + " objects travel in one message");
    }
    int[] offsets = new int[(int) n];
    int k = 0;
    for (int i = 0; i < lengths.length; i++) {
      Datatype t = types[types.length == 1 ? 0 : i];
      for (int j = 0; j < lengths[i]; j++) {
        long at = starts[i] + (long) j * t.extent;
        for (int o : t.objectOffsets) {
          offsets[k++] = (int) (at + o);
        }
      }
    }
    return offsets;
  }

  /** As blocks, for count blocks of blocklength items of oldtype, their starts stride elements apart. */
  static int[] strided(int count, int blocklength, long stride, Datatype oldtype) {
    if (oldtype.baseType != Datatype.OBJECT) {
      return null;
    }
    int[] lengths = new int[count];
    long[] starts = new long[count];
    for (int b = 0; b < count; b++) {
      lengths[b] = blocklength;
      starts[b] = b * stride;
    }
    return blocks(lengths, starts, oldtype);
  }

  /** Displacements in extents of a type as displacements in its bytes (elements, for objects). */
  static long[] scaled(int[] displacements, long extent) {
    long[] starts = new long[displacements.length];
    for (int i = 0; i < starts.length; i++) {
      starts[i] = displacements[i] * extent;
    }
    return starts;
  }

  /** The number of objects that count items of type hold. */
  static int objectsOf(int count, Datatype type) {
    long n = (long) count * type.objectOffsets.length;
    if (n > Integer.MAX_VALUE - 8) {
      throw new IllegalArgumentException(count + " items of " + type + " hold " + n + " objects: at most "
          + (Integer.MAX_VALUE - 8) + " travel in one message");
    }
    return (int) n;
  }

  /** The objects of count items of type at offset of buf, in the type map's order. */
  static Object[] items(Object[] buf, int offset, int count, Datatype type) {
    int[] inner = type.objectOffsets;
    Object[] objects = new Object[objectsOf(count, type)];
    int k = 0;
    for (int i = 0; i < count; i++) {
      long at = offset + (long) i * type.extent;
      for (int o : inner) {
        objects[k++] = buf[(int) (at + o)];
      }
    }
    return objects;
  }

  /**
   * Stores objects[0 .. n - 1] into the places of the items of type at
   * offset of buf, the first object into the first place. Nothing is stored
   * when an object is not of buf's element type (ObjectMessageException).
   */
  static void store(Object[] objects, int n, Object[] buf, int offset, Datatype type, String javaCall, String what) {
    Class<?> element = buf.getClass().getComponentType();
    if (element != Object.class) {
      for (int k = 0; k < n; k++) {
        if (objects[k] != null && !element.isInstance(objects[k])) {
          throw new ObjectMessageException(javaCall + ": object " + k + " of " + what + " is " + CommArgs.describe(
              objects[k]) + ", which the receive buffer (" + CommArgs.describe(buf) + ") cannot hold; nothing was "
              + "stored", null);
        }
      }
    }
    int[] inner = type.objectOffsets;
    int per = inner.length;
    for (int k = 0; k < n; k++) {
      buf[(int) (offset + (long) (k / per) * type.extent + inner[k % per])] = objects[k];
    }
  }

  /**
   * The communicator whose error handler takes an object message's error:
   * the receive's own, or, once the program has freed it (a request may
   * complete after that), MPI_COMM_WORLD's, as for errors of no communicator.
   */
  static long handlerOf(Comm comm) {
    long h = comm.handle;
    return h == Intracomm.nullHandle() ? MPI.COMM_WORLD.handle : h;
  }

  /** "the message from rank 1 with tag 7", for the exceptions' texts. */
  static String message(Status status) {
    return "the message from rank " + status.source + " with tag " + status.tag;
  }

  // ---- Point-to-point ----

  /** A blocking send in mode of count items of type at offset of buf (checked). */
  static void send(Comm comm, int mode, Object[] buf, int offset, int count, Datatype type, int dest, int tag) {
    MPI.enter();
    if (dest == MPI.PROC_NULL) {
      return;  // nothing is sent, so nothing is serialized
    }
    Object[] objects = items(buf, offset, count, type);
    MessageArea area = MessageArea.take();
    try {
      int bytes = ObjectCodec.get().encode(objects, objects.length, area, 0, SENDS[mode]);
      comm.sendArea(mode, area.buffer, bytes, dest, tag);
    } finally {
      area.give();
    }
  }

  /** A non-blocking send in mode (checked): the message is serialized now, and sent from its area in place. */
  static Request isend(Comm comm, int mode, Object[] buf, int offset, int count, Datatype type, int dest, int tag) {
    MPI.enter();
    MessageArea area = MessageArea.take();
    long record;
    try {
      int bytes = 0;
      if (dest != MPI.PROC_NULL) {
        Object[] objects = items(buf, offset, count, type);
        bytes = ObjectCodec.get().encode(objects, objects.length, area, 0, ISENDS[mode]);
      }
      record = comm.isendArea(mode, area.buffer, bytes, dest, tag);
    } catch (RuntimeException | Error e) {
      area.give();  // not posted (a refused post leaves nothing behind): the area is free
      throw e;
    }
    return new Request(record, new SendDone(area));
  }

  /** A blocking receive of at most count items of type at offset of buf (checked) into status. */
  static Status recv(Comm comm, Object[] buf, int offset, int count, Datatype type, int source, int tag,
                     Status status) {
    MPI.enter();
    MessageArea area = MessageArea.take();
    try {
      comm.recvArea(area.buffer, source, tag, status);
      deliver(comm, area, status, buf, offset, count, type, "MPI_Recv", "Comm.Recv");
    } finally {
      area.give();
    }
    return status;
  }

  /** A non-blocking receive (checked): posted now, its objects stored at its completion. */
  static Request irecv(Comm comm, Object[] buf, int offset, int count, Datatype type, int source, int tag) {
    MPI.enter();
    MessageArea area = MessageArea.take();
    long record;
    try {
      record = comm.irecvArea(area.buffer, source, tag);
    } catch (RuntimeException | Error e) {
      area.give();
      throw e;
    }
    return new Request(record, new Receive(comm, area, buf, offset, count, type));
  }

  /**
   * Sendrecv where one side or both are of objects (checked): an object
   * side travels through an area, a side of another datatype as Sendrecv
   * sends it.
   */
  static Status sendrecv(Comm comm, Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, int dest,
                         int sendtag, Object recvbuf, int recvoffset, int recvcount, Datatype recvtype, int source,
                         int recvtag) {
    MPI.enter();
    boolean sendObjects = sendtype.baseType == Datatype.OBJECT, recvObjects = recvtype.baseType == Datatype.OBJECT;
    MessageArea out = sendObjects ? MessageArea.take() : null;
    MessageArea in = null;
    try {
      in = recvObjects ? MessageArea.take() : null;
      Status status = Status.fresh();
      Object sb = sendbuf;
      int so = sendoffset, sc = sendcount;
      Datatype st = sendtype;
      if (sendObjects) {
        sb = out.buffer;
        so = 0;
        sc = 0;
        st = WIRE;
        if (dest != MPI.PROC_NULL) {
          Object[] objects = items((Object[]) sendbuf, sendoffset, sendcount, sendtype);
          sc = ObjectCodec.get().encode(objects, objects.length, out, 0, "Comm.Sendrecv");
        }
      }
      if (recvObjects) {
        comm.sendrecvBuffers(sb, so, sc, st, dest, sendtag, in.buffer, 0, MessageArea.CAPACITY, WIRE, source,
                             recvtag, status);
        deliver(comm, in, status, (Object[]) recvbuf, recvoffset, recvcount, recvtype, "MPI_Sendrecv",
                "Comm.Sendrecv");
      } else {
        comm.sendrecvBuffers(sb, so, sc, st, dest, sendtag, recvbuf, recvoffset, recvcount, recvtype, source, recvtag,
                             status);
      }
      return status;
    } finally {
      if (out != null) {
        out.give();
      }
      if (in != null) {
        in.give();
      }
    }
  }

  /** Sendrecv_replace of objects (checked): the items sent are replaced by those received. */
  static Status sendrecvReplace(Comm comm, Object[] buf, int offset, int count, Datatype type, int dest, int sendtag,
                                int source, int recvtag) {
    MPI.enter();
    MessageArea out = MessageArea.take();
    MessageArea in = null;
    try {
      in = MessageArea.take();
      int bytes = 0;
      if (dest != MPI.PROC_NULL) {
        Object[] objects = items(buf, offset, count, type);
        bytes = ObjectCodec.get().encode(objects, objects.length, out, 0, "Comm.Sendrecv_replace");
      }
      Status status = Status.fresh();
      comm.sendrecvBuffers(out.buffer, 0, bytes, WIRE, dest, sendtag, in.buffer, 0, MessageArea.CAPACITY,
                           WIRE, source, recvtag, status);
      deliver(comm, in, status, buf, offset, count, type, "MPI_Sendrecv_replace", "Comm.Sendrecv_replace");
      return status;
    } finally {
      out.give();
      if (in != null) {
        in.give();
      }
    }
  }

  /**
   * Stores the objects of the message that area received, as status
   * describes it, into count items of type at offset of buf, and notes in
   * status how many objects were stored. Nothing for a receive from
   * PROC_NULL; the truncation error (see above) when the message holds more
   * objects than the items.
   */
  static void deliver(Comm comm, MessageArea area, Status status, Object[] buf, int offset, int count, Datatype type,
                      String call, String javaCall) {
    if (status.source == MPI.PROC_NULL) {
      status.objects = 0;
      return;
    }
    String what = message(status);
    int room = objectsOf(count, type);
    int held = unpack(area, 0, status.elements, buf, offset, count, type, javaCall, what);
    status.objects = Math.min(held, room);
    if (held > room) {
      status.error = MPI.ERR_TRUNCATE;
      truncated(handlerOf(comm), call, javaCall + " (" + what + " holds " + held + " objects, the receive has room for "
          + room + ")");
    }
  }

  /**
   * Decodes the message of length bytes at byte at of area and stores its
   * objects into count items of type at offset of buf (as many as there is
   * room for); returns the number of objects the message holds, which the
   * caller compares with the room to report a truncation.
   */
  static int unpack(MessageArea area, int at, int length, Object[] buf, int offset, int count, Datatype type,
                    String javaCall, String what) {
    area.wrote(at + (long) length);
    Object[] objects = ObjectCodec.get().decode(area.buffer, at, length, objectsOf(count, type), javaCall, what);
    store(objects, objects.length, buf, offset, type, javaCall, what);
    return ObjectCodec.objectsIn(area.buffer, at);
  }

  /** Gives the area of a non-blocking send back once the send has completed. */
  private static final class SendDone implements Request.Completion {
    private final MessageArea area;

    SendDone(MessageArea area) {
      this.area = area;
    }

    @Override
    public void completed(Status status) {
      area.give();
    }

    @Override
    public boolean completesOnFree() {
      return false;  // a freed send still goes out from its area, which the collector gives back once it has
    }
  }

  /** Stores the objects of a non-blocking receive once it has completed, and gives its area back. */
  private static final class Receive implements Request.Completion {
    private final Comm comm;
    private final MessageArea area;
    private final Object[] buf;
    private final int offset, count;
    private final Datatype type;

    Receive(Comm comm, MessageArea area, Object[] buf, int offset, int count, Datatype type) {
      this.comm = comm;
      this.area = area;
      this.buf = buf;
      this.offset = offset;
      this.count = count;
      this.type = type;
    }

    @Override
    public void completed(Status status) {
      try {
        if (status.elements == 0 && status.Test_cancelled()) {  // a cancelled receive received nothing
          status.objects = 0;
        } else {
          deliver(comm, area, status, buf, offset, count, type, "MPI_Irecv", "Comm.Irecv");
        }
      } finally {
        area.give();
      }
    }

    @Override
    public boolean completesOnFree() {
      return true;
    }
  }

  // ---- Natives ----

  /** Calls the error handler of comm with MPI_ERR_TRUNCATE; MPIException when it returns. */
  static native void truncated(long comm, String call, String javaCall);

  /** The handle of MPI_BYTE, a constant of the MPI library. */
  private static native long mpiByte();
}
