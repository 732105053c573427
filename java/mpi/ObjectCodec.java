package mpi;

import java.io.IOException;
import java.io.InputStream;
import java.io.InvalidClassException;
import java.io.NotSerializableException;
import java.io.ObjectInputFilter;
import java.io.ObjectInputStream;
import java.io.ObjectOutputStream;
import java.io.ObjectStreamClass;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;

/**
 * The encoding of an object message: objects serialized with java.io into a
 * {@link MessageArea}, and back.
 *
 * <p>The layout of a message (the header's integers big-endian, as Java's
 * DataOutput writes them):
 *
 * <pre>
 *   0  int   magic 0x4F424A4D ("OBJM")
 *   4  byte  version, 1
 *   5  byte  flags: bit 0 set when the out-of-band arrays are little-endian
 *   6  short 0
 *   8  int   the number of objects n
 *  12  int   the bytes s of the java.io stream
 *  16  int   the number of out-of-band arrays a
 *  20  int   0
 *  24        the java.io stream (AC ED 00 05 ...): n objects, each written
 *            with writeObject, so that references shared between them stay
 *            shared
 *            then, from the next multiple of 8, a entries of 16 bytes: int
 *            ordinal, int length (elements), int kind (1 byte, 2 short,
 *            3 char, 4 int, 5 long, 6 float, 7 double), int 0
 *            then the arrays' elements, in the sender's byte order, each
 *            from the next multiple of 8
 * </pre>
 *
 * <p>Out-of-band arrays: a primitive array of at least {@link #OUT_OF_BAND}
 * bytes (boolean[] aside) is not converted element by element into the
 * stream, which costs java.io about 1 ns a byte each way: the stream holds
 * an empty array of its type in its place, and its elements are copied as
 * they are behind the stream. The receiver puts the array back where the
 * empty one stands; entry k names, by its ordinal, which of the stream's
 * empty arrays of those seven types (counted from 0 in the order they first
 * occur, genuine empty arrays included) stands for it. References to the
 * array stay shared, and the serialization filters see it with its true
 * length (java.io checks what resolveObject puts in place).
 *
 * <p>Receiving: the filter of the stream is the JVM's (jdk.serialFilter,
 * ObjectInputFilter.Config, as java.io sets it), joined with the binding's
 * filter when one is set ({@link MPI#Set_object_filter}): a class or array
 * that either rejects is rejected. Classes are loaded through the calling
 * thread's context class loader, else as java.io loads them.
 *
 * <p>Threads: a codec belongs to one thread (PerThread), which reuses its
 * stream writer and buffers from one message to the next; a codec in use
 * (a readObject or writeObject of the program's that sends or receives an
 * object message itself) makes the nested call use a codec of its own.
 * The binding's filter is a volatile static, read once per message.
 */
final class ObjectCodec {
  static final int MAGIC = 0x4F424A4D;
  static final byte VERSION = 1;
  /** Bytes of the header before the stream. */
  static final int HEADER = 24;
  /** Bytes of an entry of the table of out-of-band arrays. */
  static final int ENTRY = 16;
  /** Primitive arrays of at least this many bytes travel out of band. */
  static final int OUT_OF_BAND = 1024;
  /** Flag: the out-of-band arrays are in little-endian order. */
  private static final int LITTLE_ENDIAN = 1;
  /** The stream's own header, written at the start of every message's stream. */
  private static final byte[] STREAM_HEADER = {(byte) 0xAC, (byte) 0xED, 0x00, 0x05};
  /** Heap buffers above this size are dropped after their message. */
  private static final int KEEP = 8 << 20;

  /** The binding's filter of received objects, or null (see MPI.Set_object_filter). */
  static volatile ObjectInputFilter bindingFilter;
  /**
   * The most bytes of one object message, and of the blocks that one
   * collective gathers on a process: what an area holds. The tests lower it,
   * to show the refusals without gigabytes of objects.
   */
  static volatile int limit = MessageArea.CAPACITY;

