package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.ReadOnlyBufferException;

/**
 * Argument checks of the communicator methods. They run before a native, so
 * that a Java mistake (a null or too short array, an array of the wrong
 * element type, an offset outside an array, a count or displacement array
 * shorter than the group, an operation that the datatype does not support)
 * throws the usual Java exception instead of reaching MPI or the JVM.
 */
final class CommArgs {
  private CommArgs() {}

  static <T> T notNull(T o, String name) {
    if (o == null) {
      throw new NullPointerException(name);
    }
    return o;
  }

  /** The Java array class that holds elements of a base type; null for MIXED and an unknown code. */
  static Class<?> arrayClass(int baseType) {
    return Datatype.arrayClass(baseType);
  }

  /** A root must be a rank of the communicator. */
  static void root(int root, int size) {
    if (root < 0 || root >= size) {
      throw new IllegalArgumentException("root " + root + " is not a rank of a communicator of " + size);
    }
  }

  /** A count of items must not be negative. */
  static void count(long count, String name) {
    if (count < 0) {
      throw new IllegalArgumentException(name + " is negative: " + count);
    }
  }

  /** An array of one entry per process of a group of size processes. */
  static int[] perProcess(int[] a, int size, String name) {
    notNull(a, name);
    if (a.length < size) {
      throw new IllegalArgumentException(name + " has " + counted(a.length, "entry", "entries") + ", the group has "
          + size);
    }
    return a;
  }

  /** A number with its noun, as a message says it: "1 entry", "3 entries", "0 entries". */
  static String counted(long n, String one, String many) {
    return n + " " + (n == 1 ? one : many);
  }

  /**
   * The elements of the half-open range from to to (to not included), as a
   * reader says them: "element 3", "elements 0 to 7", "none".
   */
  static String elements(long from, long to) {
    if (to <= from) {
      return "none";
    }
    return to == from + 1 ? "element " + from : "elements " + from + " to " + (to - 1);
  }

  /** The sum of the first size entries of counts, each checked not negative. */
  static long sum(int[] counts, int size, String name) {
    long total = 0;
    for (int i = 0; i < size; i++) {
      if (counts[i] < 0) {
        count(counts[i], name + "[" + i + "]");
      }
      total += counts[i];
    }
    return total;
  }

  /**
   * The length of buf in elements of the base type of type: buf must be an
   * array of the element type of type, or a direct ByteBuffer (whose
   * capacity counts, read as elements of the base type).
   */
  private static int length(Object buf, Datatype type, String name) {
    notNull(buf, name);
    notInPlace(buf, name);
    if (type.baseType == Datatype.OBJECT) {
      return objectsLength(buf, type, name);
    }
    if (buf instanceof ByteBuffer) {
      ByteBuffer b = (ByteBuffer) buf;
      if (!b.isDirect()) {
        throw new IllegalArgumentException(name + " is a heap ByteBuffer; pass a direct ByteBuffer, or the array "
            + "behind it with its datatype");
      }
      return b.capacity() / Datatype.elementBytes(type.baseType);
    }
    Class<?> needed = arrayClass(type.baseType);
    if (needed == null && type.baseType == Datatype.MIXED) {
      throw new IllegalArgumentException(name + " is " + describe(buf) + ", but its datatype " + type
          + " mixes base types, which no Java array holds: pass a direct ByteBuffer (offsets in bytes)");
    }
    if (needed == null) {
      throw new IllegalArgumentException("datatype " + type + " of " + name + " has an unknown base type");
    }
    if (buf.getClass() == needed) {
      return java.lang.reflect.Array.getLength(buf);
    }
    throw new IllegalArgumentException(name + " is " + describe(buf) + ", its datatype " + type + " needs "
        + describe(needed) + " or a direct ByteBuffer");
  }

  /** The length of an array of objects, which the datatypes of base type OBJECT take (and nothing else). */
  private static int objectsLength(Object buf, Datatype type, String name) {
    if (type.objectOffsets == null) {
      throw new IllegalArgumentException("datatype " + type + " of " + name + " is built of MPI.OBJECT by a "
          + "constructor that does not lay out objects: object messages take OBJECT, Contiguous and Vector of it");
    }
    if (buf instanceof Object[]) {
      return ((Object[]) buf).length;
    }
    throw new IllegalArgumentException(name + " is " + describe(buf) + ", its datatype " + type + " needs an Object[] "
        + "(or an array of a class of objects, String[] say); a direct ByteBuffer or an array of primitives "
        + "travels with its own datatype (MPI.BYTE, MPI.INT, ...)");
  }

