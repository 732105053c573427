package mpi;

/**
 * A datatype: its MPI_Datatype lives in handle, the code of its basic
 * elements in baseType. Derived datatypes keep the baseType of the type they
 * are built from.
 *
 * <p>A buffer of a datatype is a Java array of its base type's element type,
 * or a direct {@link java.nio.ByteBuffer} read as elements of the base type
 * (in the platform's byte order, for the reductions):
 *
 * <table class="striped">
 * <caption>Basic datatypes</caption>
 * <thead><tr><th scope="col">datatype</th><th scope="col">Java array</th><th scope="col">one item</th></tr></thead>
 * <tbody>
 * <tr><th scope="row">{@link MPI#BYTE}, {@link MPI#PACKED}</th><td>{@code byte[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#CHAR}</th><td>{@code char[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#SHORT}</th><td>{@code short[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#BOOLEAN}</th><td>{@code boolean[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#INT}</th><td>{@code int[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#LONG}</th><td>{@code long[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#FLOAT}</th><td>{@code float[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#DOUBLE}</th><td>{@code double[]}</td><td>1 element</td></tr>
 * <tr><th scope="row">{@link MPI#INT2}</th><td>{@code int[]}</td><td>2 elements (value, index)</td></tr>
 * </tbody>
 * </table>
 *
 * <p>Offsets count elements of the array, counts count items of the
 * datatype, and displacements count extents of the datatype (the span of
 * one item, in elements): {@link #Contiguous} and {@link #Vector} make
 * datatypes whose items span several elements.
 */
public class Datatype {
  // Base-type codes.
  /** Base-type code of {@code byte[]} elements ({@link MPI#BYTE}). */
  public static final int BYTE = 0;
  /** Base-type code of {@code char[]} elements ({@link MPI#CHAR}). */
  public static final int CHAR = 1;
  /** Base-type code of {@code short[]} elements ({@link MPI#SHORT}). */
  public static final int SHORT = 2;
  /** Base-type code of {@code boolean[]} elements ({@link MPI#BOOLEAN}). */
  public static final int BOOLEAN = 3;
  /** Base-type code of {@code int[]} elements ({@link MPI#INT}). */
  public static final int INT = 4;
  /** Base-type code of {@code long[]} elements ({@link MPI#LONG}). */
  public static final int LONG = 5;
  /** Base-type code of {@code float[]} elements ({@link MPI#FLOAT}). */
  public static final int FLOAT = 6;
  /** Base-type code of {@code double[]} elements ({@link MPI#DOUBLE}). */
  public static final int DOUBLE = 7;
  /** Base-type code of packed bytes in a {@code byte[]} ({@link MPI#PACKED}). */
  public static final int PACKED = 8;
  /** Base-type code of (value, index) pairs in an {@code int[]} ({@link MPI#INT2}). */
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
    entry = FreeList.track(this, standIn::free, FreeList.MPI_OBJECT_BYTES);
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

  /** A direct buffer over the calling thread's native plan of the next collective's loans (see LoanPlan). */
  static native java.nio.ByteBuffer loanPlan();

  /**
   * The layout of the native plan, in this order: its size in bytes, the
   * offsets of its fields loans, taken and entry (the first entry), the size
   * of an entry, the offsets in an entry of its fields side, offset, code,
   * length and reach, the side codes send, receive and overwrite, and the
   * number of entries.
   */
  static native int[] loanPlanLayout();

  /**
   * A datatype of count items of oldtype, one after the other. Local: no
   * communication.
   *
   * @param count the number of items of oldtype, not negative
   * @param oldtype the datatype repeated; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if oldtype is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if count is negative
   */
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

  /**
   * A datatype of count blocks of blocklength items of oldtype, the starts
   * of successive blocks stride items apart. Local: no communication.
   *
   * @param count the number of blocks, not negative
   * @param blocklength the items of oldtype in each block, not negative
   * @param stride the distance between the starts of successive blocks, in
   *     items (extents) of oldtype; may be negative
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if oldtype is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if count or blocklength is negative
   */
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

  /**
   * Queues a derived datatype for freeing at the next call of the binding;
   * it may not be used afterwards. A basic datatype is never freed: this
   * does nothing to it.
   */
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

  /**
   * The datatype as a program writes it.
   *
   * @return its name: INT, Contiguous(3, INT), Vector(2, 1, 3, DOUBLE), ...
   */
  @Override
  public String toString() {
    return name != null ? name : nameOf(baseType);
  }
}