  /** The stream bytes of the message being written or read. */
  private byte[] bytes = new byte[4096];
  /** The writer, reused from message to message; null until made, or after a failure. */
  private Writer writer;
  private final Sink sink = new Sink();
  /** In use now (a nested call takes a codec of its own). */
  private boolean busy;

  /** The calling thread's codec, or a new one when it is in use. */
  static ObjectCodec get() {
    PerThread t = PerThread.get();
    ObjectCodec c = t.objectCodec;
    if (c == null) {
      c = new ObjectCodec();
      t.objectCodec = c;
    }
    return c.busy ? new ObjectCodec() : c;
  }

  // ---- Encoding ----

  /**
   * Writes objects[0 .. n - 1] as one message into area from byte at, and
   * returns its length. Nothing is sent. Throws ObjectMessageException when
   * an object cannot be serialized or the message would not fit the area.
   */
  int encode(Object[] objects, int n, MessageArea area, int at, String javaCall) {
    busy = true;
    try {
      sink.start();
      Writer w = writer();  // a new writer writes the stream header: each message writes its own below
      sink.length = 0;
      sink.write(STREAM_HEADER, 0, STREAM_HEADER.length);
      w.start();
      for (int i = 0; i < n; i++) {
        w.writeObject(objects[i]);
      }
      w.flush();
      return place(w, n, area, at, javaCall);
    } catch (IOException | RuntimeException e) {
      writer = null;  // its state is unknown after a failure: the next message makes a new one
      throw encodingFailed(e, objects, n, javaCall);
    } catch (Error e) {
      writer = null;  // a deep graph (StackOverflowError), no memory left: the next message makes a new one
      throw e;
    } finally {
      sink.end();
      busy = false;
    }
  }

  private Writer writer() throws IOException {
    if (writer == null) {
      writer = new Writer(sink);
    }
    return writer;
  }

  /** Lays out the message in the area: header, stream, table, arrays; its length. */
  private int place(Writer w, int n, MessageArea area, int at, String javaCall) {
    int streamBytes = sink.length;
    int arrays = w.outOfBand;
    long tableAt = align(HEADER + (long) streamBytes);
    long end = tableAt + (long) arrays * ENTRY;
    long[] dataAt = new long[arrays];
    for (int k = 0; k < arrays; k++) {
      end = align(end);
      dataAt[k] = end;
      end += (long) Kind.of(w.arrays[k]).bytes * java.lang.reflect.Array.getLength(w.arrays[k]);
    }
    if (at + end > limit) {
      throw new ObjectMessageException(javaCall + ": the objects serialize to " + end + " bytes, more than an object "
          + "message holds (" + (limit - at) + " bytes here); nothing was sent. Send them in parts, or large "
          + "primitive arrays with their own datatypes", null);
    }
    ByteBuffer b = area.buffer;
    boolean little = ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN;
    b.putInt(at, MAGIC);
    b.put(at + 4, VERSION);
    b.put(at + 5, (byte) (little ? LITTLE_ENDIAN : 0));
    b.putShort(at + 6, (short) 0);
    b.putInt(at + 8, n);
    b.putInt(at + 12, streamBytes);
    b.putInt(at + 16, arrays);
    b.putInt(at + 20, 0);
    ByteBuffer d = b.duplicate();
    d.position(at + HEADER);
    d.put(sink.bytes, 0, streamBytes);
    for (int k = 0; k < arrays; k++) {
      Object array = w.arrays[k];
      Kind kind = Kind.of(array);
      int entry = at + (int) tableAt + k * ENTRY;
      b.putInt(entry, w.ordinals[k]);
      b.putInt(entry + 4, java.lang.reflect.Array.getLength(array));
      b.putInt(entry + 8, kind.code);
      b.putInt(entry + 12, 0);
      d.limit(MessageArea.CAPACITY).position(at + (int) dataAt[k]);
      kind.put(d.slice().order(ByteOrder.nativeOrder()), array);
    }
    area.wrote(at + end);
    return (int) end;
  }

  private static long align(long at) {
    return (at + 7) & ~7L;
  }

