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
  // same holds for the convenience objects and null handles below.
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
   * MPI_GRAPH: the topology kind (MPI_Topo_test's answer) of a communicator
   * made by {@link Intracomm#Create_graph}; set when the class loads.
   */
  public static int GRAPH;
  /**
   * MPI_CART: the topology kind (MPI_Topo_test's answer) of a communicator
   * made by {@link Intracomm#Create_cart}; set when the class loads.
   */
  public static int CART;
  /**
   * MPI_BSEND_OVERHEAD: the bytes that a buffered send needs in the attached
   * buffer besides its message; set when the class loads.
   */
  public static int BSEND_OVERHEAD;
  /**
   * MPI_UNDEFINED: the value of no count, rank or index (a partial item of
   * {@link Status#Get_count}, a process outside a group), and the color of a
   * process that joins no communicator in {@link Intracomm#Split}; set when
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
  /** MPI_SIMILAR: a comparison's result for the same processes in another order; set when the class loads. */
  public static int SIMILAR;
  /**
   * MPI_UNEQUAL: a comparison's result for groups or communicators of
   * different processes; set when the class loads.
   */
  public static int UNEQUAL;
  /**
   * The attribute key of MPI_TAG_UB, the largest tag value: a code of the
   * binding (0), which {@link Comm#Attr_get} takes and maps to MPI's own
   * keyval; set when the class loads.
   */
  public static int TAG_UB;
  /**
   * The attribute key of MPI_HOST, the rank of the host process if any: a
   * code of the binding (1) for {@link Comm#Attr_get}; set when the class loads.
   */
  public static int HOST;
  /**
   * The attribute key of MPI_IO, the rank of a process that can do I/O: a
   * code of the binding (2) for {@link Comm#Attr_get}; set when the class loads.
   */
  public static int IO;
  /**
   * The attribute key of MPI_WTIME_IS_GLOBAL, a code of the binding as
   * {@link #TAG_UB} is (see {@link Comm#Attr_get}); set when the class loads.
   */
  public static int WTIME_IS_GLOBAL;
  /**
   * The topology kind of a communicator with a distributed graph (a
   * {@link Distgraphcomm}), beside {@link #CART} and {@link #GRAPH} (see
   * {@link Comm#Topo_test}); set when the class loads.
   */
  public static int DIST_GRAPH;
  /**
   * The lowest thread level of MPI, with the linked library's value: one
   * thread, the one that started MPI, calls the binding ({@link #Init} starts
   * MPI at this level); set when the class loads.
   *
   * <p>The thread levels, in rising order ({@link #Init_thread} asks for one
   * and returns the level provided):
   *
   * <ul>
   *   <li>THREAD_SINGLE: one thread, the one that started MPI, calls the
   *       binding;
   *   <li>{@link #THREAD_FUNNELED}: the program may have threads, but only
   *       the thread that started MPI calls the binding;
   *   <li>{@link #THREAD_SERIALIZED}: any thread may call, one at a time (the
   *       program makes sure of it);
   *   <li>{@link #THREAD_MULTIPLE}: any number of threads may call at once.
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
   *
   * <p>At THREAD_SINGLE and THREAD_FUNNELED the blocking point-to-point calls
   * lend large Java arrays to MPI in place, holding back the garbage
   * collector while they wait (see {@link Comm}); at the two others they copy
   * them.
   */
  public static int THREAD_SINGLE;
  /**
   * The thread level at which the program may have threads, but only the
   * thread that started MPI calls the binding (see {@link #THREAD_SINGLE});
   * set when the class loads.
   */
  public static int THREAD_FUNNELED;
  /**
   * The thread level at which any thread may call the binding, one at a time
   * (the program makes sure of it; see {@link #THREAD_SINGLE}); set when the
   * class loads.
   */
  public static int THREAD_SERIALIZED;
  /**
   * The highest thread level: any number of threads may call the binding at
   * once (see {@link #THREAD_SINGLE}); set when the class loads.
   */
  public static int THREAD_MULTIPLE;
  /**
   * MPI_SUCCESS: the error class of no error. The error classes, with the
   * linked library's values, are what {@link MPIException#getErrorClass} and
   * {@link #Error_class} give: this one and the ERR_ constants; set when the
   * class loads.
   */
  public static int SUCCESS;
  /** MPI_ERR_BUFFER: the error class of a buffer that MPI cannot use; set when the class loads. */
  public static int ERR_BUFFER;
  /** MPI_ERR_COUNT: the error class of a count that MPI refuses; set when the class loads. */
  public static int ERR_COUNT;
  /** MPI_ERR_TYPE: the error class of a datatype that MPI refuses; set when the class loads. */
  public static int ERR_TYPE;
  /** MPI_ERR_TAG: the error class of a tag that MPI refuses; set when the class loads. */
  public static int ERR_TAG;
  /** MPI_ERR_COMM: the error class of a communicator that MPI refuses; set when the class loads. */
  public static int ERR_COMM;
  /** MPI_ERR_RANK: the error class of a rank that is not one of the communicator's; set when the class loads. */
  public static int ERR_RANK;
  /** MPI_ERR_REQUEST: the error class of a request that MPI refuses; set when the class loads. */
  public static int ERR_REQUEST;
  /** MPI_ERR_ROOT: the error class of a root that is not a rank of the communicator; set when the class loads. */
  public static int ERR_ROOT;
  /** MPI_ERR_GROUP: the error class of a group that MPI refuses; set when the class loads. */
  public static int ERR_GROUP;
  /** MPI_ERR_OP: the error class of a reduction operation that MPI refuses; set when the class loads. */
  public static int ERR_OP;
  /**
   * MPI_ERR_TOPOLOGY: the error class of a communicator without the topology
   * the call needs; set when the class loads.
   */
  public static int ERR_TOPOLOGY;
  /** MPI_ERR_DIMS: the error class of dimensions of a topology that MPI refuses; set when the class loads. */
  public static int ERR_DIMS;
  /** MPI_ERR_ARG: the error class of an argument of another kind that MPI refuses; set when the class loads. */
  public static int ERR_ARG;
  /** MPI_ERR_UNKNOWN: the error class of an error MPI knows nothing more of; set when the class loads. */
  public static int ERR_UNKNOWN;
  /** MPI_ERR_TRUNCATE: the error class of a message longer than the receive buffer; set when the class loads. */
  public static int ERR_TRUNCATE;
  /** MPI_ERR_OTHER: the error class of a known error of no other class; set when the class loads. */
  public static int ERR_OTHER;
  /** MPI_ERR_INTERN: the error class of an error inside MPI; set when the class loads. */
  public static int ERR_INTERN;
  /**
   * MPI_ERR_IN_STATUS: the error class that says that the statuses of a set of
   * requests tell which failed ({@link Status#Get_error}); set when the class
   * loads.
   */
  public static int ERR_IN_STATUS;
  /**
   * MPI_ERR_PENDING: the error class that marks, in the statuses of a set of
   * requests that failed with {@link #ERR_IN_STATUS}, a request that is still
   * pending; set when the class loads.
   */
  public static int ERR_PENDING;
  /** MPI_ERR_LASTCODE: the largest error class that MPI predefines; set when the class loads. */
  public static int ERR_LASTCODE;

  /**
   * MPI_ROOT: the root argument of a rooted collective on an
   * {@link Intercomm} at the root process itself; set when the class loads.
   */
  public static int ROOT;
  /**
   * MPI_COMM_TYPE_SHARED: the split type of {@link Intracomm#Split_type}
   * that groups the processes that can share memory (those of one host); set
   * when the class loads.
   */
  public static int COMM_TYPE_SHARED;
  /**
   * MPI_MAX_OBJECT_NAME: the bytes of a communicator's name
   * ({@link Comm#Set_name}) plus one; set when the class loads.
   */
  public static int MAX_OBJECT_NAME;

  /**
   * The send buffer of a collective that works in place: each process's own
   * items are taken from the receive buffer, and the results replace them
   * there. Its offset is ignored, and so are the send count and datatype
   * where the call has them; the receive buffer's arguments are as in the
   * call's usual form. Accepted as the send buffer of
   * {@link Intracomm#Allreduce}, {@link Intracomm#Reduce} and
   * {@link Intracomm#Gather} / {@link Intracomm#Gatherv} (at the root),
   * {@link Intracomm#Allgather} / {@link Intracomm#Allgatherv},
   * {@link Intracomm#Alltoall} / {@link Intracomm#Alltoallv},
   * {@link Intracomm#Reduce_scatter}, {@link Intracomm#Reduce_scatter_block},
   * {@link Intracomm#Scan} and {@link Intracomm#Exscan}, and as the receive
   * buffer of {@link Intracomm#Scatter} / {@link Intracomm#Scatterv} at the
   * root (whose own items then stay in the send buffer); the same for their
   * non-blocking forms.
   */
  public static final Object IN_PLACE = new Object() {
    @Override
    public String toString() {
      return "MPI.IN_PLACE";
    }
  };

  /**
   * The message of a matched probe of {@link #PROC_NULL}
   * ({@link Comm#Mprobe}): receiving it returns at once with the status of a
   * receive from PROC_NULL, any number of times.
   */
  public static Message MESSAGE_NO_PROC;

  // Convenience objects, built when the class loads: their handles are
  // constants of the MPI library, valid before MPI starts (a call on them
  // before Init throws IllegalStateException, as every call does).
  /** The communicator of all processes of the job. */
  public static Intracomm COMM_WORLD;
  /** The communicator of this process alone. */
  public static Intracomm COMM_SELF;
  /** The datatype of {@code byte[]} elements (see {@link Datatype}). */
  public static Datatype BYTE;
  /** The datatype of {@code char[]} elements (16-bit Java chars). */
  public static Datatype CHAR;
  /** The datatype of {@code short[]} elements. */
  public static Datatype SHORT;
  /** The datatype of {@code boolean[]} elements. */
  public static Datatype BOOLEAN;
  /** The datatype of {@code int[]} elements. */
  public static Datatype INT;
  /** The datatype of {@code long[]} elements. */
  public static Datatype LONG;
  /** The datatype of {@code float[]} elements. */
  public static Datatype FLOAT;
  /** The datatype of {@code double[]} elements. */
  public static Datatype DOUBLE;
  /** The datatype of packed bytes in a {@code byte[]}. */
  public static Datatype PACKED;
  /**
   * The datatype of (value, index) pairs of {@code int}s in an {@code int[]},
   * two elements per item, for {@link #MINLOC} and {@link #MAXLOC}.
   */
  public static Datatype INT2;
  /**
   * The datatype of (value, index) pairs of {@code short}s in a
   * {@code short[]}, two elements per item, for {@link #MINLOC} and
   * {@link #MAXLOC} (made by the binding when MPI starts: MPI has no such
   * pair).
   */
  public static Datatype SHORT2;
  /**
   * The datatype of (value, index) pairs of {@code long}s in a
   * {@code long[]}, two elements per item, for {@link #MINLOC} and
   * {@link #MAXLOC} (made by the binding when MPI starts: MPI has no such
   * pair).
   */
  public static Datatype LONG2;
  /**
   * The datatype of (value, index) pairs of {@code float}s in a
   * {@code float[]}, two elements per item, for {@link #MINLOC} and
   * {@link #MAXLOC} (MPI's MPI_2REAL).
   */
  public static Datatype FLOAT2;
  /**
   * The datatype of (value, index) pairs of {@code double}s in a
   * {@code double[]}, two elements per item, for {@link #MINLOC} and
   * {@link #MAXLOC} (MPI's MPI_2DOUBLE_PRECISION).
   */
  public static Datatype DOUBLE2;
  /**
   * The datatype of Java objects: its buffers are {@code Object[]} arrays
   * (or arrays of a class of objects, {@code String[]} say), and one item is
   * one element, any {@link java.io.Serializable} object or null. It serves
   * wherever a datatype of a Java array does: Send, Ssend, Bsend, Rsend,
   * Recv, Isend, Issend, Ibsend, Irsend, Irecv (completed by any call of
   * {@link Request}), Sendrecv, Sendrecv_replace, the collectives Bcast,
   * Gather(v), Scatter(v), Allgather(v) and Alltoall(v), and the reductions
   * Reduce, Allreduce, Reduce_scatter, Reduce_scatter_block, Scan and Exscan
   * with an operation of the program's own ({@link Op#Op(UserFunction,
   * boolean)}, its function handed {@code Object[]} arrays), in place too,
   * at any offset, and in {@link Datatype#Contiguous} and
   * {@link Datatype#Vector}: an item of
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
   * cannot serialize its objects. A reduction of objects is combined in
   * Java, by the operation's function, at one process, in rank order (see
   * {@link Intracomm#Reduce}); when the combination fails there, that
   * process throws its exception and every other one ObjectMessageException
   * naming it. The predefined operations combine numbers and refuse OBJECT,
   * and so do the non-blocking reductions (Iallreduce, ...), which would
   * need a thread of the binding's own to run the function.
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
  /**
   * MPI_ORDER_C: the order of the dimensions of a {@link Datatype#Subarray}
   * in which the last dimension varies fastest (row-major); set when the
   * class loads.
   */
  public static int ORDER_C;
  /**
   * MPI_ORDER_FORTRAN: the order of the dimensions of a
   * {@link Datatype#Subarray} in which the first dimension varies fastest
   * (column-major); set when the class loads.
   */
  public static int ORDER_FORTRAN;
  /** The reduction that keeps the largest value (see {@link Op}). */
  public static Op MAX;
  /** The reduction that keeps the smallest value. */
  public static Op MIN;
  /** The reduction that adds the values. */
  public static Op SUM;
  /** The reduction that multiplies the values. */
  public static Op PROD;
  /** The reduction that is true where every value is (logical and). */
  public static Op LAND;
  /** The reduction that ands the bits of the values. */
  public static Op BAND;
  /** The reduction that is true where any value is (logical or). */
  public static Op LOR;
  /** The reduction that ors the bits of the values. */
  public static Op BOR;
  /** The reduction that is true where an odd number of values is (logical exclusive or). */
  public static Op LXOR;
  /** The reduction that exclusive-ors the bits of the values. */
  public static Op BXOR;
  /**
   * The reduction of (value, index) pairs ({@link #SHORT2}, {@link #INT2},
   * {@link #LONG2}, {@link #FLOAT2}, {@link #DOUBLE2}) that keeps the
   * smallest value with the smallest index among those that hold it.
   */
  public static Op MINLOC;
  /**
   * The reduction of (value, index) pairs (see {@link #MINLOC}) that keeps
   * the largest value with the smallest index among those that hold it.
   */
  public static Op MAXLOC;
  /** MPI's error handler that makes a failed call return its error code (see {@link Errhandler}). */
  public static Errhandler ERRORS_RETURN;
  /** MPI's error handler that aborts the job on a failed call. */
  public static Errhandler ERRORS_ARE_FATAL;
  /** The group of no process. */
  public static Group GROUP_EMPTY;

  /**
   * The null handles of MPI, each an object of its class around MPI's null
   * handle: to compare with, and to pass where MPI accepts a null handle.
   *
   * <ul>
   *   <li>COMM_NULL: the peer of {@link Intracomm#Intercomm_create} off the
   *       local leader. A call on it throws IllegalStateException, as on a
   *       freed communicator, and an argument that must be a communicator
   *       refuses it with IllegalArgumentException. The calls that make a
   *       communicator give null, not COMM_NULL, on a process that gets
   *       none (see {@link Intracomm#Split}): code that tests for null keeps
   *       working, and a call on the result fails at once.
   *   <li>GROUP_NULL, DATATYPE_NULL, OP_NULL, ERRHANDLER_NULL: accepted
   *       where MPI ignores the argument (DATATYPE_NULL as the receive
   *       datatype of {@link Intracomm#Gather} off the root, and as the send
   *       datatype of {@link Intracomm#Scatter} off the root), refused with
   *       IllegalArgumentException where MPI needs a real one (it would end
   *       the job under its default error handler); a call on GROUP_NULL
   *       throws IllegalStateException. Free does nothing to them.
   *   <li>REQUEST_NULL: the null request, {@link Request#Is_null} true;
   *       waiting on it returns MPI's empty status at once, and it may stand
   *       in a request array. A request that completes becomes the null
   *       request itself (Is_null), not this object: test requests with
   *       Is_null, not {@code ==}.
   * </ul>
   */
  public static Intracomm COMM_NULL;
  /** See {@link #COMM_NULL}. */
  public static Group GROUP_NULL;
  /** See {@link #COMM_NULL}. */
  public static Datatype DATATYPE_NULL;
  /** See {@link #COMM_NULL}. */
  public static Op OP_NULL;
  /** See {@link #COMM_NULL}. */
  public static Errhandler ERRHANDLER_NULL;
  /** See {@link #COMM_NULL}. */
  public static Request REQUEST_NULL;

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
   * Every class of the package calls it before its own init native. A
   * library that cannot be loaded is an UnsatisfiedLinkError that says how
   * to start the program (the launcher tavrel-java, or
   * -Dtavrel.library.path), with the JVM's own error as its cause.
   */
  static synchronized void loadLibraries() {
    if (loaded) {
      return;
    }
    String dir = System.getProperty("tavrel.library.path");
    try {
      if (dir != null && !dir.isEmpty()) {
        System.load(new File(dir, "libmpibind.so").getAbsolutePath());
        System.load(new File(dir, "libwarden.so").getAbsolutePath());
      } else {
        System.loadLibrary("mpibind");
        System.loadLibrary("warden");
      }
    } catch (UnsatisfiedLinkError e) {
      throw unloadable(dir, e);
    }
    loaded = true;
  }

  /** The error of libraries that could not be loaded, saying how to start the program instead. */
  private static UnsatisfiedLinkError unloadable(String dir, UnsatisfiedLinkError cause) {
    String where = dir != null && !dir.isEmpty()
        ? "from -Dtavrel.library.path=" + dir
        : "from java.library.path (no -Dtavrel.library.path was given)";
    UnsatisfiedLinkError e = new UnsatisfiedLinkError("the libraries of package mpi could not be loaded " + where
        + " (" + cause.getMessage() + "): start the program with the launcher tavrel-java (tavrel-java -cp ... "
        + "Main, also under mpirun), or give java -Dtavrel.library.path=DIR/lib, the folder of libmpibind.so, "
        + "with both jars on the class path");
    e.initCause(cause);
    return e;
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

  /**
   * Notes that MPI runs at level, for the calling thread as its main
   * thread, and makes what the binding makes once MPI runs (the pair
   * datatypes SHORT2 and LONG2, and their MINLOC and MAXLOC) first, so that
   * the volatile writes below publish them to every thread.
   */
  private static void started(int level) {
    Datatype.started();
    Op.started();
    mainThread = Thread.currentThread();
    threadLevel = level;
    mainOnly = level != THREAD_SERIALIZED && level != THREAD_MULTIPLE;
    callsAtOnce = level == THREAD_MULTIPLE;
    prepareCalls();
    initDone = true;
  }

  /**
   * Loads and initialises, while MPI starts, the classes that the calls of
   * the binding use beyond those that Init needs (the argument checks, the
   * state of the calling thread with its loan plan and first slab of status
   * blocks, the free action of requests and their atomic take-over,
   * persistent requests and matched messages), so that
   * the first call of a program does not: loading one class from the jar and
   * verifying it, or the first run of a lambda, takes about a millisecond, a
   * hundred times C's first call of MPI_Send.
   */
  private static void prepareCalls() {
    ClassLoader loader = MPI.class.getClassLoader();
    Class<?>[] used = {CommArgs.class, Reduction.class, LoanPlan.class, Request.Release.class, Prequest.class,
                       Message.class};
    for (Class<?> c : used) {
      try {
        Class.forName(c.getName(), true, loader);
      } catch (ClassNotFoundException e) {
        throw new InternalError(e);  // the class literal names a class of this jar
      }
    }
    PerThread.get().plan();
    Status.prepare();
    Request.prepare();
    FreeList.watchCollections();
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

  // ---- Environment queries ----

  /**
   * The version of the MPI standard that the linked library provides
   * (MPI_Get_version). May be called at any time, before {@link #Init} and
   * after {@link #Finalize} too, from any thread.
   *
   * @return a new array {major, minor} ({3, 1} for Open MPI 4.1)
   */
  public static int[] Get_version() {
    int[] version = new int[2];
    getVersion(version);
    return version;
  }

  /**
   * The linked MPI library's own description of its version
   * (MPI_Get_library_version), as "Open MPI v4.1.4, package: ...". May be
   * called at any time, as {@link #Get_version}.
   *
   * @return the text, as MPI gives it
   */
  public static String Get_library_version() {
    return getLibraryVersion();
  }

  /**
   * Whether MPI has ended, through {@link #Finalize} or the device's
   * {@code tavrel.Comm.finish} (MPI_Finalized). May be called at any time,
   * from any thread; false before MPI starts.
   *
   * @return true once MPI has ended
   */
  public static boolean Is_finalized() {
    return Finalized();
  }

  private static native void getVersion(int[] version);

  private static native String getLibraryVersion();

  /** The handles of MPI_GROUP_NULL, MPI_DATATYPE_NULL and MPI_ERRHANDLER_NULL, into handles. */
  private static native void nullHandles(long[] handles);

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
    SHORT2 = new Datatype(Datatype.SHORT2);
    LONG2 = new Datatype(Datatype.LONG2);
    FLOAT2 = new Datatype(Datatype.FLOAT2);
    DOUBLE2 = new Datatype(Datatype.DOUBLE2);
    int[] orders = Datatype.orders();
    ORDER_C = orders[0];
    ORDER_FORTRAN = orders[1];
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

    long[] nulls = new long[3];
    nullHandles(nulls);
    COMM_NULL = new Intracomm(Intracomm.nullHandle());
    GROUP_NULL = Group.nullGroup(nulls[0]);
    DATATYPE_NULL = Datatype.nullType(nulls[1]);
    OP_NULL = new Op(Op.NULL);
    ERRHANDLER_NULL = Errhandler.nullHandler(nulls[2]);
    REQUEST_NULL = new Request(0);
    MESSAGE_NO_PROC = Message.noProcMessage();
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

  /** Whether MPI runs now (started, not ended), through either front end; no MPI call beyond the first. */
  static native boolean running();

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
