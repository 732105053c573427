package mpi;

import java.io.File;

/**
 * Start and end of MPI, the published constants, timers, the processor name,
 * the buffer of buffered sends, and the convenience objects of the binding.
 *
 * <p>Loading this class loads libmpibind and libwarden and publishes the
 * constants. {@link #Init} starts MPI and builds the convenience objects
 * (communicators, datatypes, operations, error handlers, the empty group);
 * they are null before it. A process may also start MPI through the device
 * ({@code tavrel.Comm.initNative}) and then call Init, which builds the
 * objects without starting MPI again; MPI ends once, through either front
 * end (see {@link #Init} and {@link #Finalize}).
 *
 * <p>The libraries are loaded from the folder named by the system property
 * {@code tavrel.library.path} (the launcher {@code tavrel-java} sets it),
 * else from {@code java.library.path}.
 */
public class MPI {
  // The constants, set by SetConstant when the class loads. They have no
  // initialisers, so that nothing overwrites what the native stored.
  /** MPI_ANY_SOURCE: the source of a receive or a probe that matches any sender; set when the class loads. */
  public static int ANY_SOURCE;
  /** MPI_ANY_TAG: the tag of a receive or a probe that matches any tag; set when the class loads. */
  public static int ANY_TAG;
  /**
   * MPI_PROC_NULL: the null process, as a source or destination: a send to it
   * or a receive from it completes at once and moves nothing; set when the
   * class loads.
   */
  public static int PROC_NULL;
  /**
   * MPI_GRAPH: the topology kind (MPI_Topo_test's answer) of a communicator made by
   * {@link Intracomm#Create_graph}; set when the class loads.
   */
  public static int GRAPH;
  /**
   * MPI_CART: the topology kind (MPI_Topo_test's answer) of a communicator made by
   * {@link Intracomm#Create_cart}; set when the class loads.
   */
  public static int CART;
  /**
   * MPI_BSEND_OVERHEAD: the bytes that a buffered send needs in the attached
   * buffer besides its message; set when the class loads.
   */
  public static int BSEND_OVERHEAD;
  /**
   * MPI_UNDEFINED: the value of no count, rank or index (a partial item of
   * {@link Status#Get_count}, a process outside a group), and the color of
   * a process that joins no communicator in {@link Intracomm#Split}; set when
   * the class loads.
   */
  public static int UNDEFINED;
  /**
   * MPI_IDENT: a comparison's result for groups of the same processes in the
   * same order, or for the very same communicator; set when the class loads.
   */
  public static int IDENT;
  /**
   * MPI_CONGRUENT: a comparison's result for two communicators of the same
   * processes in the same order, with different contexts; set when the class
   * loads.
   */
  public static int CONGRUENT;
  /**
   * MPI_SIMILAR: a comparison's result for the same processes in another
   * order; set when the class loads.
   */
  public static int SIMILAR;
  /**
   * MPI_UNEQUAL: a comparison's result for groups or communicators of
   * different processes; set when the class loads.
   */
  public static int UNEQUAL;
  /** MPI_TAG_UB: the attribute key of the largest tag value; set when the class loads. */
  public static int TAG_UB;
  /** MPI_HOST: the attribute key of the rank of the host process, if any; set when the class loads. */
  public static int HOST;
  /** MPI_IO: the attribute key of the rank of a process that can do I/O; set when the class loads. */
  public static int IO;

