package mpi;

/**
 * A datatype: its MPI_Datatype lives in handle, the code of its basic
 * elements in baseType. Derived datatypes keep the baseType of the type they
 * are built from.
 */
public class Datatype {
  // Base-type codes.
  public static final int BYTE = 0;
  public static final int CHAR = 1;
  public static final int SHORT = 2;
  public static final int BOOLEAN = 3;
  public static final int INT = 4;
  public static final int LONG = 5;
  public static final int FLOAT = 6;
  public static final int DOUBLE = 7;
  public static final int PACKED = 8;
  public static final int INT2 = 9;

  /** The names of the basic datatypes, by base-type code, as the user writes them. */
  private static final String[] NAMES = {
    "BYTE", "CHAR", "SHORT", "BOOLEAN", "INT", "LONG", "FLOAT", "DOUBLE", "PACKED", "INT2"
  };
  /** Bytes of one basic element, by base-type code. */
  private static final int[] ELEMENT_BYTES = {1, 2, 2, 1, 4, 8, 4, 8, 1, 4};

  /** The MPI_Datatype. */
  protected long handle;
  /** The base-type code of the elements. */
  protected int baseType;
  /**
   * Lower bound and extent of one item, in elements of the base type's Java
   * array, as MPI gives them for the datatype; the front checks array spans
   * with them.
   */
  long lb, extent;
  /** Deferred free of a derived datatype; null for a basic one. */
  private FreeList.Entry entry;
  /** Made by Contiguous or Vector; the predefined reductions do not take it. */
  final boolean derived;
  /** Set by Free on a derived datatype: its handle is gone, the object may not be used. */
  private boolean freed;
  /** How the user would write the datatype: INT, Contiguous(3, INT), ... */
  private String name;

  static {
    MPI.loadLibraries();
    init();
  }

  /** The basic datatype of a base-type code. */
  Datatype(int code) {
    derived = false;
    GetDatatype(code);
    lb = 0;
    extent = code == INT2 ? 2 : 1;
    name = nameOf(code);
  }

  /** Wraps a derived datatype handle of the given base type; freed through the free list. */
  private Datatype(long handle, int baseType, long lb, long extent) {
    this.handle = handle;
    this.baseType = baseType;
    this.lb = lb;
    this.extent = extent;
    derived = true;
    Datatype standIn = new Datatype(handle, baseType, false);
    entry = FreeList.track(this, standIn::free);
  }

  /** A stand-in for the free list: not tracked itself. */
  private Datatype(long handle, int baseType, boolean tracked) {
    this.handle = handle;
    this.baseType = baseType;
    derived = true;
  }

  /** Throws IllegalStateException when the datatype was freed. */
  void checkUsable(String name) {
    if (freed) {
      throw new IllegalStateException(name + " was freed");
    }
  }

  private static native void init();

  /** Stores the basic datatype of code in handle and the code in baseType; other codes change nothing. */
  native void GetDatatype(int code);

  /** Handle of a new committed datatype of count items of this one. */
  native long Contiguous(int count);

  /** Handle of a new committed vector datatype of this one. */
  native long Vector(int count, int blocklength, int stride);

  /** Frees the datatype; handle becomes DATATYPE_NULL. */
  native void free();

  /** A direct buffer over the native plan of the next collective's loans (see LoanPlan). */
  static native java.nio.ByteBuffer loanPlan();

  /** count items of oldtype, one after the other. */
  public static Datatype Contiguous(int count, Datatype oldtype) {
    if (oldtype == null) {
      throw new NullPointerException("oldtype");
    }
    oldtype.checkUsable("oldtype");
    if (count < 0) {
      throw new IllegalArgumentException("count " + count + " is negative");
    }
    long h = oldtype.Contiguous(count);
    Datatype t = oldtype.derived(h, count, 1, 1);
    t.name = "Contiguous(" + count + ", " + oldtype + ")";
    return t;
  }

  /** count blocks of blocklength items of oldtype, stride items apart. */
  public static Datatype Vector(int count, int blocklength, int stride, Datatype oldtype) {
    if (oldtype == null) {
      throw new NullPointerException("oldtype");
    }
    oldtype.checkUsable("oldtype");
    if (count < 0 || blocklength < 0) {
      throw new IllegalArgumentException("count " + count + " or blocklength " + blocklength + " is negative");
    }
    long h = oldtype.Vector(count, blocklength, stride);
    Datatype t = oldtype.derived(h, count, blocklength, stride);
    t.name = "Vector(" + count + ", " + blocklength + ", " + stride + ", " + oldtype + ")";
    return t;
  }

  /**
   * Wraps handle, a vector of count blocks of blocklength items of this type,
   * stride items apart, with its bounds as MPI sets them: the blocks' lowest
   * lower bound and highest upper bound (0 and 0 when it has no blocks).
   */
  private Datatype derived(long h, int count, int blocklength, int stride) {
    long lo = 0, hi = 0;
    if (count > 0 && blocklength > 0) {
      long last = (long) (count - 1) * stride * extent;
      lo = lb + Math.min(0, last);
      hi = lb + Math.max(0, last) + (long) blocklength * extent;
    }
    return new Datatype(h, baseType, lo, hi - lo);
  }

  /** Queues a derived datatype for freeing at the next native call; basic ones are never freed. */
  public void Free() {
    FreeList.release(entry);
    entry = null;
    freed = derived;
  }

  /** The name of the basic datatype of a base-type code (its code as text outside the table). */
  static String nameOf(int code) {
    return code >= 0 && code < NAMES.length ? NAMES[code] : "base type " + code;
  }

  /** Bytes of one basic element of base-type code (1 outside the table). */
  static int elementBytes(int code) {
    return code >= 0 && code < ELEMENT_BYTES.length ? ELEMENT_BYTES[code] : 1;
  }

  /** The datatype as the user wrote it: INT, Contiguous(3, INT), Vector(2, 1, 3, DOUBLE). */
  @Override
  public String toString() {
    return name != null ? name : nameOf(baseType);
  }
}
