package mpi;

import java.io.File;

/**
 * Start and end of MPI, the published constants, timers, the processor name,
 * the buffer of buffered sends, and the convenience objects of the binding.
 *
 * <p>Loading this class loads libmpibind and libwarden, publishes the
 * constants and builds the convenience objects (communicators, datatypes,
 * operations, error handlers, the empty group). {@link #Init} or
 * {@link #Init_thread} starts MPI; a call of the binding that reaches MPI
 * before it, or after {@link #Finalize}, throws IllegalStateException
 * instead of ending the job. A process may also start MPI through the device
 * ({@code tavrel.Comm.initNative}) and then call Init, which does not start
 * MPI again; MPI ends once, through either front end (see {@link #Init} and
 * {@link #Finalize}).
 *
 * <p>Threads: the thread level that MPI provides decides which threads may
 * call the binding (see {@link #THREAD_SINGLE}, and the package description
 * on threads). At {@link #THREAD_MULTIPLE} every call may be made from any
 * number of threads at once, blocking calls included; the binding holds no
 * lock across an MPI call, so a thread blocked in a receive never stalls
 * another's send. At {@link #THREAD_SERIALIZED} any thread may call, one at
 * a time; at {@link #THREAD_SINGLE} (what {@link #Init} gives) and
 * {@link #THREAD_FUNNELED} only the thread that started MPI, and a call of
 * another thread throws IllegalStateException before it reaches MPI. Ask for
 * THREAD_MULTIPLE only where threads call at once: Open MPI then takes locks
 * of its own in every call.
 *
 * <p>The libraries are loaded from the folder named by the system property
 * {@code tavrel.library.path} (the launcher {@code tavrel-java} sets it),
 * else from {@code java.library.path}.
 */
public class MPI {
  // The constants, set by SetConstant when the class loads. They have no
  // initialisers, so that nothing overwrites what the native stored.
  // Threads: written once, in the class's initialiser, and never again; a
  // thread that reads them has waited for that initialisation (the JVM's
  // class-initialisation lock), so they are safe at every thread level. The
  // same holds for the convenience objects below.
  /**
   * MPI's values of its constants of the same names (MPI_ANY_SOURCE, ...),
   * set when the class loads, before {@link #Init}: the wildcards of a
   * receive, the null process, the topology kinds, the overhead of a
   * buffered send in bytes, and the undefined value (counts, ranks, colors).
   */
  public static int ANY_SOURCE, ANY_TAG, PROC_NULL, GRAPH, CART, BSEND_OVERHEAD, UNDEFINED;
  /**
   * MPI's values of its constants of the same names: the results of
   * comparisons ({@link Group#Compare}) and the attribute keys TAG_UB, HOST
   * and IO; set when the class loads.
   */
  public static int IDENT, CONGRUENT, SIMILAR, UNEQUAL, TAG_UB, HOST, IO;
  /**
   * The thread levels of MPI, with the linked library's values, in rising
   * order: {@link #Init_thread} asks for one and returns the level provided.
   *
   * <ul>
   *   <li>THREAD_SINGLE: one thread, the one that started MPI, calls the
   *       binding ({@link #Init} starts MPI at this level);
   *   <li>THREAD_FUNNELED: the program may have threads, but only the thread
   *       that started MPI calls the binding;
   *   <li>THREAD_SERIALIZED: any thread may call, one at a time (the program
   *       makes sure of it);
   *   <li>THREAD_MULTIPLE: any number of threads may call at once.
   * </ul>
   *
   * <p>At THREAD_SINGLE and THREAD_FUNNELED, a call from another thread than
   * the one that started MPI throws IllegalStateException before it reaches
   * MPI, with nothing changed; {@link #Query_thread}, {@link #Is_thread_main}
   * and the Free methods of datatypes, groups and statuses, which reach no
   * MPI call, work on any thread. At THREAD_SERIALIZED and THREAD_MULTIPLE any
   * thread may call, also one that did not start MPI. The package
   * description says what threads that call at once must keep apart (tags,
   * communicators) and what each level costs.
   */
  public static int THREAD_SINGLE, THREAD_FUNNELED, THREAD_SERIALIZED, THREAD_MULTIPLE;
  /**
   * The error classes of MPI, with the linked library's values: what
   * {@link MPIException#getErrorClass} and {@link #Error_class} give.
   * SUCCESS is no error; ERR_IN_STATUS says that the statuses of a set of
   * requests tell which failed ({@link Status#Get_error}); ERR_PENDING marks
   * a request of such a set that is still pending; ERR_LASTCODE is the
   * largest class that MPI predefines.
   */
  public static int SUCCESS, ERR_BUFFER, ERR_COUNT, ERR_TYPE, ERR_TAG, ERR_COMM, ERR_RANK, ERR_REQUEST, ERR_ROOT,
      ERR_GROUP, ERR_OP, ERR_TOPOLOGY, ERR_DIMS, ERR_ARG, ERR_UNKNOWN, ERR_TRUNCATE, ERR_OTHER, ERR_INTERN,
      ERR_IN_STATUS, ERR_PENDING, ERR_LASTCODE;