  /** "an int[]", "a double[]", "a String": the class of o with its article. */
  static String describe(Object o) {
    return describe(o.getClass());
  }

  static String describe(Class<?> c) {
    String simple = c.getSimpleName();
    return ("aeiou".indexOf(Character.toLowerCase(simple.charAt(0))) >= 0 ? "an " : "a ") + simple;
  }

  /** An offset of an array of length elements. */
  private static void offset(int offset, int length, String name) {
    if (offset < 0 || offset > length) {
      throw new ArrayIndexOutOfBoundsException("offset " + offset + " is outside " + name + " of length " + length);
    }
  }

  /**
   * count items of type whose start lies origin bytes from the start of the
   * buffer must lie inside elements floor to length - 1 of the array.
   * Computed in exact arithmetic: items that would reach beyond what a long
   * counts are refused (IllegalArgumentException), not wrapped around.
   */
  private static void span(long origin, long count, Datatype type, int floor, int length, String name) {
    if (count == 0) {
      return;
    }
    long lo = firstElement(origin, count, type, name), hi = endElement(origin, count, type, name);
    if (lo < floor || hi > length) {
      int esize = Datatype.elementBytes(type.baseType);
      throw new ArrayIndexOutOfBoundsException(name + " of length " + length + " does not hold "
          + counted(count, "item", "items") + " of its datatype from element " + Math.floorDiv(origin, esize)
          + " (needed: " + elements(lo, hi) + "; available: " + elements(floor, length) + ")");
    }
  }

  /** (count - 1) extents of type, in bytes. */
  private static long lastItem(long count, Datatype type, String name) {
    try {
      return Math.multiplyExact(count - 1, type.extent);
    } catch (ArithmeticException e) {
      throw tooFar(count, type, name);
    }
  }

  private static IllegalArgumentException tooFar(long count, Datatype type, String name) {
    return new IllegalArgumentException(name + ": " + count + " items of datatype " + type + " (extent "
        + type.extent + " bytes) reach farther than a long counts");
  }

  /**
   * The first element of the buffer that count (at least 1) items of type
   * reach, their start origin bytes from the buffer's start.
   */
  static long firstElement(long origin, long count, Datatype type, String name) {
    try {
      long lo = Math.addExact(origin, Math.addExact(type.trueLb, Math.min(0, lastItem(count, type, name))));
      return Math.floorDiv(lo, Datatype.elementBytes(type.baseType));
    } catch (ArithmeticException e) {
      throw tooFar(count, type, name);
    }
  }

  /** The element after the last that count (at least 1) items of type reach; see firstElement. */
  static long endElement(long origin, long count, Datatype type, String name) {
    try {
      long trueUb = Math.addExact(type.trueLb, type.trueExtent);
      long hi = Math.addExact(origin, Math.addExact(trueUb, Math.max(0, lastItem(count, type, name))));
      return -Math.floorDiv(-hi, Datatype.elementBytes(type.baseType));
    } catch (ArithmeticException e) {
      throw tooFar(count, type, name);
    }
  }

  /** The byte of a buffer where element offset of base type code starts. */
  static long origin(int offset, Datatype type) {
    return (long) offset * Datatype.elementBytes(type.baseType);
  }

  /** The start, in bytes, of the block displs extents of type from element offset. */
  static long blockOrigin(int offset, int displs, Datatype type, String name) {
    try {
      return Math.addExact(origin(offset, type), Math.multiplyExact((long) displs, type.extent));
    } catch (ArithmeticException e) {
      throw new IllegalArgumentException(name + ": displacement " + displs + " extents of datatype " + type
          + " reaches farther than a long counts");
    }
  }

  /**
   * count items of type at offset of buf. MPI gets the array from element
   * offset on (a loan), so the items may not reach below the offset: a
   * datatype with a negative lower bound needs a smaller offset.
   */
  static void buffer(Object buf, int offset, long count, Datatype type, String name) {
    items(buf, offset, count, type, true, name);
  }