  // Convenience objects, built by Init.
  /** The communicator of all processes of the job; built by {@link #Init}. */
  public static Intracomm COMM_WORLD;
  /** The communicator of this process alone; built by {@link #Init}. */
  public static Intracomm COMM_SELF;
  /** The datatype of {@code byte[]} elements (see {@link Datatype}); built by {@link #Init}. */
  public static Datatype BYTE;
  /** The datatype of {@code char[]} elements (16-bit Java chars); built by {@link #Init}. */
  public static Datatype CHAR;
  /** The datatype of {@code short[]} elements; built by {@link #Init}. */
  public static Datatype SHORT;
  /** The datatype of {@code boolean[]} elements; built by {@link #Init}. */
  public static Datatype BOOLEAN;
  /** The datatype of {@code int[]} elements; built by {@link #Init}. */
  public static Datatype INT;
  /** The datatype of {@code long[]} elements; built by {@link #Init}. */
  public static Datatype LONG;
  /** The datatype of {@code float[]} elements; built by {@link #Init}. */
  public static Datatype FLOAT;
  /** The datatype of {@code double[]} elements; built by {@link #Init}. */
  public static Datatype DOUBLE;
  /** The datatype of packed bytes in a {@code byte[]}; built by {@link #Init}. */
  public static Datatype PACKED;
  /**
   * The datatype of (value, index) pairs of {@code int}s in an {@code int[]},
   * two elements per item, for {@link #MINLOC} and {@link #MAXLOC}; built by
   * {@link #Init}.
   */
  public static Datatype INT2;
  /** The reduction that keeps the largest value (see {@link Op}); built by {@link #Init}. */
  public static Op MAX;
  /** The reduction that keeps the smallest value; built by {@link #Init}. */
  public static Op MIN;
  /** The reduction that adds the values; built by {@link #Init}. */
  public static Op SUM;
  /** The reduction that multiplies the values; built by {@link #Init}. */
  public static Op PROD;
  /** The reduction that is true where every value is (logical and); built by {@link #Init}. */
  public static Op LAND;
  /** The reduction that ands the bits of the values; built by {@link #Init}. */
  public static Op BAND;
  /** The reduction that is true where any value is (logical or); built by {@link #Init}. */
  public static Op LOR;
  /** The reduction that ors the bits of the values; built by {@link #Init}. */
  public static Op BOR;
  /** The reduction that is true where an odd number of values is (logical exclusive or); built by {@link #Init}. */
  public static Op LXOR;
  /** The reduction that exclusive-ors the bits of the values; built by {@link #Init}. */
  public static Op BXOR;
  /**
   * The reduction of (value, index) pairs of {@link #INT2} that keeps the
   * smallest value with the smallest index among those that hold it; built
   * by {@link #Init}.
   */
  public static Op MINLOC;
  /**
   * The reduction of (value, index) pairs of {@link #INT2} that keeps the
   * largest value with the smallest index among those that hold it; built by
   * {@link #Init}.
   */
  public static Op MAXLOC;
  /**
   * MPI's error handler that makes a failed call return its error code (see
   * {@link Errhandler}); built by {@link #Init}.
   */
  public static Errhandler ERRORS_RETURN;
  /** MPI's error handler that aborts the job on a failed call, its default; built by {@link #Init}. */
  public static Errhandler ERRORS_ARE_FATAL;
  /** The group of no process; built by {@link #Init}. */
  public static Group GROUP_EMPTY;

  private static boolean loaded;
  /** Set by Init: the convenience objects are built. */
  private static boolean initDone;
  /** The array attached for buffered sends, pinned until Buffer_detach. */
  private static byte[] attached;
  /**
   * Test hook: run at the start of every clearFreeList call; it may throw,
   * to show how the natives behave with an exception pending.
   */
  static Runnable clearFreeListHook;

  static {
    loadLibraries();
    SetConstant();
  }

  /** Not to be instantiated: every member is static. */
  protected MPI() {}

  /**
   * Loads libmpibind, then libwarden: from the folder named by the system
   * property tavrel.library.path when it is set, else from java.library.path.
   * Every class of the package calls it before its own init native.
   */
  static synchronized void loadLibraries() {
    if (loaded) {
      return;
    }
    loaded = true;
    String dir = System.getProperty("tavrel.library.path");
    if (dir != null && !dir.isEmpty()) {
      System.load(new File(dir, "libmpibind.so").getAbsolutePath());
      System.load(new File(dir, "libwarden.so").getAbsolutePath());
    } else {
      System.loadLibrary("mpibind");
      System.loadLibrary("warden");
    }
  }

  /**
   * Starts MPI with the program's arguments and returns them as MPI left them;
   * then builds the convenience objects. Call it once per process, before
   * any other call of the binding but the constants.
   *
   * <p>Both front ends may serve one process. When the device's
   * {@link tavrel.Comm#initNative} has started MPI already, Init does not
   * start it again: it builds the convenience objects and returns args
   * unchanged. MPI ends once, through {@link #Finalize} or the device's
   * {@code tavrel.Comm.finish}.
   *
   * @param args the program's arguments
   * @return the arguments as MPI left them
   * @throws NullPointerException if args or one of its elements is null;
   *     MPI is then not started
   * @throws IllegalStateException when MPI has ended (it cannot start
   *     again), or Init was called already
   */
  public static String[] Init(String[] args) {
    checkArgs(args);
    if (Finalized()) {
      throw new IllegalStateException("MPI has ended; it cannot be started again");
    }
    if (initDone) {
      throw new IllegalStateException("MPI.Init was called already");
    }
    saveSignalHandlers();
    String[] left = InitNative(args);
    restoreSignalHandlers();
    initDone = true;
    buildObjects();
    return left;
  }

  static void checkArgs(String[] args) {
    if (args == null) {
      throw new NullPointerException("args");
    }
    for (int i = 0; i < args.length; i++) {
      if (args[i] == null) {
        throw new NullPointerException("args[" + i + "]");
      }
    }
  }