  // Convenience objects, built when the class loads: their handles are
  // constants of the MPI library, valid before MPI starts (a call on them
  // before Init throws IllegalStateException, as every call does).
  /** The communicator of all processes, and that of this process alone. */
  public static Intracomm COMM_WORLD, COMM_SELF;
  /**
   * The basic datatypes, one per Java element type (see {@link Datatype}):
   * {@code byte[]}, {@code char[]}, {@code short[]}, {@code boolean[]},
   * {@code int[]}, {@code long[]}, {@code float[]}, {@code double[]}, packed
   * bytes in a {@code byte[]}, and pairs of {@code int}s for MINLOC and
   * MAXLOC.
   */
  public static Datatype BYTE, CHAR, SHORT, BOOLEAN, INT, LONG, FLOAT, DOUBLE, PACKED, INT2;
  /** The predefined reduction operations (see {@link Op}). */
  public static Op MAX, MIN, SUM, PROD, LAND, BAND, LOR, BOR, LXOR, BXOR, MINLOC, MAXLOC;
  /** The predefined error handlers (see {@link Errhandler}). */
  public static Errhandler ERRORS_RETURN, ERRORS_ARE_FATAL;
  /** The group of no process. */
  public static Group GROUP_EMPTY;

  /** Whether loadLibraries ran; guarded by the class's monitor (loadLibraries is synchronized). */
  private static boolean loaded;
  /**
   * Set by Init or Init_thread, which the binding runs once; read and written
   * under the class's monitor alone (both are synchronized), so any thread
   * may call them at any level: a second start is refused.
   */
  private static boolean initDone;
  /**
   * The thread that started MPI through the binding, and whether only it may
   * call (THREAD_SINGLE and THREAD_FUNNELED): written once by Init, read by
   * every call (volatile, so any thread sees them once Init has returned).
   */
  private static volatile Thread mainThread;
  private static volatile boolean mainOnly;
  /**
   * Whether threads may call at the same moment (THREAD_MULTIPLE): written
   * once by Init, read by the state that only then needs atomic updates
   * (Request's claims).
   */
  private static volatile boolean callsAtOnce;
  /** The thread level MPI provides, once Init or Init_thread has started it; -1 before. */
  private static volatile int threadLevel = -1;
  /**
   * The array attached for buffered sends, pinned until Buffer_detach.
   * Guarded by the class's monitor (Buffer_attach and Buffer_detach are
   * synchronized), so threads that attach and detach at once at
   * THREAD_MULTIPLE see one buffer at a time, as MPI holds it. Buffer_detach
   * keeps the monitor while MPI_Buffer_detach waits for the buffered messages
   * to leave: only a second Buffer_attach or Buffer_detach, or a late Init,
   * waits for it meanwhile (every class of the package has loaded its
   * libraries by then); no other call takes the monitor.
   */
  private static byte[] attached;
  /**
   * Test hook: run at the start of every clearFreeList call; it may throw,
   * to show how the natives behave with an exception pending. Set by
   * single-threaded tests only, before the calls it serves (not volatile: a
   * thread started afterwards sees it).
   */
  static Runnable clearFreeListHook;