  /**
   * count items of type at offset of buf, for a call that reaches the
   * elements the items reach wherever they are in the array (broadcast packs
   * from the whole array, the point-to-point calls lend exactly the items'
   * span): the items may reach below the offset, not below element 0.
   */
  static void itemsInArray(Object buf, int offset, long count, Datatype type, String name) {
    items(buf, offset, count, type, false, name);
  }

  private static void items(Object buf, int offset, long count, Datatype type, boolean fromOffset, String name) {
    usableType(type, name);
    if (count < 0) {
      count(count, name + " count");
    }
    int length = length(buf, type, name);
    offset(offset, length, name);
    span(origin(offset, type), count, type, fromOffset ? offset : 0, length, name);
  }

  /**
   * The datatype of a buffer argument name: not null (NullPointerException
   * "name datatype"), not MPI.DATATYPE_NULL nor freed. The messages are
   * built only when they are thrown: the checks run at every call.
   */
  private static void usableType(Datatype type, String name) {
    if (type == null) {
      throw new NullPointerException(name + " datatype");
    }
    if (!type.usable()) {
      type.checkUsable(name + " datatype");
    }
  }

  /**
   * Blocks of counts[i] items of type at displs[i] extents from offset, for
   * the first size entries of counts and displs (both checked already); as
   * for buffer, no block may reach below the offset.
   */
  static void blocks(Object buf, int offset, int[] counts, int[] displs, int size, Datatype type, String name) {
    usableType(type, name);
    int length = length(buf, type, name);
    offset(offset, length, name);
    for (int i = 0; i < size; i++) {
      if (counts[i] < 0) {
        count(counts[i], name + " count " + i);
      }
      long origin = blockOrigin(offset, displs[i], type, name);
      if (!fits(origin, counts[i], type, offset, length)) {
        span(origin, counts[i], type, offset, length, name + " block " + i);  // throws, naming the block
      }
    }
  }

  /**
   * Whether span would pass count items of type from origin in elements
   * floor to length - 1, without building its messages (blocks asks it for
   * every process at every call).
   */
  private static boolean fits(long origin, long count, Datatype type, int floor, int length) {
    if (count == 0) {
      return true;
    }
    long lo, hi;
    try {
      lo = firstElement(origin, count, type, "");
      hi = endElement(origin, count, type, "");
    } catch (IllegalArgumentException e) {
      return false;  // beyond what a long counts: span throws it, named
    }
    return lo >= floor && hi <= length;
  }

  /**
   * op must be a user operation, or a predefined one that MPI defines on the
   * basic elements of type (MPI aborts the job on any other pair); a
   * predefined operation takes a derived datatype only when its items lie
   * one after the other without holes (a Contiguous of a basic type, say),
   * starting on an element.
   */
  static void op(Op op, Datatype type) {
    notNull(op, "op");
    if (op == MPI.OP_NULL || op.handle == MPI.OP_NULL.handle) {
      throw new IllegalArgumentException("op is MPI.OP_NULL, not an operation");
    }
    notNull(type, "datatype");
    type.checkUsable("datatype");
    op.checkUsable();
    if (type.baseType == Datatype.OBJECT) {
      int predefined = op.isUser() ? -1 : opCode(op);
      ObjectCollectives.checkReduction(op, predefined < 0 ? null : OP_NAMES[predefined], type);
    }
    if (op.isUser()) {
      return;
    }
    int code = opCode(op);
    if (!supports(code, type.baseType)) {
      throw new IllegalArgumentException("operation " + (code < 0 ? "(not predefined)" : OP_NAMES[code])
          + " is not defined on " + Datatype.nameOf(type.baseType));
    }
    if (type.derived && !type.contiguous()) {
      throw new IllegalArgumentException("operation " + OP_NAMES[code] + " takes a basic datatype or one whose "
          + "items lie one after the other with no holes (a Contiguous of a basic type), not " + type
          + "; a user operation (new Op(function, commute)) takes any datatype");
    }
    if (type.derived && type.trueLb % Datatype.elementBytes(type.baseType) != 0) {
      throw new IllegalArgumentException("operation " + OP_NAMES[code] + " on " + type + ": its data does not "
          + "start on an element (true lower bound " + type.trueLb + " bytes)");
    }
  }