  private static ObjectMessageException encodingFailed(Exception e, Object[] objects, int n, String javaCall) {
    if (e instanceof ObjectMessageException) {
      return (ObjectMessageException) e;
    }
    if (e instanceof MessageTooLarge) {
      return new ObjectMessageException(javaCall + ": the objects serialize to more than an object message holds ("
          + limit + " bytes); nothing was sent. Send them in parts, or large primitive arrays with their own "
          + "datatypes", e);
    }
    if (e instanceof NotSerializableException) {
      return new ObjectMessageException(javaCall + ": an object of class " + e.getMessage() + " is not serializable "
          + "(it must implement java.io.Serializable, as every object it refers to); nothing was sent", e);
    }
    return new ObjectMessageException(javaCall + ": the objects could not be serialized (" + e
        + "); nothing was sent", e);
  }

  // ---- Decoding ----

  /**
   * Reads the message of length bytes at byte at of area: its objects, at
   * most room of them (the first ones; {@link #objectsIn} tells how many it
   * holds, more than room for a truncated receive). Throws
   * ObjectMessageException when the bytes are not an object message or do
   * not deserialize; what names the message in the exception's text ("the
   * message from rank 1 with tag 7").
   */
  Object[] decode(ByteBuffer area, int at, int length, int room, String javaCall, String what) {
    busy = true;
    try {
      int n = checkHeader(area, at, length, javaCall, what);
      int streamBytes = area.getInt(at + 12);
      OutOfBand oob = outOfBand(area, at, length, streamBytes, javaCall, what);
      if (bytes.length < streamBytes) {
        bytes = new byte[Math.max(streamBytes, Math.min(2 * bytes.length, MessageArea.CAPACITY))];
      }
      ByteBuffer d = area.duplicate();
      d.position(at + HEADER);
      d.get(bytes, 0, streamBytes);
      Reader r = new Reader(new Source(bytes, streamBytes), oob);
      Object[] out = new Object[Math.min(n, room)];
      for (int i = 0; i < out.length; i++) {
        out[i] = r.readObject();
      }
      return out;
    } catch (IOException | ClassNotFoundException | RuntimeException e) {
      throw decodingFailed(e, javaCall, what);
    } finally {
      if (bytes.length > KEEP) {
        bytes = new byte[4096];
      }
      busy = false;
    }
  }

  /** The number of objects that the message at byte at of area holds, once decode has checked it. */
  static int objectsIn(ByteBuffer area, int at) {
    return area.getInt(at + 8);
  }

  /** Checks the header of a message; the number of objects it holds. */
  private static int checkHeader(ByteBuffer area, int at, int length, String javaCall, String what) {
    if (length < HEADER || area.getInt(at) != MAGIC) {
      StringBuilder first = new StringBuilder();
      for (int i = 0; i < Math.min(length, 8); i++) {
        first.append(String.format(" %02X", area.get(at + i)));
      }
      throw new ObjectMessageException(javaCall + ": " + what + " is not an object message (" + length + " bytes"
          + (length > 0 ? ", starting" + first : "") + "; an object message starts with 4F 42 4A 4D): it was sent "
          + "with another datatype than MPI.OBJECT, or by a program that does not send objects; it was received "
          + "and dropped", null);
    }
    int version = area.get(at + 4);
    int flags = area.get(at + 5);
    if (version != VERSION || (flags & ~LITTLE_ENDIAN) != 0) {
      throw new ObjectMessageException(javaCall + ": " + what + " is an object message of version " + version
          + " with flags " + flags + ", which this binding does not read (version " + VERSION + ")", null);
    }
    int n = area.getInt(at + 8);
    int streamBytes = area.getInt(at + 12);
    int arrays = area.getInt(at + 16);
    if (n < 0 || streamBytes < 0 || arrays < 0 || HEADER + (long) streamBytes > length) {
      throw malformed(javaCall, what, "its header gives " + n + " objects, " + streamBytes + " bytes of stream and "
          + arrays + " arrays in " + length + " bytes");
    }
    return n;
  }

