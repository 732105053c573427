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
 */
public class MPI {
  // The constants, set by SetConstant when the class loads. They have no
  // initialisers, so that nothing overwrites what the native stored.
  public static int ANY_SOURCE, ANY_TAG, PROC_NULL, GRAPH, CART, BSEND_OVERHEAD, UNDEFINED;
  public static int IDENT, CONGRUENT, SIMILAR, UNEQUAL, TAG_UB, HOST, IO;

  // Convenience objects, built by Init.
  public static Intracomm COMM_WORLD, COMM_SELF;
  public static Datatype BYTE, CHAR, SHORT, BOOLEAN, INT, LONG, FLOAT, DOUBLE, PACKED, INT2;
  public static Op MAX, MIN, SUM, PROD, LAND, BAND, LOR, BOR, LXOR, BXOR, MINLOC, MAXLOC;
  public static Errhandler ERRORS_RETURN, ERRORS_ARE_FATAL;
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
   * then builds the convenience objects.
   *
   * <p>Both front ends may serve one process. When the device's
   * {@code tavrel.Comm.initNative} has started MPI already, Init does not start
   * it again: it builds the convenience objects and returns args unchanged.
   * MPI ends once, through {@link #Finalize} or the device's
   * {@code tavrel.Comm.finish}.
   *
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

  /** The name of this processor. */
  public static String Get_processor_name() {
    byte[] name = new byte[256];
    int n = Get_processor_name(name);
    return new String(name, 0, Math.min(n, name.length), java.nio.charset.StandardCharsets.UTF_8);
  }

  /**
   * Attaches buf as the buffer of buffered sends; it stays pinned until
   * Buffer_detach.
   *
   * @throws IllegalArgumentException when buf is empty
   * @throws IllegalStateException when a buffer is attached already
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

  /** Detaches the buffer of buffered sends and returns the attached array (or null). */
  public static byte[] Buffer_detach() {
    byte[] buf = attached;
    Buffer_detach_native(buf);
    attached = null;  // only now: a native that returned early has detached nothing
    return buf;
  }

  /**
   * Frees what the Java side has queued for freeing: objects released with
   * Free and objects the garbage collector found unreachable. The natives
   * call it before their MPI work, on the thread that calls MPI.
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
   * Ends MPI, which ends once whichever front end started it. Objects that
   * are released or collected afterwards make no MPI call.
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

  public static native double Wtime();

  public static native double Wtick();

  public static native boolean Initialized();

  static native void Buffer_attach_native(byte[] buf);

  static native void Buffer_detach_native(byte[] buf);

  /** In libwarden. */
  public static native void saveSignalHandlers();

  /** In libwarden. */
  public static native void restoreSignalHandlers();
}