  private static final String[] OP_NAMES = {
    "NULL", "MAX", "MIN", "SUM", "PROD", "LAND", "BAND", "LOR", "BOR", "LXOR", "BXOR", "MINLOC", "MAXLOC"
  };

  /**
   * The handles of the predefined operations, index code - 1; read once the
   * operations exist. Threads may race to fill it: each builds a full array of
   * the same constants before it publishes it (volatile), so a reader sees a
   * whole one, at every thread level.
   */
  private static volatile long[] opHandles;

  /** The code of a predefined operation, by its handle; -1 for any other. */
  private static int opCode(Op op) {
    long[] known = opHandles;
    if (known == null) {
      Op[] ops = {
        MPI.MAX, MPI.MIN, MPI.SUM, MPI.PROD, MPI.LAND, MPI.BAND, MPI.LOR, MPI.BOR, MPI.LXOR, MPI.BXOR,
        MPI.MINLOC, MPI.MAXLOC
      };
      known = new long[ops.length];
      for (int i = 0; i < ops.length; i++) {
        if (ops[i] == null) {
          return -1;  // before MPI.Init: no predefined operation exists yet
        }
        known[i] = ops[i].handle;
      }
      opHandles = known;
    }
    for (int i = 0; i < known.length; i++) {
      if (known[i] == op.handle) {
        return i + 1;
      }
    }
    return -1;
  }

  /** Whether MPI defines operation code on elements of base type. */
  static boolean supports(int code, int baseType) {
    boolean integer = baseType == Datatype.BYTE || baseType == Datatype.CHAR || baseType == Datatype.SHORT
        || baseType == Datatype.INT || baseType == Datatype.LONG;
    boolean floating = baseType == Datatype.FLOAT || baseType == Datatype.DOUBLE;
    boolean logical = baseType == Datatype.BOOLEAN;
    switch (code) {
      case Op.MAX:
      case Op.MIN:
      case Op.SUM:
      case Op.PROD:
        return integer || floating;
      case Op.LAND:
      case Op.LOR:
      case Op.LXOR:
        return integer || logical;
      case Op.BAND:
      case Op.BOR:
      case Op.BXOR:
        return integer;
      case Op.MINLOC:
      case Op.MAXLOC:
        return Datatype.isPair(baseType);
      default:
        return false;
    }
  }

  // ---- Point-to-point and direct buffers ----

  /** As itemsInArray, for a buffer that MPI writes: a read-only ByteBuffer is refused. */
  static void receiveBuffer(Object buf, int offset, int count, Datatype type, String name) {
    itemsInArray(buf, offset, count, type, name);
    writable(buf);
  }

  /**
   * The two sides of a blocking all-to-all of sendcount and recvcount items
   * per process, n processes: the counts, the sendbuf and recvbuf spans, a
   * writable recvbuf (Intracomm's and Intercomm's Alltoall).
   */
  static void alltoallSides(Object sendbuf, int sendoffset, int sendcount, Datatype sendtype, Object recvbuf,
                            int recvoffset, int recvcount, Datatype recvtype, int n) {
    count(sendcount, "sendcount");
    count(recvcount, "recvcount");
    buffer(sendbuf, sendoffset, (long) sendcount * n, sendtype, "sendbuf");
    buffer(recvbuf, recvoffset, (long) recvcount * n, recvtype, "recvbuf");
    writable(recvbuf);
  }

  /**
   * As alltoallSides, with a count and a displacement per process on each
   * side (Intracomm's and Intercomm's Alltoallv): the four per-process
   * arrays, the blocks of each side, a writable recvbuf.
   */
  static void alltoallvSides(Object sendbuf, int sendoffset, int[] sendcount, int[] sdispls, Datatype sendtype,
                             Object recvbuf, int recvoffset, int[] recvcount, int[] rdispls, Datatype recvtype,
                             int n) {
    perProcess(sendcount, n, "sendcount");
    perProcess(sdispls, n, "sdispls");
    perProcess(recvcount, n, "recvcount");
    perProcess(rdispls, n, "rdispls");
    blocks(sendbuf, sendoffset, sendcount, sdispls, n, sendtype, "sendbuf");
    blocks(recvbuf, recvoffset, recvcount, rdispls, n, recvtype, "recvbuf");
    writable(recvbuf);
  }