  /** The table of out-of-band arrays of a message, checked to lie inside it. */
  private static OutOfBand outOfBand(ByteBuffer area, int at, int length, int streamBytes, String javaCall,
                                     String what) {
    int arrays = area.getInt(at + 16);
    if (arrays == 0) {
      return null;
    }
    long tableAt = align(HEADER + (long) streamBytes);
    long end = tableAt + (long) arrays * ENTRY;
    if (end > length) {
      throw malformed(javaCall, what, "its table of " + arrays + " arrays reaches beyond its " + length + " bytes");
    }
    OutOfBand oob = new OutOfBand(arrays, area, (area.get(at + 5) & LITTLE_ENDIAN) != 0
        ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN);
    int last = -1;
    for (int k = 0; k < arrays; k++) {
      int entry = at + (int) tableAt + k * ENTRY;
      int ordinal = area.getInt(entry);
      int elements = area.getInt(entry + 4);
      Kind kind = Kind.of(area.getInt(entry + 8));
      end = align(end);
      if (kind == null || ordinal <= last || elements < 0 || end + (long) elements * kind.bytes > length) {
        throw malformed(javaCall, what, "entry " + k + " of its table of arrays is wrong");
      }
      oob.ordinals[k] = ordinal;
      oob.lengths[k] = elements;
      oob.kinds[k] = kind;
      oob.offsets[k] = at + (int) end;
      end += (long) elements * kind.bytes;
      last = ordinal;
    }
    return oob;
  }

  private static ObjectMessageException malformed(String javaCall, String what, String detail) {
    return new ObjectMessageException(javaCall + ": " + what + " is a malformed object message (" + detail
        + "); it was received and dropped", null);
  }

  private static ObjectMessageException decodingFailed(Exception e, String javaCall, String what) {
    if (e instanceof ObjectMessageException) {
      return (ObjectMessageException) e;
    }
    if (e instanceof ClassNotFoundException) {
      return new ObjectMessageException(javaCall + ": " + what + " holds an object of class " + e.getMessage()
          + ", which this process cannot load (ClassNotFoundException); put the class on the class path of every "
          + "process that receives it. The message was received and dropped", e);
    }
    if (e instanceof InvalidClassException && String.valueOf(e.getMessage()).contains("filter status: REJECTED")) {
      return new ObjectMessageException(javaCall + ": " + what + " holds an object that the serialization filter "
          + "rejects (jdk.serialFilter, ObjectInputFilter.Config or MPI.Set_object_filter: " + e.getMessage()
          + "). The message was received and dropped", e);
    }
    return new ObjectMessageException(javaCall + ": " + what + " does not deserialize (" + e + "). The message "
        + "was received and dropped", e);
  }

  /** Joins the JVM's filter of a stream and the binding's: either may reject; either may allow. */
  static ObjectInputFilter join(ObjectInputFilter jvm, ObjectInputFilter binding) {
    return info -> {
      ObjectInputFilter.Status first = jvm == null ? ObjectInputFilter.Status.UNDECIDED : jvm.checkInput(info);
      if (first == ObjectInputFilter.Status.REJECTED) {
        return first;
      }
      ObjectInputFilter.Status second = binding.checkInput(info);
      if (second == ObjectInputFilter.Status.REJECTED || second == ObjectInputFilter.Status.ALLOWED) {
        return second;
      }
      return first;
    };
  }

  // ---- The streams ----