  private static void buildObjects() {
    COMM_WORLD = new Intracomm(0);
    COMM_WORLD.GetComm(2);
    COMM_SELF = new Intracomm(0);
    COMM_SELF.GetComm(1);

    BYTE = new Datatype(Datatype.BYTE);
    CHAR = new Datatype(Datatype.CHAR);
    SHORT = new Datatype(Datatype.SHORT);
    BOOLEAN = new Datatype(Datatype.BOOLEAN);
    INT = new Datatype(Datatype.INT);
    LONG = new Datatype(Datatype.LONG);
    FLOAT = new Datatype(Datatype.FLOAT);
    DOUBLE = new Datatype(Datatype.DOUBLE);
    PACKED = new Datatype(Datatype.PACKED);
    INT2 = new Datatype(Datatype.INT2);

    MAX = new Op(Op.MAX);
    MIN = new Op(Op.MIN);
    SUM = new Op(Op.SUM);
    PROD = new Op(Op.PROD);
    LAND = new Op(Op.LAND);
    BAND = new Op(Op.BAND);
    LOR = new Op(Op.LOR);
    BOR = new Op(Op.BOR);
    LXOR = new Op(Op.LXOR);
    BXOR = new Op(Op.BXOR);
    MINLOC = new Op(Op.MINLOC);
    MAXLOC = new Op(Op.MAXLOC);

    ERRORS_RETURN = new Errhandler(Errhandler.RETURN);
    ERRORS_ARE_FATAL = new Errhandler(Errhandler.FATAL);

    GROUP_EMPTY = Group.empty();
  }

  /**
   * The name of this processor, as MPI gives it (the host name with Open MPI).
   *
   * @return the name, at most 256 bytes of UTF-8
   */
  public static String Get_processor_name() {
    byte[] name = new byte[256];
    int n = Get_processor_name(name);
    return new String(name, 0, Math.min(n, name.length), java.nio.charset.StandardCharsets.UTF_8);
  }

  /**
   * Attaches buf as the buffer of buffered sends; it stays pinned until
   * {@link #Buffer_detach}. MPI holds one such buffer at a time;
   * {@link Comm#Bsend} and {@link Comm#Ibsend} send through it.
   *
   * @param buf the array MPI may use: room for the buffered messages plus
   *     {@link #BSEND_OVERHEAD} bytes for each
   * @throws NullPointerException if buf is null
   * @throws IllegalArgumentException when buf is empty
   * @throws IllegalStateException if a buffer is attached already
   */
  public static void Buffer_attach(byte[] buf) {
    if (buf == null) {
      throw new NullPointerException("buf");
    }
    if (buf.length == 0) {
      // MPI refuses it without its error handler: nothing would be attached, and nothing detached.
      throw new IllegalArgumentException("buf is empty: MPI takes no buffer of 0 bytes");
    }
    if (attached != null) {
      // MPI keeps one buffer; a second attach would fail and leave this array pinned for nothing.
      throw new IllegalStateException("a buffer is attached already: Buffer_detach it first");
    }
    Buffer_attach_native(buf);
    attached = buf;
  }

  /**
   * Detaches the buffer of buffered sends, once the messages buffered in it
   * have left.
   *
   * @return the attached array, or null if none was attached
   */
  public static byte[] Buffer_detach() {
    byte[] buf = attached;
    Buffer_detach_native(buf);
    attached = null;  // only now: a native that returned early has detached nothing
    return buf;
  }

  /**
   * Frees what the Java side has queued for freeing: objects released with
   * Free and objects the garbage collector found unreachable. The natives
   * call it before their MPI work, on the thread that calls MPI; a program
   * need not call it.
   */
  public static void clearFreeList() {
    Runnable hook = clearFreeListHook;
    if (hook != null) {
      hook.run();
    }
    FreeList.drain();
  }

  static native String[] InitNative(String[] args);

  static native void SetConstant();

  /**
   * Ends MPI, which ends once whichever front end started it. Every process
   * calls it once, after its last communication; no call of the binding that
   * reaches MPI may follow. Objects that are released or collected
   * afterwards make no MPI call.
   *
   * @throws IllegalStateException when MPI has not been started, or has
   *     ended already (a second Finalize, or the device's Comm.finish)
   */
  public static native void Finalize();

  /**
   * Whether MPI has ended, through either front end. Calls no clearFreeList
   * (the free list asks it while it drains).
   */
  static native boolean Finalized();

  /** Writes the processor name into name (at most its length); returns the name's length. */
  static native int Get_processor_name(byte[] name);

  /**
   * Wall-clock time.
   *
   * @return seconds since some time in the past, which stays the same while
   *     the process runs
   */
  public static native double Wtime();

  /**
   * The resolution of {@link #Wtime}.
   *
   * @return seconds between successive ticks of the clock
   */
  public static native double Wtick();

  /**
   * Whether MPI has been started, by this front end or the device's; still
   * true after {@link #Finalize}.
   *
   * @return true once MPI has been started
   */
  public static native boolean Initialized();

  static native void Buffer_attach_native(byte[] buf);

  static native void Buffer_detach_native(byte[] buf);

  /**
   * Called by {@link #Init} before MPI starts, to keep the JVM's signal
   * handlers from MPI's start-up. In libwarden; it does nothing here: the
   * JVM and Open MPI keep the handlers they set.
   */
  public static native void saveSignalHandlers();

  /**
   * Called by {@link #Init} once MPI has started; the counterpart of
   * {@link #saveSignalHandlers}. In libwarden; it does nothing here.
   */
  public static native void restoreSignalHandlers();
}
