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
 * call the binding (see {@link #THREAD_SINGLE}). At
 * {@link #THREAD_MULTIPLE} every call may be made from any number of threads
 * at once, blocking calls included; the binding holds no lock across an MPI
 * call, so a thread blocked in a receive never stalls another's send.
 *
 * <p>The libraries are loaded from the folder named by the system property
 * {@code tavrel.library.path} (the launcher {@code tavrel-java} sets it),
 * else from {@code java.library.path}.
 */
public class MPI {
  // The constants, set by SetConstant when the class loads. They have no
  // initialisers, so that nothing overwrites what the native stored.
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
   * MPI.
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
  /**
   * The datatype of Java objects: its buffers are {@code Object[]} arrays
   * (or arrays of a class of objects, {@code String[]} say), and one item is
   * one element, any {@link java.io.Serializable} object or null. It serves
   * wherever a datatype of a Java array does: Send, Ssend, Bsend, Rsend,
   * Recv, Isend, Issend, Ibsend, Irsend, Irecv (completed by any call of
   * {@link Request}), Sendrecv, Sendrecv_replace, and the collectives Bcast,
   * Gather(v), Scatter(v), Allgather(v) and Alltoall(v), at any offset, and
   * in {@link Datatype#Contiguous} and {@link Datatype#Vector}: an item of
   * {@code Contiguous(k, OBJECT)} is k objects, a Vector picks elements of
   * the array by its layout. {@link Comm#Send_object},
   * {@link Comm#Recv_object}, {@link Intracomm#Bcast_object} and their kin
   * move one object each.
   *
   * <p>What travels: the objects of the items, serialized with java.io as
   * one graph per call (references shared between them, cycles included,
   * stay shared in what arrives), in one MPI message of bytes (MPI_BYTE) on
   * the communicator with the call's tag; docs/object-messages.md gives its
   * layout, for programs of other languages. The receiver need not know the
   * size: a receive of count items takes a message of up to that many items
   * of any serialized size (up to 2 GiB). It is a real MPI receive, posted
   * when the call is made, so ANY_SOURCE, ANY_TAG, the order of matching,
   * Cancel and Free are MPI's own; the objects are deserialized and stored
   * when the receive completes (for Irecv: in whichever call completes the
   * request), and they are copies. {@link Status#Get_count} with OBJECT
   * gives the objects received. A buffered send (Bsend, Ibsend) needs room
   * in the attached buffer for the serialized message.
   *
   * <p>Errors: objects that cannot be serialized throw
   * {@link ObjectMessageException} before anything is sent (also objects
   * that serialize to more than 2 GiB: send them in parts). A message that
   * holds more objects than the receive has room for is MPI's truncation
   * error: the first objects are stored and the communicator's error handler
   * is called with MPI_ERR_TRUNCATE (the job ends under MPI's default
   * handler; under {@link #ERRORS_RETURN}, {@link MPIException} of class
   * {@link #ERR_TRUNCATE}). A message that is not an object message (bytes
   * sent with another datatype, or by a program of another language), or
   * that does not deserialize, or names a class that the receiver cannot
   * load, throws ObjectMessageException on the receiver: the message has
   * been received and dropped, nothing stays queued, and the sender is not
   * affected. A collective fails on every process alike when one process
   * cannot serialize its objects. The reductions refuse OBJECT: the
   * predefined operations combine numbers.
   *
   * <p>Received objects pass the JVM's serialization filter
   * (jdk.serialFilter, {@link java.io.ObjectInputFilter.Config}) and the
   * binding's own, if set ({@link #Set_object_filter}). Classes are loaded
   * through the receiving thread's context class loader, else as java.io
   * loads them: every process that receives a class needs it on its class
   * path.
   *
   * <p>Cost: java.io serialization costs about 0.1 to 0.4 microseconds per
   * object each way, beside the message itself; primitive arrays of 1 KiB
   * and more inside the objects travel beside the serialized stream as
   * plain bytes (about a copy each way, the speed of sending the array
   * itself). Data that is already an array of primitives is fastest sent as
   * it is, with its own datatype (MPI.DOUBLE, ...), and fastest of all from
   * a direct ByteBuffer, which MPI reads and writes in place. Each pending
   * object receive holds 2 GiB of address space (not memory: the pages its
   * message fills), so a process can have some tens of thousands pending
   * at once; a kernel that accounts address space in full
   * (vm.overcommit_memory=2) or a limit on it (ulimit -v) may refuse them
   * (OutOfMemoryError, before anything is posted).
   */
  public static Datatype OBJECT;
  /** The predefined reduction operations (see {@link Op}). */
  public static Op MAX, MIN, SUM, PROD, LAND, BAND, LOR, BOR, LXOR, BXOR, MINLOC, MAXLOC;
  /** The predefined error handlers (see {@link Errhandler}). */
  public static Errhandler ERRORS_RETURN, ERRORS_ARE_FATAL;
  /** The group of no process. */
  public static Group GROUP_EMPTY;

  private static boolean loaded;
  /** Set by Init or Init_thread, which the binding runs once. */
  private static boolean initDone;
  /**
   * The thread that started MPI through the binding, and whether only it may
   * call (THREAD_SINGLE and THREAD_FUNNELED): written once by Init, read by
   * every call (volatile, so any thread sees them once Init has returned).
   */
  private static volatile Thread mainThread;
  private static volatile boolean mainOnly;
  /** The thread level MPI provides, once Init or Init_thread has started it; -1 before. */
  private static volatile int threadLevel = -1;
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
    OBJECT = Datatype.objects();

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
   * Sets the binding's filter of the objects that object messages
   * ({@link #OBJECT}) bring: every class and array that a received message
   * holds is checked by it, beside the JVM's filter (jdk.serialFilter,
   * {@link java.io.ObjectInputFilter.Config#setSerialFilter}), and is
   * rejected when either rejects it (the receive then throws
   * {@link ObjectMessageException}; the message is dropped). The processes
   * of an MPI job trust each other, so none is set at first. It serves every
   * thread, from the next message received on. Primitive arrays of 1 KiB and
   * more travel beside the serialized stream: a filter sees each with its
   * class and true length (maxarray applies), but their bytes do not count
   * in maxbytes.
   *
   * @param filter the filter, for instance
   *     {@code ObjectInputFilter.Config.createFilter("java.base/*;com.example.*;!*")};
   *     null for none
   */
  public static void Set_object_filter(java.io.ObjectInputFilter filter) {
    ObjectCodec.bindingFilter = filter;
  }

  /**
   * The binding's filter of received objects (see {@link #Set_object_filter}).
   *
   * @return the filter, or null when none is set
   */
  public static java.io.ObjectInputFilter Get_object_filter() {
    return ObjectCodec.bindingFilter;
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
   * have left.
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