  /** The element types that travel out of band, with their table codes. */
  private enum Kind {
    BYTES(1, 1) {
      void put(ByteBuffer to, Object a) { to.put((byte[]) a); }
      Object get(ByteBuffer from, int n) { byte[] a = new byte[n]; from.get(a); return a; }
    },
    SHORTS(2, 2) {
      void put(ByteBuffer to, Object a) { to.asShortBuffer().put((short[]) a); }
      Object get(ByteBuffer from, int n) { short[] a = new short[n]; from.asShortBuffer().get(a); return a; }
    },
    CHARS(3, 2) {
      void put(ByteBuffer to, Object a) { to.asCharBuffer().put((char[]) a); }
      Object get(ByteBuffer from, int n) { char[] a = new char[n]; from.asCharBuffer().get(a); return a; }
    },
    INTS(4, 4) {
      void put(ByteBuffer to, Object a) { to.asIntBuffer().put((int[]) a); }
      Object get(ByteBuffer from, int n) { int[] a = new int[n]; from.asIntBuffer().get(a); return a; }
    },
    LONGS(5, 8) {
      void put(ByteBuffer to, Object a) { to.asLongBuffer().put((long[]) a); }
      Object get(ByteBuffer from, int n) { long[] a = new long[n]; from.asLongBuffer().get(a); return a; }
    },
    FLOATS(6, 4) {
      void put(ByteBuffer to, Object a) { to.asFloatBuffer().put((float[]) a); }
      Object get(ByteBuffer from, int n) { float[] a = new float[n]; from.asFloatBuffer().get(a); return a; }
    },
    DOUBLES(7, 8) {
      void put(ByteBuffer to, Object a) { to.asDoubleBuffer().put((double[]) a); }
      Object get(ByteBuffer from, int n) { double[] a = new double[n]; from.asDoubleBuffer().get(a); return a; }
    };

    final int code, bytes;

    Kind(int code, int bytes) {
      this.code = code;
      this.bytes = bytes;
    }

    /** Copies the elements of array a into to, from its position on. */
    abstract void put(ByteBuffer to, Object a);

    /** A new array of n elements copied from from, from its position on. */
    abstract Object get(ByteBuffer from, int n);

    /** The kind of an array of one of the seven types, else null. */
    static Kind of(Object o) {
      if (o == null || !o.getClass().isArray()) return null;
      if (o instanceof double[]) return DOUBLES;
      if (o instanceof int[]) return INTS;
      if (o instanceof long[]) return LONGS;
      if (o instanceof byte[]) return BYTES;
      if (o instanceof float[]) return FLOATS;
      if (o instanceof char[]) return CHARS;
      if (o instanceof short[]) return SHORTS;
      return null;
    }

    static Kind of(int code) {
      for (Kind k : values()) {
        if (k.code == code) {
          return k;
        }
      }
      return null;
    }

    /** An empty array of this kind: the stand-in of an array out of band. */
    Object empty() {
      return get(EMPTY, 0);
    }

    private static final ByteBuffer EMPTY = ByteBuffer.allocate(0);
  }

  /** The writer of the streams: java.io's, taking large primitive arrays out of band. */
  private static final class Writer extends ObjectOutputStream {
    /** Empty arrays of the seven kinds written so far in this message (the ordinals). */
    private int empties;
    /** The arrays taken out of band in this message, with their ordinals, in order. */
    Object[] arrays = new Object[4];
    int[] ordinals = new int[4];
    int outOfBand;

    Writer(OutputStream out) throws IOException {
      super(out);
      enableReplaceObject(true);
    }

    /** Starts a message: a reset of the stream's references (TC_RESET) and of the arrays out of band. */
    void start() throws IOException {
      reset();
      Arrays.fill(arrays, 0, outOfBand, null);
      empties = 0;
      outOfBand = 0;
    }

    @Override
    protected Object replaceObject(Object obj) {
      Kind kind = Kind.of(obj);
      if (kind == null) {
        return obj;
      }
      int length = java.lang.reflect.Array.getLength(obj);
      if (length == 0) {
        empties++;
        return obj;
      }
      if ((long) length * kind.bytes < OUT_OF_BAND) {
        return obj;
      }
      if (outOfBand == arrays.length) {
        arrays = Arrays.copyOf(arrays, 2 * outOfBand);
        ordinals = Arrays.copyOf(ordinals, 2 * outOfBand);
      }
      arrays[outOfBand] = obj;
      ordinals[outOfBand++] = empties++;
      return kind.empty();
    }
  }

  /** The arrays out of band of a message being read, from its table. */
  private static final class OutOfBand {
    final int[] ordinals, lengths, offsets;
    final Kind[] kinds;
    final ByteBuffer area;
    final ByteOrder order;
    /** The next entry to put back, and the empty arrays of the seven kinds read so far. */
    int next, empties;

