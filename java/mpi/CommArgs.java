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

  /** The Java array class that holds elements of a base type; null for an unknown code. */
  static Class<?> arrayClass(int baseType) {
    switch (baseType) {
      case Datatype.BYTE:
      case Datatype.PACKED:
        return byte[].class;
      case Datatype.CHAR:
        return char[].class;
      case Datatype.SHORT:
        return short[].class;
      case Datatype.BOOLEAN:
        return boolean[].class;
      case Datatype.INT:
      case Datatype.INT2:
        return int[].class;
      case Datatype.LONG:
        return long[].class;
      case Datatype.FLOAT:
        return float[].class;
      case Datatype.DOUBLE:
        return double[].class;
      default:
        return null;
    }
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
      throw new IllegalArgumentException(name + " has " + a.length + " entries, the group has " + size);
    }
    return a;
  }

  /** The sum of the first size entries of counts, each checked not negative. */
  static long sum(int[] counts, int size, String name) {
    long total = 0;
    for (int i = 0; i < size; i++) {
      count(counts[i], name + "[" + i + "]");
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
    if (buf instanceof ByteBuffer) {
      ByteBuffer b = (ByteBuffer) buf;
      if (!b.isDirect()) {
        throw new IllegalArgumentException(name + " is a heap ByteBuffer; pass a direct ByteBuffer, or the array "
            + "behind it with its datatype");
      }
      return b.capacity() / Datatype.elementBytes(type.baseType);
    }
    Class<?> needed = arrayClass(type.baseType);
    if (needed == null) {
      throw new IllegalArgumentException("datatype " + type + " of " + name + " has an unknown base type");
    }
    if (buf.getClass() == needed) {
      return java.lang.reflect.Array.getLength(buf);
    }
    throw new IllegalArgumentException(name + " is " + describe(buf) + ", its datatype " + type + " needs "
        + describe(needed) + " or a direct ByteBuffer");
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
   * count items of type from element first on (first counted from the start
   * of the array) must lie inside elements floor to length - 1 of the array.
   */
  private static void span(long first, long count, Datatype type, int floor, int length, String name) {
    if (count == 0) {
      return;
    }
    long lo = first + type.lb;
    long hi = first + type.lb + count * type.extent;
    if (lo < floor || hi > length) {
      throw new ArrayIndexOutOfBoundsException(name + " of length " + length + " does not hold " + count
          + " items of its datatype from element " + first + " (elements " + lo + " to " + hi
          + " needed, " + floor + " to " + length + " available)");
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
    notNull(type, name + " datatype");
    type.checkUsable(name + " datatype");
    count(count, name + " count");
    int length = length(buf, type, name);
    offset(offset, length, name);
    span(offset, count, type, fromOffset ? offset : 0, length, name);
  }

  /**
   * Blocks of counts[i] items of type at displs[i] extents from offset, for
   * the first size entries of counts and displs (both checked already); as
   * for buffer, no block may reach below the offset.
   */
  static void blocks(Object buf, int offset, int[] counts, int[] displs, int size, Datatype type, String name) {
    notNull(type, name + " datatype");
    type.checkUsable(name + " datatype");
    int length = length(buf, type, name);
    offset(offset, length, name);
    for (int i = 0; i < size; i++) {
      count(counts[i], name + " count " + i);
      span(offset + (long) displs[i] * type.extent, counts[i], type, offset, length, name + " block " + i);
    }
  }

  /**
   * op must be a predefined reduction operation that MPI defines on the
   * basic elements of type (MPI aborts the job on any other pair).
   */
  static void op(Op op, Datatype type) {
    notNull(op, "op");
    notNull(type, "datatype");
    type.checkUsable("datatype");
    int code = opCode(op);
    if (!supports(code, type.baseType)) {
      throw new IllegalArgumentException("operation " + (code < 0 ? "(not predefined)" : OP_NAMES[code])
          + " is not defined on " + Datatype.nameOf(type.baseType));
    }
    if (type.derived) {
      // MPI defines the predefined operations on basic datatypes only, and aborts the job otherwise.
      throw new IllegalArgumentException("operation " + OP_NAMES[code]
          + " takes a basic datatype, not " + type);
    }
  }

  private static final String[] OP_NAMES = {
    "NULL", "MAX", "MIN", "SUM", "PROD", "LAND", "BAND", "LOR", "BOR", "LXOR", "BXOR", "MINLOC", "MAXLOC"
  };

  /** The handles of the predefined operations, index code - 1; read once MPI.Init has made them. */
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
        return baseType == Datatype.INT2;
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
    return count == 0 ? offset : (int) (offset + type.lb);
  }

  /** Number of elements in the span that count items of type reach. */
  static int spanLength(int count, Datatype type) {
    return (int) (count * type.extent);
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

  /** The tag of a send: not negative. */
  static void sendTag(int tag, String name) {
    if (tag < 0) {
      throw new IllegalArgumentException(name + " " + tag + " is negative");
    }
  }

  /** The tag of a receive or a probe: not negative, or MPI.ANY_TAG. */
  static void receiveTag(int tag, String name) {
    if (tag < 0 && tag != MPI.ANY_TAG) {
      throw new IllegalArgumentException(name + " " + tag + " is negative and not MPI.ANY_TAG");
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
}