  /**
   * A buffer that MPI writes into (a receive side, checked already) must not
   * be a read-only ByteBuffer: a file mapped read-only would fault, and a
   * read-only view would be written behind its back.
   */
  static void writable(Object buf) {
    if (buf instanceof ByteBuffer && ((ByteBuffer) buf).isReadOnly()) {
      throw new ReadOnlyBufferException();
    }
  }

  /** First element of the span that count items of type at offset reach (offset when there are none). */
  static int spanStart(int offset, int count, Datatype type) {
    return count == 0 ? offset : (int) firstElement(origin(offset, type), count, type, "buf");
  }

  /**
   * Number of elements in the span that count items of type reach (the same
   * from any offset: offsets move the items by whole elements).
   */
  static int spanLength(int count, Datatype type) {
    return count == 0 ? 0 : (int) (endElement(0, count, type, "buf") - firstElement(0, count, type, "buf"));
  }

  /** A destination: a rank of a group of size processes, or MPI.PROC_NULL. */
  static void dest(int dest, int size) {
    if ((dest < 0 || dest >= size) && dest != MPI.PROC_NULL) {
      throw new IllegalArgumentException("dest " + dest + " is not a rank of a group of " + size
          + " nor MPI.PROC_NULL");
    }
  }

  /** A source: a rank of a group of size processes, MPI.ANY_SOURCE or MPI.PROC_NULL. */
  static void source(int source, int size) {
    if ((source < 0 || source >= size) && source != MPI.ANY_SOURCE && source != MPI.PROC_NULL) {
      throw new IllegalArgumentException("source " + source + " is not a rank of a group of " + size
          + ", MPI.ANY_SOURCE nor MPI.PROC_NULL");
    }
  }

  /** The tag of a send: not negative, at most MPI's TAG_UB. */
  static void sendTag(int tag, String name) {
    if (tag < 0) {
      throw new IllegalArgumentException(name + " " + tag + " is negative");
    }
    tagBound(tag, name);
  }

  /** The tag of a receive or a probe: not negative, or MPI.ANY_TAG; at most MPI's TAG_UB. */
  static void receiveTag(int tag, String name) {
    if (tag < 0 && tag != MPI.ANY_TAG) {
      throw new IllegalArgumentException(name + " " + tag + " is negative and not MPI.ANY_TAG");
    }
    tagBound(tag, name);
  }

  /** The tags that every MPI takes (its TAG_UB is at least this). */
  private static final int TAGS_EVERY_MPI_TAKES = 32767;

  /**
   * MPI's TAG_UB, asked of MPI.COMM_WORLD for the first tag above
   * TAGS_EVERY_MPI_TAKES (0 until then; a test may set it). Any thread may
   * ask first: the answer is the same, so the race is harmless at every
   * thread level.
   */
  static volatile int tagUb;

  /** A tag above MPI's TAG_UB, which MPI would hand to its error handler, is refused. */
  private static void tagBound(int tag, String name) {
    if (tag <= TAGS_EVERY_MPI_TAKES) {
      return;
    }
    int ub = tagUb;
    if (ub == 0) {
      ub = MPI.COMM_WORLD.Attr_get(MPI.TAG_UB);
      tagUb = ub;
    }
    if (tag > ub) {
      throw new IllegalArgumentException(name + " " + tag + " is above MPI.TAG_UB, " + ub);
    }
  }

  /**
   * count items of type, packed into one message whose size MPI counts in
   * an int (the broadcast): the bytes of the elements they span must not
   * pass Integer.MAX_VALUE, where Open MPI's MPI_Pack_size wraps around
   * without an error.
   */
  static void packedFits(int count, Datatype type, String name) {
    long bytes = Math.multiplyHigh(count, type.size) != 0 ? Long.MAX_VALUE : count * type.size;
    if (bytes > Integer.MAX_VALUE) {
      throw new IllegalArgumentException(name + ": " + count + " items of " + type + " span " + bytes
          + " bytes, more than one packed message holds (Integer.MAX_VALUE)");
    }
  }