    OutOfBand(int n, ByteBuffer area, ByteOrder order) {
      ordinals = new int[n];
      lengths = new int[n];
      offsets = new int[n];
      kinds = new Kind[n];
      this.area = area;
      this.order = order;
    }

    /** The array that stands for the empty array obj just read, or obj itself. */
    Object resolve(Object obj) {
      Kind kind = Kind.of(obj);
      if (kind == null || java.lang.reflect.Array.getLength(obj) != 0) {
        return obj;
      }
      int ordinal = empties++;
      if (next == ordinals.length || ordinals[next] != ordinal) {
        return obj;
      }
      int k = next++;
      if (kinds[k] != kind) {
        return obj;  // the table names another type for it: not the sender's stand-in
      }
      ByteBuffer from = area.duplicate();
      from.limit(offsets[k] + lengths[k] * kind.bytes).position(offsets[k]);
      return kind.get(from.slice().order(order), lengths[k]);
    }
  }

  /** The reader of the streams: java.io's, putting the arrays out of band back. */
  private static final class Reader extends ObjectInputStream {
    private final OutOfBand outOfBand;

    Reader(InputStream in, OutOfBand outOfBand) throws IOException {
      super(in);
      this.outOfBand = outOfBand;
      ObjectInputFilter binding = bindingFilter;
      if (binding != null) {
        setObjectInputFilter(join(getObjectInputFilter(), binding));
      }
      if (outOfBand != null) {
        enableResolveObject(true);
      }
    }

    @Override
    protected Object resolveObject(Object obj) {
      return outOfBand.resolve(obj);
    }

    @Override
    protected Class<?> resolveClass(ObjectStreamClass desc) throws IOException, ClassNotFoundException {
      ClassLoader loader = Thread.currentThread().getContextClassLoader();
      if (loader != null) {
        try {
          return Class.forName(desc.getName(), false, loader);
        } catch (ClassNotFoundException e) {
          // not there: java.io's own choice of loader below
        }
      }
      return super.resolveClass(desc);
    }
  }

  /** The stream bytes of a message being written: a growing heap array, reused. */
  private final class Sink extends OutputStream {
    byte[] bytes;
    int length;

    void start() {
      bytes = ObjectCodec.this.bytes;
      length = 0;
    }

    /**
     * Keeps the grown array for the next message, unless it grew large; then
     * the writer goes too, whose tables of references grew with the stream.
     */
    void end() {
      boolean large = bytes == null || bytes.length > KEEP;
      ObjectCodec.this.bytes = large ? new byte[4096] : bytes;
      if (large) {
        writer = null;
      }
      bytes = null;
    }

    private void room(int more) throws IOException {
      long need = (long) length + more;
      if (need > limit - HEADER) {
        throw new MessageTooLarge();
      }
      if (need > bytes.length) {
        bytes = Arrays.copyOf(bytes, (int) Math.min(MessageArea.CAPACITY, Math.max(need, 2L * bytes.length)));
      }
    }

    @Override
    public void write(int b) throws IOException {
      room(1);
      bytes[length++] = (byte) b;
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
      room(len);
      System.arraycopy(b, off, bytes, length, len);
      length += len;
    }
  }

  /** A stream that outgrew an object message; nothing has been sent. */
  private static final class MessageTooLarge extends IOException {
    private static final long serialVersionUID = 1L;

    MessageTooLarge() {
      super("more than " + (limit - HEADER) + " bytes of stream");
    }
  }

  /** The stream bytes of a message being read. */
  private static final class Source extends InputStream {
    private final byte[] bytes;
    private final int end;
    private int at;

    Source(byte[] bytes, int end) {
      this.bytes = bytes;
      this.end = end;
    }

    @Override
    public int read() {
      return at < end ? bytes[at++] & 0xff : -1;
    }

    @Override
    public int read(byte[] b, int off, int len) {
      if (len == 0) {
        return 0;
      }
      if (at >= end) {
        return -1;
      }
      int n = Math.min(len, end - at);
      System.arraycopy(bytes, at, b, off, n);
      at += n;
      return n;
    }

    @Override
    public int available() {
      return end - at;
    }
  }
}
