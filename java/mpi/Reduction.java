package mpi;

/**
 * What a reduction hands MPI for an operation and a datatype, checked. A
 * user operation gets the datatype as it is. A predefined operation on a
 * derived datatype without holes gets the basic datatype of its elements
 * (MPI defines the predefined operations on basic datatypes only): count
 * items become count * scale basic ones, and the offsets move to the items'
 * first byte of data. MINLOC and MAXLOC on SHORT2 and LONG2 become the
 * binding's own operations.
 *
 * <p>A reduction with a user operation also tells its function, through
 * the calling thread's state (PerThread), whether the call's buffers were
 * direct ByteBuffers (the function then gets ByteBuffers too).
 */
final class Reduction {
  /** The operation and datatype MPI gets. */
  final Op op;
  final Datatype type;
  /** Items of type per item of the call's datatype. */
  private final long scale;
  /** Elements from the call's offsets to the first of type's items. */
  private final int shift;

  private Reduction(Op op, Datatype type, long scale, int shift) {
    this.op = op;
    this.type = type;
    this.scale = scale;
    this.shift = shift;
  }

  /**
   * The reduction of op on type; throws as CommArgs.op does for an
   * operation that type does not take.
   */
  static Reduction of(Op op, Datatype type) {
    CommArgs.op(op, type);
    if (op.isUser() || !type.derived) {
      return new Reduction(Op.onBase(op, type.baseType), type, 1, 0);
    }
    Datatype basic = Datatype.basic(type.baseType);
    if (basic.size == 0 || type.size % basic.size != 0) {
      throw new IllegalArgumentException("operation on " + type + ": its items are not whole elements of "
          + basic);
    }
    int esize = Datatype.elementBytes(type.baseType);
    return new Reduction(Op.onBase(op, type.baseType), basic, type.size / basic.size, (int) (type.trueLb / esize));
  }

  /** A predefined operation combines numbers of this platform: a direct buffer must be in its order. */
  void order(Object buf, String name) {
    if (!op.isUser()) {
      CommArgs.nativeOrder(buf, name);
    }
  }

  /** The items MPI gets for count items of the call's datatype. */
  int count(long count, String name) {
    long n = count * scale;
    if (scale != 0 && (n / scale != count || n > Integer.MAX_VALUE)) {
      throw new IllegalArgumentException(name + ": " + count + " items of the datatype are " + count + " x "
          + scale + " elements of " + type + ", more than one reduction takes (" + Integer.MAX_VALUE + ")");
    }
    return (int) n;
  }

  /**
   * As count, for entry index of the per-process array name: the name
   * "name[index]" is built only when it is thrown.
   */
  int count(long count, String name, int index) {
    long n = count * scale;
    if (scale != 0 && n / scale == count && n <= Integer.MAX_VALUE) {
      return (int) n;
    }
    return count(count, name + "[" + index + "]");
  }

  /** The counts MPI gets for per-process counts of the call's datatype (the first n). */
  int[] counts(int[] counts, int n, String name) {
    if (scale == 1) {
      return counts;
    }
    int[] scaled = new int[counts.length];
    for (int i = 0; i < n; i++) {
      long items = counts[i] * scale;
      boolean fits = counts[i] >= 0 && scale != 0 && items / scale == counts[i] && items <= Integer.MAX_VALUE;
      scaled[i] = fits ? (int) items : count(counts[i], name + "[" + i + "]");  // the message built only here
    }
    return scaled;
  }

  /** The offset MPI's items start at for an offset of the call. */
  int offset(int offset) {
    return offset + shift;
  }

  /** Before the native: tells a user function the kind of the call's buffers. */
  void begin(Object a, Object b) {
    if (op.isUser()) {
      PerThread.get().userOpOnBuffers = a instanceof java.nio.ByteBuffer || b instanceof java.nio.ByteBuffer;
    }
  }

  /** After the native. */
  void end() {
    if (op.isUser()) {
      PerThread.get().userOpOnBuffers = false;
    }
  }
}
