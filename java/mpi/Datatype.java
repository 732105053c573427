package mpi;

import java.lang.ref.WeakReference;
import java.util.Arrays;
import java.util.concurrent.ConcurrentHashMap;

/**
 * A datatype: its MPI_Datatype lives in handle, the code of its basic
 * elements in baseType. Derived datatypes keep the baseType of the types
 * they are built from.
 *
 * <p>A buffer of a datatype is a Java array of its base type's element type,
 * or a direct {@link java.nio.ByteBuffer} read as elements of the base type
 * (in the platform's byte order, for the reductions):
 *
 * <table class="striped">
 * <caption>Basic datatypes</caption>
 * <thead><tr><th scope="col">datatype</th><th scope="col">Java array</th><th scope="col">one item</th>
 * <th scope="col">MPI's datatype</th></tr></thead>
 * <tbody>
 * <tr><th scope="row">{@link MPI#BYTE}, {@link MPI#PACKED}</th><td>{@code byte[]}</td><td>1 element</td>
 * <td>MPI_SIGNED_CHAR, MPI_PACKED</td></tr>
 * <tr><th scope="row">{@link MPI#CHAR}</th><td>{@code char[]}</td><td>1 element</td><td>MPI_UNSIGNED_SHORT</td></tr>
 * <tr><th scope="row">{@link MPI#SHORT}</th><td>{@code short[]}</td><td>1 element</td><td>MPI_SHORT</td></tr>
 * <tr><th scope="row">{@link MPI#BOOLEAN}</th><td>{@code boolean[]}</td><td>1 element</td><td>MPI_C_BOOL</td></tr>
 * <tr><th scope="row">{@link MPI#INT}</th><td>{@code int[]}</td><td>1 element</td><td>MPI_INT</td></tr>
 * <tr><th scope="row">{@link MPI#LONG}</th><td>{@code long[]}</td><td>1 element</td><td>MPI_INT64_T</td></tr>
 * <tr><th scope="row">{@link MPI#FLOAT}</th><td>{@code float[]}</td><td>1 element</td><td>MPI_FLOAT</td></tr>
 * <tr><th scope="row">{@link MPI#DOUBLE}</th><td>{@code double[]}</td><td>1 element</td><td>MPI_DOUBLE</td></tr>
 * <tr><th scope="row">{@link MPI#SHORT2}</th><td>{@code short[]}</td><td>2 elements (value, index)</td>
 * <td>two MPI_SHORT (made by the binding, named MPI_2SHORT)</td></tr>
 * <tr><th scope="row">{@link MPI#INT2}</th><td>{@code int[]}</td><td>2 elements (value, index)</td>
 * <td>MPI_2INT</td></tr>
 * <tr><th scope="row">{@link MPI#LONG2}</th><td>{@code long[]}</td><td>2 elements (value, index)</td>
 * <td>two MPI_INT64_T (made by the binding, named MPI_2INT64_T)</td></tr>
 * <tr><th scope="row">{@link MPI#FLOAT2}</th><td>{@code float[]}</td><td>2 elements (value, index)</td>
 * <td>MPI_2REAL</td></tr>
 * <tr><th scope="row">{@link MPI#DOUBLE2}</th><td>{@code double[]}</td><td>2 elements (value, index)</td>
 * <td>MPI_2DOUBLE_PRECISION</td></tr>
 * <tr><th scope="row">{@link MPI#OBJECT}</th><td>{@code Object[]} (or an array of a class of objects)</td>
 * <td>1 element: a serializable object, or null</td><td>none: the objects travel serialized, as MPI_BYTE</td></tr>
 * </tbody>
 * </table>
 *
 * <p>Units: offsets count elements of the array (or of the base type, in a
 * direct buffer), counts count items of the datatype, and the displacements
 * of a collective count extents of the datatype. The constructors take the
 * units of MPI: the displacements and strides of {@link #Indexed},
 * {@link #Indexed_block} and {@link #Vector(int, int, int, Datatype)} count extents of the old type,
 * those of the H forms ({@link #Hvector}, {@link #Hindexed}, {@link #Struct})
 * bytes; {@link #Resized} takes bytes. The queries ({@link #Extent},
 * {@link #Lb}, {@link #Size}, ...) answer in bytes, as MPI does.
 *
 * <p>A type built from several base types (a {@link #Struct} of
 * {@link MPI#INT} and {@link MPI#DOUBLE}) has no Java array: its buffers are
 * direct ByteBuffers only, and its offsets count bytes; a call with a Java
 * array says so (IllegalArgumentException). A type built from one base type
 * takes its arrays even when its displacements in bytes do not fall on
 * elements.
 *
 * <p>Every derived datatype is committed when made, and may be used at once.
 * A datatype whose bounds do not fit a {@code long} (a vector of vectors of
 * huge strides, say) is refused when it is made; a call whose items would
 * reach beyond what a {@code long} counts is refused before it reaches MPI.
 * Constructors and {@link #Dup} are local: no communication.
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
  /** Base-type code of (value, index) pairs in a {@code short[]} ({@link MPI#SHORT2}). */
  public static final int SHORT2 = 10;
  /** Base-type code of (value, index) pairs in a {@code long[]} ({@link MPI#LONG2}). */
  public static final int LONG2 = 11;
  /** Base-type code of (value, index) pairs in a {@code float[]} ({@link MPI#FLOAT2}). */
  public static final int FLOAT2 = 12;
  /** Base-type code of (value, index) pairs in a {@code double[]} ({@link MPI#DOUBLE2}). */
  public static final int DOUBLE2 = 13;
  /**
   * Base-type code of a datatype built from several base types: no Java
   * array holds it, a direct ByteBuffer does, its offsets counting bytes.
   */
  public static final int MIXED = 14;
  /**
   * Base-type code of Java objects in an {@code Object[]} ({@link MPI#OBJECT}).
   * Apart from the codes of the arrays of primitives: no native lends such a
   * buffer, the Java front serializes its objects (see {@link MPI#OBJECT}).
   */
  public static final int OBJECT = 32;

  /**
   * The table of base types, from the native side (the one source of the
   * element sizes): read on first use, once the library is loaded.
   */
  private static final class Table {
    static final int CODES;
    static final int[] ELEMENT_BYTES, PER_ITEM;
    static final Class<?>[] ARRAYS;
    static final String[] NAMES;

    static {
      MPI.loadLibraries();
      int[] t = baseTypes();
      CODES = t[0];
      int fields = t[1];
      ELEMENT_BYTES = new int[CODES];
      PER_ITEM = new int[CODES];
      ARRAYS = new Class<?>[CODES];
      for (int code = 0; code < CODES; code++) {
        ELEMENT_BYTES[code] = t[2 + code * fields];
        PER_ITEM[code] = t[3 + code * fields];
        ARRAYS[code] = arrayOf((char) t[4 + code * fields]);
      }
      NAMES = baseTypeNames();
      if (CODES != MIXED + 1 || NAMES.length != CODES) {
        throw new InternalError("the base types of libmpibind are not those of the Java front");
      }
    }

    private static Class<?> arrayOf(char letter) {
      switch (letter) {
        case 'B': return byte[].class;
        case 'C': return char[].class;
        case 'S': return short[].class;
        case 'Z': return boolean[].class;
        case 'I': return int[].class;
        case 'J': return long[].class;
        case 'F': return float[].class;
        case 'D': return double[].class;
        default: return null;
      }
    }
  }

  /** The MPI_Datatype. */
  protected long handle;
  /** The base-type code of the elements. */
  protected int baseType;
  /**
   * Bounds of one item in bytes, as MPI gives them for the datatype (lower
   * bound, extent, true lower bound, true extent) and its size; the front
   * checks spans with them, with exact arithmetic.
   */
  long lb, extent, trueLb, trueExtent, size;
  /** Deferred free of a derived datatype; null for a basic one. */
  private FreeList.Entry entry;
  /** Not a basic datatype: made by a constructor; the predefined reductions take it only without holes. */
  final boolean derived;
  /** Set by Free on a derived datatype: its handle is gone, the object may not be used. */
  private boolean freed;
  /** How the user would write the datatype: INT, Contiguous(3, INT), ... */
  private String name;
  /**
   * For a datatype of base type OBJECT: the elements of one item, as offsets
   * in the Object[] from the item's place, in the order of its type map (the
   * order its objects travel in); null for the other base types.
   */
  int[] objectOffsets;

  /**
   * The basic datatypes by code (the first object of each code: those of
   * MPI), for the user functions. Written while MPI's class loads (and the
   * handles of SHORT2 and LONG2 by MPI.Init, before it publishes that MPI
   * runs), read afterwards: safe at every thread level.
   */
  private static final Datatype[] BASIC = new Datatype[MIXED + 1];
  /**
   * The derived datatypes alive, by handle, for the user functions that MPI
   * calls with a handle; an entry goes when its datatype is freed. Safe for
   * any number of threads.
   */
  private static final ConcurrentHashMap<Long, WeakReference<Datatype>> DERIVED = new ConcurrentHashMap<>();

  static {
    MPI.loadLibraries();
    init();
  }

  /**
   * The basic datatype of a base-type code (SHORT2 and LONG2 get their
   * handles once MPI runs, see started).
   */
  Datatype(int code) {
    derived = false;
    GetDatatype(code);
    if (code >= 0 && code < MIXED) {
      baseType = code;
    }
    lb = 0;
    trueLb = 0;
    extent = code >= 0 && code < Table.CODES ? (long) Table.ELEMENT_BYTES[code] * Table.PER_ITEM[code] : 1;
    trueExtent = extent;
    size = extent;
    name = nameOf(code);
    if (code >= 0 && code < BASIC.length && BASIC[code] == null) {
      BASIC[code] = this;
    }
  }

  /**
   * The basic datatype of objects: its MPI datatype is MPI_BYTE, which the
   * derived datatypes of objects are built on, so that MPI's bounds of a
   * datatype of objects, in bytes, count elements of the Object[] (no
   * message is sent with it: the objects travel serialized); its item is one
   * element.
   */
  static Datatype objects() {
    Datatype t = new Datatype(BYTE);
    t.handle = ObjectMessages.WIRE.handle;
    t.baseType = OBJECT;
    t.name = "OBJECT";
    t.objectOffsets = new int[] {0};
    return t;
  }

  /**
   * Wraps a new committed derived datatype of the given base type, with its
   * bounds as MPI gives them; freed through the free list.
   */
  private Datatype(long handle, int baseType, String name) {
    this.handle = handle;
    this.baseType = baseType;
    this.name = name;
    derived = true;
    long[] b = new long[5];
    try {
      bounds(handle, b);
    } catch (RuntimeException | Error e) {
      new Datatype(handle, baseType, false).free();
      throw e;
    }
    lb = b[0];
    extent = b[1];
    trueLb = b[2];
    trueExtent = b[3];
    size = b[4];
    Datatype standIn = new Datatype(handle, baseType, false);
    Long key = handle;
    DERIVED.put(key, new WeakReference<>(this));
    entry = FreeList.track(this, () -> {
      DERIVED.remove(key);
      standIn.free();
    }, FreeList.MPI_OBJECT_BYTES);
  }

  /** A stand-in for the free list: not tracked itself. */
  private Datatype(long handle, int baseType, boolean tracked) {
    this.handle = handle;
    this.baseType = baseType;
    derived = true;
  }

  /**
   * Throws IllegalStateException when the datatype was freed, and
   * IllegalArgumentException for MPI.DATATYPE_NULL: a datatype that a call
   * uses.
   */
  void checkUsable(String name) {
    if (this == MPI.DATATYPE_NULL) {
      throw new IllegalArgumentException(name + " is MPI.DATATYPE_NULL, not a datatype");
    }
    checkNotFreed(name);
  }

  /** Whether checkUsable passes: not MPI.DATATYPE_NULL, not freed. */
  boolean usable() {
    return this != MPI.DATATYPE_NULL && !freed;
  }

  /** Throws IllegalStateException when the datatype was freed; MPI.DATATYPE_NULL passes (where MPI ignores it). */
  void checkNotFreed(String name) {
    if (freed) {
      throw new IllegalStateException(name + " was freed");
    }
  }

  /** MPI.DATATYPE_NULL: a basic datatype object of the null handle and of no base type. */
  static Datatype nullType(long handle) {
    Datatype t = new Datatype(-1);  // a code outside the table: GetDatatype stores nothing
    t.handle = handle;
    t.baseType = -1;
    t.name = "DATATYPE_NULL";
    return t;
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
   * Notes that the garbage collector has run (FreeList watches the heap for
   * it): the services' large scratch areas that have not served since are
   * given back, the calling thread's at once, the others' at their next loan.
   */
  static native void noteCollection();

  // ---- Natives of the constructors and queries below ----
  //
  // Called after MPI.enter (the thread check and the drain of the free
  // list); each refuses a call when MPI does not run and raises
  // MPIException for an error that MPI returns. The arguments arrive
  // checked, handles of datatypes that are not freed.

  /**
   * The table of base types: the number of codes, the values per code, then
   * per code the bytes of one element, the elements of one item and the JNI
   * letter of its Java array's elements (0 for none).
   */
  private static native int[] baseTypes();

  /** The names of the base types by code, as a program writes them ("INT"). */
  private static native String[] baseTypeNames();

  /** Makes the pair types that MPI does not predefine (SHORT2, LONG2); once MPI runs. */
  private static native void startPairTypes();

  /** MPI_ORDER_C and MPI_ORDER_FORTRAN. */
  static native int[] orders();

  /** lb, extent, true lb, true extent and size of a datatype, in bytes, into out[0..4]. */
  private static native void bounds(long type, long[] out);

  private static native long indexed(int[] blocklengths, int[] displacements, long oldtype);

  private static native long indexedBlock(int blocklength, int[] displacements, long oldtype);

  private static native long hvector(int count, int blocklength, long stride, long oldtype);

  private static native long hindexed(int[] blocklengths, long[] displacements, long oldtype);

  private static native long struct(int[] blocklengths, long[] displacements, long[] types);

  private static native long subarray(int[] sizes, int[] subsizes, int[] starts, int order, long oldtype);

  private static native long resized(long oldtype, long lb, long extent);

  private static native long dup(long type);

  private static native String getName(long type);

  private static native void setName(long type, String name);

  /** Makes the pair datatypes of the binding once MPI has started, and gives their objects the handles. */
  static void started() {
    startPairTypes();
    for (int code : new int[] {SHORT2, LONG2}) {
      if (BASIC[code] != null) {
        BASIC[code].GetDatatype(code);
      }
    }
  }

  // ---- Constructors ----

  /**
   * A datatype of count items of oldtype, one after the other.
   *
   * @param count the number of items of oldtype, not negative
   * @param oldtype the datatype repeated; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if oldtype is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if count is negative, or the new
   *     type's bounds overflow a {@code long}
   */
  public static Datatype Contiguous(int count, Datatype oldtype) {
    live(oldtype, "oldtype");
    nonNegative(count, "count");
    String name = "Contiguous(" + count + ", " + oldtype + ")";
    Layout.of(name).block(0, count, oldtype).check();
    int[] objects = ObjectMessages.strided(1, count, 0, oldtype);
    return withObjects(wrap(oldtype.Contiguous(count), oldtype.baseType, name), objects);
  }

  /**
   * A datatype of count blocks of blocklength items of oldtype, the starts
   * of successive blocks stride items apart.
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
   * @throws IllegalArgumentException if count or blocklength is negative,
   *     or the new type's bounds overflow a {@code long}
   */
  public static Datatype Vector(int count, int blocklength, int stride, Datatype oldtype) {
    live(oldtype, "oldtype");
    if (count < 0 || blocklength < 0) {
      throw new IllegalArgumentException("count " + count + " or blocklength " + blocklength + " is negative");
    }
    String name = "Vector(" + count + ", " + blocklength + ", " + stride + ", " + oldtype + ")";
    Layout.of(name).strided(count, blocklength, stride, oldtype.extent, oldtype).check();
    int[] objects = ObjectMessages.strided(count, blocklength, stride * oldtype.extent, oldtype);
    return withObjects(wrap(oldtype.Vector(count, blocklength, stride), oldtype.baseType, name), objects);
  }

  /**
   * As {@link #Vector(int, int, int, Datatype)}, with the stride in bytes (MPI_Type_create_hvector).
   *
   * @param count the number of blocks, not negative
   * @param blocklength the items of oldtype in each block, not negative
   * @param strideBytes the distance between the starts of successive
   *     blocks, in bytes; may be negative
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if oldtype is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if count or blocklength is negative,
   *     or the new type's bounds overflow a {@code long}
   */
  public static Datatype Hvector(int count, int blocklength, long strideBytes, Datatype oldtype) {
    live(oldtype, "oldtype");
    if (count < 0 || blocklength < 0) {
      throw new IllegalArgumentException("count " + count + " or blocklength " + blocklength + " is negative");
    }
    String name = "Hvector(" + count + ", " + blocklength + ", " + strideBytes + ", " + oldtype + ")";
    Layout.of(name).strided(count, blocklength, strideBytes, 1, oldtype).check();
    int[] objects = ObjectMessages.strided(count, blocklength, strideBytes, oldtype);
    MPI.enter();
    return withObjects(wrap(hvector(count, blocklength, strideBytes, oldtype.handle), oldtype.baseType, name), objects);
  }

  /**
   * A datatype of blocks of items of oldtype: block i holds
   * blocklengths[i] items and starts displacements[i] extents of oldtype
   * from the item's start (MPI_Type_indexed). The blocks may come in any
   * order, overlap (for sending) and start below 0.
   *
   * @param blocklengths the items of each block, not negative
   * @param displacements where each block starts, in extents of oldtype;
   *     as many as blocklengths
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if an argument is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if a block length is negative, the
   *     arrays differ in length, or the new type's bounds overflow a
   *     {@code long}
   */
  public static Datatype Indexed(int[] blocklengths, int[] displacements, Datatype oldtype) {
    CommArgs.notNull(blocklengths, "blocklengths");
    CommArgs.notNull(displacements, "displacements");
    live(oldtype, "oldtype");
    sameLength(blocklengths.length, displacements.length, "displacements");
    String name = "Indexed(" + show(blocklengths) + ", " + show(displacements) + ", " + oldtype + ")";
    Layout layout = Layout.of(name);
    for (int i = 0; i < blocklengths.length; i++) {
      nonNegative(blocklengths[i], "blocklengths[" + i + "]");
      layout.block(layout.times(displacements[i], oldtype.extent), blocklengths[i], oldtype);
    }
    layout.check();
    int[] objects = ObjectMessages.blocks(blocklengths, ObjectMessages.scaled(displacements, oldtype.extent), oldtype);
    MPI.enter();
    return withObjects(wrap(indexed(blocklengths.clone(), displacements.clone(), oldtype.handle), oldtype.baseType,
                            name), objects);
  }

  /**
   * As {@link #Indexed}, with blocks of one length (MPI_Type_create_indexed_block).
   *
   * @param blocklength the items of every block, not negative
   * @param displacements where each block starts, in extents of oldtype
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if an argument is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if blocklength is negative, or the new
   *     type's bounds overflow a {@code long}
   */
  public static Datatype Indexed_block(int blocklength, int[] displacements, Datatype oldtype) {
    CommArgs.notNull(displacements, "displacements");
    live(oldtype, "oldtype");
    nonNegative(blocklength, "blocklength");
    String name = "Indexed_block(" + blocklength + ", " + show(displacements) + ", " + oldtype + ")";
    Layout layout = Layout.of(name);
    for (int d : displacements) {
      layout.block(layout.times(d, oldtype.extent), blocklength, oldtype);
    }
    layout.check();
    int[] lengths = new int[displacements.length];
    Arrays.fill(lengths, blocklength);
    int[] objects = ObjectMessages.blocks(lengths, ObjectMessages.scaled(displacements, oldtype.extent), oldtype);
    MPI.enter();
    return withObjects(wrap(indexedBlock(blocklength, displacements.clone(), oldtype.handle), oldtype.baseType,
                            name), objects);
  }

  /**
   * As {@link #Indexed}, with the displacements in bytes
   * (MPI_Type_create_hindexed).
   *
   * @param blocklengths the items of each block, not negative
   * @param displacementsBytes where each block starts, in bytes; as many as
   *     blocklengths
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if an argument is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if a block length is negative, the
   *     arrays differ in length, or the new type's bounds overflow a
   *     {@code long}
   */
  public static Datatype Hindexed(int[] blocklengths, long[] displacementsBytes, Datatype oldtype) {
    CommArgs.notNull(blocklengths, "blocklengths");
    CommArgs.notNull(displacementsBytes, "displacementsBytes");
    live(oldtype, "oldtype");
    sameLength(blocklengths.length, displacementsBytes.length, "displacementsBytes");
    String name = "Hindexed(" + show(blocklengths) + ", " + show(displacementsBytes) + ", " + oldtype + ")";
    Layout layout = Layout.of(name);
    for (int i = 0; i < blocklengths.length; i++) {
      nonNegative(blocklengths[i], "blocklengths[" + i + "]");
      layout.block(displacementsBytes[i], blocklengths[i], oldtype);
    }
    layout.check();
    int[] objects = ObjectMessages.blocks(blocklengths, displacementsBytes, oldtype);
    MPI.enter();
    return withObjects(wrap(hindexed(blocklengths.clone(), displacementsBytes.clone(), oldtype.handle),
                            oldtype.baseType, name), objects);
  }

  /**
   * A datatype of blocks of items of several datatypes: block i holds
   * blocklengths[i] items of types[i] and starts displacementsBytes[i]
   * bytes from the item's start (MPI_Type_create_struct; MPI may pad the
   * extent to the alignment of the types, as C pads a struct). When the
   * blocks are of one base type the new type has it, and its buffers are
   * arrays of that type; when they mix base types (INT and DOUBLE, say) it
   * has base type {@link #MIXED}: its buffers are direct ByteBuffers only,
   * their offsets in bytes.
   *
   * @param blocklengths the items of each block, not negative
   * @param displacementsBytes where each block starts, in bytes
   * @param types the datatype of each block; none null or freed
   * @return a new committed datatype, to free with {@link #Free}
   * @throws NullPointerException if an argument or a type is null
   * @throws IllegalStateException if a type was freed
   * @throws IllegalArgumentException if a block length is negative, the
   *     arrays differ in length, or the new type's bounds overflow a
   *     {@code long}
   */
  public static Datatype Struct(int[] blocklengths, long[] displacementsBytes, Datatype[] types) {
    CommArgs.notNull(blocklengths, "blocklengths");
    CommArgs.notNull(displacementsBytes, "displacementsBytes");
    CommArgs.notNull(types, "types");
    sameLength(blocklengths.length, displacementsBytes.length, "displacementsBytes");
    sameLength(blocklengths.length, types.length, "types");
    Datatype[] t = types.clone();
    long[] handles = new long[t.length];
    for (int i = 0; i < t.length; i++) {
      live(t[i], "types[" + i + "]");
      nonNegative(blocklengths[i], "blocklengths[" + i + "]");
      handles[i] = t[i].handle;
    }
    String name = "Struct(" + show(blocklengths) + ", " + show(displacementsBytes) + ", " + show(t) + ")";
    Layout layout = Layout.of(name);
    for (int i = 0; i < t.length; i++) {
      layout.block(displacementsBytes[i], blocklengths[i], t[i]);
    }
    layout.check();
    int code = structCode(blocklengths, t);
    int[] objects = code == OBJECT ? ObjectMessages.blocks(blocklengths, displacementsBytes, t) : null;
    MPI.enter();
    return withObjects(wrap(struct(blocklengths.clone(), displacementsBytes.clone(), handles), code, name), objects);
  }

  /**
   * A datatype of a sub-array of an array of sizes.length dimensions of
   * oldtype items: the sub-array of subsizes[i] items from starts[i] in
   * each dimension (MPI_Type_create_subarray). Its extent is the whole
   * array's, so that consecutive items are consecutive whole arrays.
   *
   * @param sizes the items of the whole array in each dimension, at least 1
   * @param subsizes the items of the sub-array in each dimension, from 1 to
   *     sizes[i]
   * @param starts where the sub-array starts in each dimension, from 0 to
   *     sizes[i] - subsizes[i]
   * @param order {@link MPI#ORDER_C} (the last dimension varies fastest) or
   *     {@link MPI#ORDER_FORTRAN} (the first does)
   * @param oldtype the datatype of the items; not null, not freed
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if an argument is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if the arrays are empty or differ in
   *     length, a size, subsize or start is out of range, order is neither
   *     order, or the new type's bounds overflow a {@code long}
   */
  public static Datatype Subarray(int[] sizes, int[] subsizes, int[] starts, int order, Datatype oldtype) {
    CommArgs.notNull(sizes, "sizes");
    CommArgs.notNull(subsizes, "subsizes");
    CommArgs.notNull(starts, "starts");
    live(oldtype, "oldtype");
    int n = sizes.length;
    if (n == 0) {
      throw new IllegalArgumentException("sizes is empty: a sub-array has at least one dimension");
    }
    sameLength(n, subsizes.length, "subsizes");
    sameLength(n, starts.length, "starts");
    if (order != MPI.ORDER_C && order != MPI.ORDER_FORTRAN) {
      throw new IllegalArgumentException("order " + order + " is neither MPI.ORDER_C nor MPI.ORDER_FORTRAN");
    }
    for (int i = 0; i < n; i++) {
      if (sizes[i] < 1 || subsizes[i] < 1 || subsizes[i] > sizes[i] || starts[i] < 0
          || starts[i] > sizes[i] - subsizes[i]) {
        throw new IllegalArgumentException("dimension " + i + ": size " + sizes[i] + ", subsize " + subsizes[i]
            + ", start " + starts[i] + " (sizes from 1, subsizes from 1 to the size, starts from 0 to size - subsize)");
      }
    }
    String name = "Subarray(" + show(sizes) + ", " + show(subsizes) + ", " + show(starts) + ", "
        + (order == MPI.ORDER_C ? "ORDER_C" : "ORDER_FORTRAN") + ", " + oldtype + ")";
    Layout.of(name).subarray(sizes, subsizes, starts, order == MPI.ORDER_C, oldtype).check();
    MPI.enter();
    return wrap(subarray(sizes.clone(), subsizes.clone(), starts.clone(), order, oldtype.handle),
                           oldtype.baseType, name);
  }

  /**
   * oldtype with the lower bound and extent given (MPI_Type_create_resized):
   * its items then start extent bytes apart, and its data stays where
   * oldtype has it.
   *
   * @param oldtype the datatype; not null, not freed
   * @param lb the new lower bound, in bytes
   * @param extent the new extent, in bytes
   * @return a new committed datatype of oldtype's base type, to free with
   *     {@link #Free}
   * @throws NullPointerException if oldtype is null
   * @throws IllegalStateException if oldtype was freed
   * @throws IllegalArgumentException if lb + extent overflows a {@code long}
   */
  public static Datatype Resized(Datatype oldtype, long lb, long extent) {
    live(oldtype, "oldtype");
    String name = "Resized(" + oldtype + ", " + lb + ", " + extent + ")";
    Layout.of(name).resized(oldtype, lb, extent).check();
    MPI.enter();
    return withObjects(wrap(resized(oldtype.handle, lb, extent), oldtype.baseType, name), oldtype.objectOffsets);
  }

  /**
   * A new datatype of the same layout and base type (MPI_Type_dup). Local.
   *
   * @return a new committed datatype, to free with {@link #Free}
   * @throws IllegalStateException if this datatype was freed
   */
  public Datatype Dup() {
    checkUsable("datatype");
    MPI.enter();
    return withObjects(wrap(dup(handle), baseType, "Dup(" + this + ")"), objectOffsets);
  }

  /** Wraps h, a new committed datatype of base type code, named name. */
  private static Datatype wrap(long h, int code, String name) {
    return new Datatype(h, code, name);
  }

  /**
   * t, a new datatype, with the layout of its objects when it is a datatype
   * of objects (see objectOffsets; null for the others, and for Subarray,
   * which object messages do not take).
   */
  private static Datatype withObjects(Datatype t, int[] objectOffsets) {
    t.objectOffsets = objectOffsets;
    return t;
  }

  /**
   * The base type of a struct: that of its blocks when they share it (or,
   * pairs and values alike, their Java array: a plain type of it), else
   * MIXED. Blocks of no items do not count.
   */
  private static int structCode(int[] blocklengths, Datatype[] types) {
    int code = -1;
    boolean same = true, sameArray = true;
    for (int i = 0; i < types.length; i++) {
      if (blocklengths[i] == 0) {
        continue;
      }
      int c = types[i].baseType;
      if (code < 0) {
        code = c;
      } else if (c != code) {
        same = false;
        sameArray &= arrayClass(c) != null && arrayClass(c) == arrayClass(code);
      }
    }
    if (code < 0) {
      return types.length > 0 ? types[0].baseType : BYTE;
    }
    if (same) {
      return code;
    }
    if (sameArray) {
      for (int c = 0; c < Table.CODES; c++) {
        if (Table.PER_ITEM[c] == 1 && Table.ARRAYS[c] == arrayClass(code)) {
          return c;
        }
      }
    }
    return MIXED;
  }

  /**
   * The exact bounds, in bytes, of a datatype being made, computed the way
   * MPI computes them but without wrapping around: a constructor refuses a
   * type whose lower or upper bound, true bounds, extent or size overflows
   * a long before it reaches MPI (whose own arithmetic wraps silently).
   */
  private static final class Layout {
    private final String name;
    private long lb, ub, trueLb, trueUb, size;
    private boolean any;
    /** Bytes MPI may add to ub (none for explicit bounds, Resized). */
    private long padding = 16;

    private Layout(String name) {
      this.name = name;
    }

    static Layout of(String name) {
      return new Layout(name);
    }

    private IllegalArgumentException overflow() {
      return new IllegalArgumentException(name + ": the bounds of the datatype overflow a long (more than "
          + Long.MAX_VALUE + " bytes)");
    }

    long times(long a, long b) {
      try {
        return Math.multiplyExact(a, b);
      } catch (ArithmeticException e) {
        throw overflow();
      }
    }

    long plus(long a, long b) {
      try {
        return Math.addExact(a, b);
      } catch (ArithmeticException e) {
        throw overflow();
      }
    }

    /** Adds a block of blocklength items of t starting disp bytes from the item's start. */
    Layout block(long disp, long blocklength, Datatype t) {
      if (blocklength == 0) {
        return this;
      }
      long last = times(blocklength - 1, t.extent);
      long low = Math.min(0, last), high = Math.max(0, last);
      include(plus(disp, plus(t.lb, low)), plus(disp, plus(plus(t.lb, t.extent), high)),
              plus(disp, plus(t.trueLb, low)), plus(disp, plus(plus(t.trueLb, t.trueExtent), high)));
      size = plus(size, times(blocklength, t.size));
      return this;
    }

    private void include(long lo, long hi, long tlo, long thi) {
      if (!any) {
        lb = lo;
        ub = hi;
        trueLb = tlo;
        trueUb = thi;
        any = true;
        return;
      }
      lb = Math.min(lb, lo);
      ub = Math.max(ub, hi);
      trueLb = Math.min(trueLb, tlo);
      trueUb = Math.max(trueUb, thi);
    }

    /** count blocks of blocklength items of t, the block starts stride * unit bytes apart. */
    Layout strided(int count, int blocklength, long stride, long unit, Datatype t) {
      if (count > 0) {
        block(0, blocklength, t);
        block(times(times(count - 1, stride), unit), blocklength, t);
        size = times(times(count, blocklength), t.size);
      }
      return this;
    }

    /** The sub-array's bounds: lb 0, the whole array's extent, its true bounds those of its first and last items. */
    Layout subarray(int[] sizes, int[] subsizes, int[] starts, boolean orderC, Datatype t) {
      int n = sizes.length;
      long stride = 1, first = 0, last = 0, whole = 1, items = 1;
      for (int k = 0; k < n; k++) {
        int i = orderC ? n - 1 - k : k;  // the dimension that varies fastest first
        first = plus(first, times(starts[i], stride));
        last = plus(last, times(starts[i] + subsizes[i] - 1, stride));
        stride = times(stride, sizes[i]);
        whole = stride;
        items = times(items, subsizes[i]);
      }
      long firstBytes = times(first, t.extent), lastBytes = times(last, t.extent);
      include(0, times(whole, t.extent), plus(Math.min(firstBytes, lastBytes), t.trueLb),
              plus(Math.max(firstBytes, lastBytes), plus(t.trueLb, t.trueExtent)));
      size = times(items, t.size);
      return this;
    }

    /** t's data with the bounds lb and lb + extent. */
    Layout resized(Datatype t, long newLb, long newExtent) {
      include(newLb, plus(newLb, newExtent), t.trueLb, plus(t.trueLb, t.trueExtent));
      size = t.size;
      padding = 0;
      return this;
    }

    /**
     * The extents fit a long too, with room for the padding that MPI may add
     * to the upper bound (the extent rounded up to the alignment of the
     * elements, as C pads a struct); else the type is refused.
     */
    void check() {
      try {
        Math.subtractExact(Math.addExact(ub, padding), lb);
        Math.subtractExact(trueUb, trueLb);
      } catch (ArithmeticException e) {
        throw overflow();
      }
    }
  }

  // ---- Queries ----

  /**
   * The extent: the distance in bytes from one item's start to the next's
   * (MPI_Type_get_extent). Local.
   *
   * @return the extent in bytes
   * @throws IllegalStateException if the datatype was freed
   */
  public long Extent() {
    checkUsable("datatype");
    return extent;
  }

  /**
   * The lower bound in bytes (MPI_Type_get_extent). Local.
   *
   * @return the lower bound
   * @throws IllegalStateException if the datatype was freed
   */
  public long Lb() {
    checkUsable("datatype");
    return lb;
  }

  /**
   * The upper bound in bytes: {@link #Lb} + {@link #Extent}. Local.
   *
   * @return the upper bound
   * @throws IllegalStateException if the datatype was freed
   */
  public long Ub() {
    checkUsable("datatype");
    return lb + extent;
  }

  /**
   * The bytes of data in one item, holes not counted (MPI_Type_size). Local.
   *
   * @return the size in bytes, or {@link MPI#UNDEFINED} when it exceeds
   *     {@code Integer.MAX_VALUE}
   * @throws IllegalStateException if the datatype was freed
   */
  public int Size() {
    checkUsable("datatype");
    return size > Integer.MAX_VALUE ? MPI.UNDEFINED : (int) size;
  }

  /**
   * The true extent: the bytes from the first byte of data of an item to
   * its last, whatever {@link #Resized} made its bounds
   * (MPI_Type_get_true_extent). Local.
   *
   * @return the true extent in bytes
   * @throws IllegalStateException if the datatype was freed
   */
  public long True_extent() {
    checkUsable("datatype");
    return trueExtent;
  }

  /**
   * The true lower bound: the offset in bytes of an item's first byte of
   * data (MPI_Type_get_true_extent). Local.
   *
   * @return the true lower bound
   * @throws IllegalStateException if the datatype was freed
   */
  public long True_lb() {
    checkUsable("datatype");
    return trueLb;
  }

  /**
   * The datatype's name, as MPI keeps it (MPI_Type_get_name): MPI's own name
   * for a basic datatype ("MPI_INT" for {@link MPI#INT}, "MPI_SIGNED_CHAR"
   * for {@link MPI#BYTE}, see the table above), what {@link #Set_name} gave,
   * or MPI's default for a derived one (often empty). Local.
   *
   * @return the name
   * @throws IllegalStateException if the datatype was freed, or MPI is not
   *     running
   */
  public String Get_name() {
    checkUsable("datatype");
    MPI.enter();
    return getName(handle);
  }

  /**
   * Gives the datatype a name, which {@link #Get_name} returns afterwards
   * (MPI_Type_set_name); MPI keeps at most 63 bytes of it. Local.
   *
   * @param name the name
   * @throws NullPointerException if name is null
   * @throws IllegalStateException if the datatype was freed, or MPI is not
   *     running
   */
  public void Set_name(String name) {
    CommArgs.notNull(name, "name");
    checkUsable("datatype");
    MPI.enter();
    setName(handle, name);
  }

  /**
   * Queues a derived datatype for freeing at the next call of the binding;
   * it may not be used afterwards. A basic datatype is never freed: this
   * does nothing to it. Types made from this one stay valid.
   */
  public void Free() {
    FreeList.release(entry);
    entry = null;
    freed = derived;
  }

  // ---- The table, for the rest of the front ----

  /** The name of the basic datatype of a base-type code (its code as text outside the table). */
  static String nameOf(int code) {
    if (code == OBJECT) {
      return "OBJECT";
    }
    return code >= 0 && code < Table.CODES ? Table.NAMES[code] : "base type " + code;
  }

  /** Bytes of one basic element of base-type code (1 outside the table). */
  static int elementBytes(int code) {
    return code >= 0 && code < Table.CODES ? Table.ELEMENT_BYTES[code] : 1;
  }

  /** The Java array class that holds elements of a base type; null for MIXED and for an unknown code. */
  static Class<?> arrayClass(int code) {
    return code >= 0 && code < Table.CODES ? Table.ARRAYS[code] : null;
  }

  /** Whether a base type is a (value, index) pair. */
  static boolean isPair(int code) {
    return code >= 0 && code < Table.CODES && Table.PER_ITEM[code] == 2;
  }

  /**
   * The datatype of a handle that MPI hands a user function: a basic one of
   * MPI's, or a derived one alive; null for another.
   */
  static Datatype ofHandle(long h) {
    for (Datatype b : BASIC) {
      if (b != null && b.handle == h) {
        return b;
      }
    }
    WeakReference<Datatype> r = DERIVED.get(h);
    return r == null ? null : r.get();
  }

  /** The basic datatype of MPI of a code (MPI.INT for INT, ...). */
  static Datatype basic(int code) {
    return BASIC[code];
  }

  /** Whether the items lie one after the other with no hole between or inside them. */
  boolean contiguous() {
    return size == extent && trueExtent == size && trueLb == lb;
  }

  private static void live(Datatype t, String name) {
    CommArgs.notNull(t, name);
    t.checkUsable(name);
  }

  private static void nonNegative(int v, String name) {
    if (v < 0) {
      throw new IllegalArgumentException(name + " is negative: " + v);
    }
  }

  private static void sameLength(int n, int m, String name) {
    if (n != m) {
      throw new IllegalArgumentException(name + " has " + CommArgs.counted(m, "entry", "entries")
          + ", blocklengths (or sizes) has " + n);
    }
  }

  /** An array as the name of a datatype shows it: its first entries, then "...". */
  private static String show(Object a) {
    String s = a instanceof int[] ? Arrays.toString((int[]) a)
        : a instanceof long[] ? Arrays.toString((long[]) a) : Arrays.toString((Object[]) a);
    return s.length() <= 80 ? s : s.substring(0, 76) + " ...]";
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