  // ---- Topologies ----

  /**
   * A grid of dims.length dimensions of dims[i] processes each must fit
   * into a communicator of size processes: every dimension positive, their
   * product at most size (MPI refuses both).
   */
  static void gridFits(int[] dims, int size, String what) {
    long product = 1;
    for (int i = 0; i < dims.length; i++) {
      if (dims[i] <= 0) {
        throw new IllegalArgumentException("dims[" + i + "] is " + dims[i] + ": every dimension needs at least "
            + "one process");
      }
      product *= dims[i];
      if (product > size) {
        throw new IllegalArgumentException("the grid " + java.util.Arrays.toString(dims) + " has more processes "
            + "than " + what + " has (" + size + ")");
      }
    }
  }

  /**
   * A graph in MPI's form: index[i] the neighbours of nodes 0 to i, not
   * negative and never decreasing; edges holds at least index[last]
   * entries, each a node of the graph (0 to index.length - 1).
   */
  static void graph(int[] index, int[] edges) {
    notNull(index, "index");
    notNull(edges, "edges");
    int before = 0;
    for (int i = 0; i < index.length; i++) {
      if (index[i] < before) {
        throw new IllegalArgumentException("index[" + i + "] is " + index[i] + ", below "
            + (i == 0 ? "0" : "index[" + (i - 1) + "], " + before));
      }
      before = index[i];
    }
    if (edges.length < before) {
      throw new IllegalArgumentException("edges has " + counted(edges.length, "entry", "entries")
          + ", index names " + before);
    }
    for (int j = 0; j < before; j++) {
      if (edges[j] < 0 || edges[j] >= index.length) {
        throw new IllegalArgumentException("edges[" + j + "] is " + edges[j] + ", not a node of the graph of "
            + counted(index.length, "node", "nodes"));
      }
    }
  }

  // ---- Aliased buffers ----

  /**
   * The bytes [lo, hi) from the start of a buffer that count items of type
   * at offset reach (empty for no items).
   */
  static long[] reach(int offset, long count, Datatype type) {
    if (count == 0) {
      return new long[] {0, 0};
    }
    long esize = Datatype.elementBytes(type.baseType), origin = origin(offset, type);
    return new long[] {firstElement(origin, count, type, "buf") * esize, endElement(origin, count, type, "buf") * esize};
  }

  /** As reach, for blocks of counts[i] items at displs[i] extents from offset, i below n. */
  static long[] reach(int offset, int[] counts, int[] displs, int n, Datatype type) {
    long esize = Datatype.elementBytes(type.baseType);
    long lo = Long.MAX_VALUE, hi = Long.MIN_VALUE;
    for (int i = 0; i < n; i++) {
      if (counts[i] > 0) {
        long origin = blockOrigin(offset, displs[i], type, "buf");
        lo = Math.min(lo, firstElement(origin, counts[i], type, "buf"));
        hi = Math.max(hi, endElement(origin, counts[i], type, "buf"));
      }
    }
    return lo > hi ? new long[] {0, 0} : new long[] {lo * esize, hi * esize};
  }

  /**
   * The send side and the receive side of a call may not share memory: MPI
   * refuses aliased arguments (Open MPI's Reduce ends the job under the
   * default error handler, other calls garble the data). Java arrays are
   * copied by the binding, so only a direct ByteBuffer given as both sides
   * matters: the bytes that each side's items reach there (see reach) must
   * not overlap. Callers test sendbuf == recvbuf first. Two buffers over the
   * same memory (duplicate, slice) cannot be told apart here.
   */
  static void notAliased(Object buf, long[] send, long[] receive) {
    if (!(buf instanceof ByteBuffer) || send[0] >= send[1] || receive[0] >= receive[1]) {
      return;
    }
    if (send[0] < receive[1] && receive[0] < send[1]) {
      throw new IllegalArgumentException("sendbuf and recvbuf are the same direct ByteBuffer, and the items sent "
          + "(bytes " + send[0] + " to " + send[1] + ") overlap those received (bytes " + receive[0] + " to "
          + receive[1] + "): MPI refuses aliased buffers; pass MPI.IN_PLACE as sendbuf to work in place, or "
          + "receive into a second buffer");
    }
  }