  static {
    loadLibraries();
    SetConstant();
    SetLibraryConstants();
    buildObjects();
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
   * Starts MPI with the program's arguments and returns them as MPI left them,
   * at thread level {@link #THREAD_SINGLE}: only the calling thread may call
   * the binding. Call it (or {@link #Init_thread}) once per process, before
   * any other call of the binding but the constants.
   *
   * <p>Both front ends may serve one process. When the device's
   * {@link tavrel.Comm#initNative} has started MPI already, Init does not
   * start it again and returns args unchanged. MPI ends once, through
   * {@link #Finalize} or the device's {@code tavrel.Comm.finish}.
   *
   * @param args the program's arguments
   * @return the arguments as MPI left them
   * @throws NullPointerException if args or one of its elements is null;
   *     MPI is then not started
   * @throws IllegalStateException when MPI has ended (it cannot start
   *     again), or Init or Init_thread was called already
   */
  public static synchronized String[] Init(String[] args) {
    checkStart(args);
    saveSignalHandlers();
    String[] left = InitNative(args);
    restoreSignalHandlers();
    started(THREAD_SINGLE);
    return left;
  }

  /**
   * Starts MPI as {@link #Init} does, asking for the thread level required
   * (MPI_Init_thread), and returns the level that MPI provides, which may be
   * lower (or higher). The program's arguments go to MPI as for Init. From
   * then on the binding holds the calls of the threads to the level
   * provided: see {@link #THREAD_SINGLE}. When the device has started MPI
   * already, the level is the one it started MPI with.
   *
   * @param args the program's arguments
   * @param required the level asked for: {@link #THREAD_SINGLE},
   *     {@link #THREAD_FUNNELED}, {@link #THREAD_SERIALIZED} or
   *     {@link #THREAD_MULTIPLE}
   * @return the level provided
   * @throws NullPointerException if args or one of its elements is null
   * @throws IllegalArgumentException if required is not a thread level
   * @throws IllegalStateException when MPI has ended, or Init or
   *     Init_thread was called already
   */
  public static synchronized int Init_thread(String[] args, int required) {
    checkStart(args);
    if (required != THREAD_SINGLE && required != THREAD_FUNNELED && required != THREAD_SERIALIZED
        && required != THREAD_MULTIPLE) {
      throw new IllegalArgumentException("required is " + required + ", not a thread level (MPI.THREAD_SINGLE, "
          + "MPI.THREAD_FUNNELED, MPI.THREAD_SERIALIZED or MPI.THREAD_MULTIPLE)");
    }
    int[] provided = new int[1];
    saveSignalHandlers();
    InitThreadNative(args, required, provided);
    restoreSignalHandlers();
    started(provided[0]);
    return provided[0];
  }

  /** The checks before MPI starts: the arguments, and no start before. */
  private static void checkStart(String[] args) {
    checkArgs(args);
    if (Finalized()) {
      throw new IllegalStateException("MPI has ended; it cannot be started again");
    }
    if (initDone) {
      throw new IllegalStateException("MPI.Init was called already");
    }
  }

  /** Notes that MPI runs at level, for the calling thread as its main thread. */
  private static void started(int level) {
    mainThread = Thread.currentThread();
    threadLevel = level;
    mainOnly = level != THREAD_SERIALIZED && level != THREAD_MULTIPLE;
    callsAtOnce = level == THREAD_MULTIPLE;
    initDone = true;
  }

  /**
   * The thread level that MPI provides (MPI_Query_thread): the one that
   * {@link #Init_thread} returned, {@link #THREAD_SINGLE} after
   * {@link #Init}. Any thread may ask.
   *
   * @return the thread level
   * @throws IllegalStateException if MPI is not running
   */
  public static int Query_thread() {
    return queryThread();
  }

  /**
   * Whether the calling thread is the one that started MPI (the main
   * thread, MPI_Is_thread_main). Any thread may ask.
   *
   * @return true on the main thread
   * @throws IllegalStateException if MPI is not running
   */
  public static boolean Is_thread_main() {
    return isThreadMain();
  }

  /**
   * MPI's text of an error code (MPI_Error_string), such as the code of an
   * {@link MPIException}.
   *
   * @param errorcode an MPI error code or class
   * @return the text, as MPI gives it
   */
  public static String Error_string(int errorcode) {
    return errorString(errorcode);
  }

  /**
   * The error class of an error code (MPI_Error_class).
   *
   * @param errorcode an MPI error code
   * @return its class, one of the constants ERR_... (see {@link #SUCCESS})
   */
  public static int Error_class(int errorcode) {
    return errorClass(errorcode);
  }

  /**
   * The opening of every call of the Java front that reaches MPI: refuses,
   * with IllegalStateException and before anything else, a call from a
   * thread that the thread level in force does not allow, then drains the
   * free list on the calling thread. Whether MPI runs, the natives ask.
   */
  static void enter() {
    if (mainOnly && Thread.currentThread() != mainThread) {
      refuseThread();
    }
    FreeList.drain();
  }

  /**
   * Whether calls of several threads may overlap: true at THREAD_MULTIPLE
   * only. Below it the calls that pass enter() come one at a time (only the
   * main thread passes at THREAD_SINGLE and THREAD_FUNNELED, and at
   * THREAD_SERIALIZED the program orders the calls), so state that they alone
   * touch needs no atomic update there.
   */
  static boolean callsAtOnce() {
    return callsAtOnce;
  }

  private static void refuseThread() {
    String level = threadLevel == THREAD_FUNNELED ? "MPI.THREAD_FUNNELED" : "MPI.THREAD_SINGLE";
    throw new IllegalStateException("MPI runs at " + level + ": only the thread that started MPI ("
        + mainThread.getName() + ") may call it, not " + Thread.currentThread().getName()
        + "; start MPI with MPI.Init_thread(args, MPI.THREAD_MULTIPLE) to call from any thread");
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
  public static synchronized void Buffer_attach(byte[] buf) {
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
   * have left. Meanwhile another thread's Buffer_attach or Buffer_detach
   * waits for it (MPI holds one buffer at a time); no other call does.
   *
   * @return the attached array, or null if none was attached
   */
  public static synchronized byte[] Buffer_detach() {
    byte[] buf = attached;
    Buffer_detach_native(buf);
    attached = null;  // only now: a native that returned early has detached nothing
    return buf;
  }

  /**
   * Frees what the Java side has queued for freeing: objects released with
   * Free and objects the garbage collector found unreachable. The natives
   * call it before their MPI work, on the thread that calls MPI; a program
   * need not call it. At {@link #THREAD_SINGLE} and {@link #THREAD_FUNNELED}
   * it refuses another thread than the one that started MPI, as every call
   * does.
   *
   * @throws IllegalStateException on a thread that may not call MPI
   */
  public static void clearFreeList() {
    Runnable hook = clearFreeListHook;
    if (hook != null) {
      hook.run();
    }
    enter();
  }

  static native String[] InitNative(String[] args);

  /** As InitNative, with MPI_Init_thread; the level provided goes into provided[0]. */
  static native String[] InitThreadNative(String[] args, int required, int[] provided);

  static native void SetConstant();

  /** Sets the thread levels and error classes of the linked MPI library. */
  private static native void SetLibraryConstants();

  private static native int queryThread();

  private static native boolean isThreadMain();

  private static native String errorString(int errorcode);

  private static native int errorClass(int errorcode);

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