  /**
   * A reduction combines the elements as numbers of this platform, so a
   * direct buffer must hold them in its native byte order.
   */
  static void nativeOrder(Object buf, String name) {
    if (buf instanceof ByteBuffer && ((ByteBuffer) buf).order() != ByteOrder.nativeOrder()) {
      throw new IllegalArgumentException(name + " is a ByteBuffer of order " + ((ByteBuffer) buf).order()
          + "; a reduction needs the platform's order " + ByteOrder.nativeOrder()
          + " (set it with order(ByteOrder.nativeOrder()))");
    }
  }

  /** A status that a call fills must not have been freed. */
  static Status status(Status status) {
    notNull(status, "status").checkUsable();
    return status;
  }

  // ---- Collectives beyond MPI-1: in place, aliasing, receive sides ----

  /** MPI.IN_PLACE where a call takes a buffer of its own. */
  static void notInPlace(Object buf, String name) {
    if (buf == MPI.IN_PLACE) {
      throw new IllegalArgumentException(name + " is MPI.IN_PLACE, which stands for the send buffer of a "
          + "collective that works in place (the receive buffer of Scatter and Scatterv at the root), not for "
          + name + " here");
    }
  }

  /** MPI.IN_PLACE as the send buffer of a rooted collective off its root. */
  static void inPlaceAtRoot(boolean atRoot, String call) {
    if (!atRoot) {
      throw new IllegalArgumentException("MPI.IN_PLACE is the buffer of the root alone in " + call
          + "; the other processes pass their own");
    }
  }

  /**
   * The aliasing check (notAliased) of a call's two sides given as the
   * spans its natives lend: sendreach and recvreach elements from the
   * offsets (as LoanPlan.reach counts them). Arrays are copied, so one array
   * may be both sides.
   */
  static void distinct(Object sendbuf, int sendoffset, long sendreach, Datatype sendtype, Object recvbuf,
                       int recvoffset, long recvreach, Datatype recvtype) {
    if (sendbuf != recvbuf) {
      return;
    }
    long se = Datatype.elementBytes(sendtype.baseType), re = Datatype.elementBytes(recvtype.baseType);
    notAliased(sendbuf, new long[] {sendoffset * se, (sendoffset + sendreach) * se},
               new long[] {recvoffset * re, (recvoffset + recvreach) * re});
  }

  /** A root of a collective on an intercommunicator: MPI.ROOT, MPI.PROC_NULL or a rank of the remote group. */
  static void interRoot(int root, int remoteSize) {
    if (root != MPI.ROOT && root != MPI.PROC_NULL && (root < 0 || root >= remoteSize)) {
      throw new IllegalArgumentException("root " + root + " is neither MPI.ROOT, MPI.PROC_NULL nor a rank of "
          + "the remote group of " + remoteSize);
    }
  }

  /**
   * Whether a collective moves objects: sendtype and recvtype as far as they
   * are significant on this process (null where not). Both sides must then be
   * of objects: a mix is refused, as a collective of bytes cannot carry it.
   * Here and not in ObjectCollectives, so that a collective of numbers does
   * not load that class (a millisecond on a program's first Gather).
   */
  static boolean objects(Datatype sendtype, Datatype recvtype, String javaCall) {
    boolean send = sendtype != null && sendtype.baseType == Datatype.OBJECT;
    boolean recv = recvtype != null && recvtype.baseType == Datatype.OBJECT;
    if (sendtype != null && recvtype != null && send != recv) {
      throw new IllegalArgumentException(javaCall + ": sendtype is " + sendtype + " and recvtype is " + recvtype
          + ": a collective of objects takes datatypes of MPI.OBJECT on both sides");
    }
    return send || recv;
  }

  /**
   * The non-blocking reductions refuse objects: the objects are combined by
   * a Java function on the thread that makes the call, and the binding has
   * no thread of its own to run it while a request is pending.
   */
  static void blockingOnly(Datatype type, String javaCall, String blocking) {
    if (type.baseType == Datatype.OBJECT) {
      throw new IllegalArgumentException(javaCall + ": a reduction of MPI.OBJECT (or of another datatype of "
          + "objects) is combined in Java by the thread that calls it, so it has no non-blocking form: call "
          + blocking);
    }
  }
}
