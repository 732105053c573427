package mpi;

/**
 * A reduction operation: its MPI_Op lives in handle.
 *
 * <p>The predefined operations are fields of {@link MPI}, on the datatypes
 * MPI defines them for (the reductions check the pair):
 * <ul>
 * <li>{@link MPI#MAX}, {@link MPI#MIN}, {@link MPI#SUM}, {@link MPI#PROD}: BYTE,
 * CHAR, SHORT, INT, LONG, FLOAT, DOUBLE;</li>
 * <li>{@link MPI#LAND}, {@link MPI#LOR}, {@link MPI#LXOR}: BYTE, CHAR, SHORT,
 * INT, LONG and BOOLEAN;</li>
 * <li>{@link MPI#BAND}, {@link MPI#BOR}, {@link MPI#BXOR}: BYTE, CHAR, SHORT,
 * INT, LONG;</li>
 * <li>{@link MPI#MINLOC}, {@link MPI#MAXLOC}: the pairs of a value and an
 * index, SHORT2, INT2, LONG2, FLOAT2 and DOUBLE2. Of equal values the
 * smaller index wins, for both.</li>
 * </ul>
 * A predefined operation also takes a derived datatype of one of those
 * whose items lie one after the other without holes (a
 * {@link Datatype#Contiguous(int, Datatype)} of a basic type, say): it combines their
 * elements one by one.
 *
 * <p>A user operation ({@link #Op(UserFunction, boolean)}) runs a Java
 * function, on any datatype, {@link MPI#OBJECT} and its derived datatypes
 * too (the predefined operations refuse objects). At most {@link #MAX_USER_OPS} of them exist
 * at once; {@link #Free} one (or drop it) to make room.
 */
public class Op {
  // Operation codes.
  static final int NULL = 0;
  static final int MAX = 1;
  static final int MIN = 2;
  static final int SUM = 3;
  static final int PROD = 4;
  static final int LAND = 5;
  static final int BAND = 6;
  static final int LOR = 7;
  static final int BOR = 8;
  static final int LXOR = 9;
  static final int BXOR = 10;
  static final int MINLOC = 11;
  static final int MAXLOC = 12;

  /** The number of user operations that may exist at once. */
  public static final int MAX_USER_OPS;

  /**
   * The MPI_Op. Only the binding writes it: a handle that MPI did not make
   * would crash the JVM inside MPI, so no subclass outside the package sees it.
   */
  long handle;
  /** The slot of a user operation's function (see UserOps); -1 for the others. */
  private final int slot;
  /** Deferred free of a user operation; null for the others. */
  private FreeList.Entry entry;
  /** Set by Free on a user operation. */
  private boolean freed;

  /**
   * The binding's own MINLOC and MAXLOC on SHORT2 and LONG2, which MPI does
   * not predefine: made once MPI has started.
   */
  private static volatile Op shortMinloc, shortMaxloc, longMinloc, longMaxloc;

  static {
    MPI.loadLibraries();
    init();
    initUserOps();
    MAX_USER_OPS = userSlots();
  }

  /** The predefined operation of code. */
  Op(int code) {
    slot = -1;
    GetOp(code);
  }

  /** An operation object of a handle that the binding made itself, or a free list's stand-in. */
  private Op(long handle, int slot) {
    this.handle = handle;
    this.slot = slot;
  }

  /**
   * A user-defined reduction operation (MPI_Op_create) that combines items
   * with function, for every reduction ({@link Intracomm#Reduce},
   * {@link Intracomm#Allreduce}, {@link Intracomm#Reduce_scatter},
   * {@link Intracomm#Scan}, {@link #Reduce_local}) on any datatype. MPI
   * combines the items of the processes in rank order; when commute is true
   * it may combine them in any order (objects are combined in rank order
   * always). What function is handed, and what an exception it throws
   * does, is told at {@link UserFunction}. Local.
   *
   * @param function the function that combines items
   * @param commute whether the operation is commutative
   * @throws NullPointerException if function is null
   * @throws IllegalStateException if {@link #MAX_USER_OPS} user operations
   *     exist already, or MPI is not running
   */
  public Op(UserFunction function, boolean commute) {
    CommArgs.notNull(function, "function");
    MPI.enter();
    slot = UserOps.take(function);
    try {
      handle = create(slot, commute);
    } catch (RuntimeException | Error e) {
      UserOps.release(slot);
      throw e;
    }
    Op standIn = new Op(handle, slot);
    int s = slot;
    entry = FreeList.track(this, () -> {
      try {
        standIn.free();
      } finally {
        UserOps.release(s);
      }
    });
  }

  private static native void init();

  /** Caches what the user operations need: the method that MPI's calls of a user function reach. */
  private static native void initUserOps();

  /** Stores the predefined operation of code in handle; codes outside 0..12 change nothing. */
  native void GetOp(int code);

  /** Frees the operation unless it is OP_NULL; handle is left as it was. */
  native void free();

  // ---- Natives of the calls below ----
  //
  // Called after MPI.enter; each refuses a call when MPI does not run and
  // raises MPIException for an error that MPI returns.

  /** The number of slots of user functions (trampolines of the native side). */
  private static native int userSlots();

  /** Handle of a new user operation whose MPI function calls the function of slot. */
  private static native long create(int slot, boolean commute);

  /**
   * Whether a non-blocking reduction with the operation of slot is still in
   * flight in MPI (its record has not ended): the slot's function must stay
   * until then, even once the operation is freed. Makes no MPI call.
   */
  static native boolean inFlight(int slot);

  /** MPI_Op_commutative of a handle. */
  private static native boolean commutative(long op);

  /** The binding's MINLOC and MAXLOC on SHORT2, then on LONG2: handles of new operations. */
  private static native long[] startPairOps();

  /** MPI_Reduce_local of checked buffers and datatype (the plan of its loans armed). */
  private native void reduceLocal(Object inbuf, int inoffset, Object inoutbuf, int inoutoffset, int count,
                                  Datatype type);

  /**
   * MPI's call of a user function, on the calling thread, inside MPI: the
   * items in and inout over MPI's memory, item 0 origin bytes from their
   * byte 0. What it throws, the native side keeps for the end of the call.
   */
  private static void callUser(int slot, java.nio.ByteBuffer in, java.nio.ByteBuffer inout, long origin, int count,
                               long type) {
    UserOps.call(slot, in, inout, origin, count, type);
  }

  /** Makes the binding's own operations once MPI has started. */
  static void started() {
    long[] h = startPairOps();
    shortMinloc = new Op(h[0], -1);
    shortMaxloc = new Op(h[1], -1);
    longMinloc = new Op(h[2], -1);
    longMaxloc = new Op(h[3], -1);
  }

  /**
   * The operation MPI gets for op on base type code: the binding's own
   * MINLOC and MAXLOC for SHORT2 and LONG2, else op itself.
   */
  static Op onBase(Op op, int code) {
    if (op == MPI.MINLOC || op.handle == MPI.MINLOC.handle) {
      return code == Datatype.SHORT2 ? shortMinloc : code == Datatype.LONG2 ? longMinloc : op;
    }
    if (op == MPI.MAXLOC || op.handle == MPI.MAXLOC.handle) {
      return code == Datatype.SHORT2 ? shortMaxloc : code == Datatype.LONG2 ? longMaxloc : op;
    }
    return op;
  }

  /** Whether this is a user operation. */
  boolean isUser() {
    return slot >= 0;
  }

  /** The function of a user operation (null for the others), which reductions of objects call in Java. */
  UserFunction function() {
    return isUser() ? UserOps.function(slot) : null;
  }

  /** Throws IllegalStateException when the operation was freed. */
  void checkUsable() {
    if (freed) {
      throw new IllegalStateException("the operation was freed");
    }
  }

  /**
   * Whether the operation is commutative (MPI_Op_commutative): true for the
   * predefined ones, the commute given for a user one. Local.
   *
   * @return whether MPI may combine the items in any order
   * @throws IllegalStateException if the operation was freed, or MPI is not
   *     running
   */
  public boolean Is_commutative() {
    checkUsable();
    MPI.enter();
    return commutative(handle);
  }

  /**
   * Queues a user operation for freeing at the next call of the binding; it
   * may not be used afterwards, and its place among the
   * {@link #MAX_USER_OPS} is free once it is freed. A predefined operation
   * is never freed: this does nothing to it. Local.
   */
  public void Free() {
    if (!isUser()) {
      return;
    }
    FreeList.release(entry);
    entry = null;
    freed = true;
  }

  /**
   * Combines count items of inbuf into inoutbuf with this operation, on
   * this process alone (MPI_Reduce_local): afterwards item i of inoutbuf
   * holds (item i of inbuf) op (item i of inoutbuf). The datatypes and
   * buffers are those of the reductions (see {@link Intracomm#Reduce}).
   * For objects ({@link MPI#OBJECT}), a user operation's function runs on
   * inbuf and inoutbuf themselves, at their offsets (not called for no
   * items), and what it throws reaches the caller as it is. Local.
   *
   * @param inbuf the left operands: an array of type's element type, or a
   *     direct ByteBuffer
   * @param inoffset the element of inbuf where its items start
   * @param inoutbuf the right operands, which receive the results
   * @param inoutoffset the element of inoutbuf where its items start
   * @param count the items of type
   * @param type the datatype of the items: for a predefined operation, one
   *     it is defined on (see above)
   * @throws NullPointerException if a buffer or type is null
   * @throws IllegalArgumentException if count is negative, a buffer does not
   *     suit type, or a predefined operation is not defined on type
   * @throws ArrayIndexOutOfBoundsException if the items do not fit their
   *     buffer from its offset
   * @throws IllegalStateException if the operation or type was freed, or
   *     MPI is not running
   * @throws java.nio.ReadOnlyBufferException if inoutbuf is a read-only
   *     ByteBuffer
   */
  public void Reduce_local(Object inbuf, int inoffset, Object inoutbuf, int inoutoffset, int count, Datatype type) {
    Reduction r = Reduction.of(this, type);
    r.order(inbuf, "inbuf");
    r.order(inoutbuf, "inoutbuf");
    CommArgs.buffer(inbuf, inoffset, count, type, "inbuf");
    CommArgs.buffer(inoutbuf, inoutoffset, count, type, "inoutbuf");
    if (inoutbuf instanceof java.nio.ByteBuffer && ((java.nio.ByteBuffer) inoutbuf).isReadOnly()) {
      throw new java.nio.ReadOnlyBufferException();
    }
    if (type.baseType == Datatype.OBJECT) {
      ObjectCollectives.reduceLocal(this, (Object[]) inbuf, inoffset, (Object[]) inoutbuf, inoutoffset, count, type);
      return;
    }
    MPI.enter();
    int n = r.count(count, "count");
    LoanPlan plan = LoanPlan.start();
    plan.inout(inoutbuf, r.offset(inoutoffset), n, r.type);
    plan.items(inbuf, r.offset(inoffset), n, r.type, false);
    plan.arm();
    r.begin(inbuf, inoutbuf);
    try {
      r.op.reduceLocal(inbuf, r.offset(inoffset), inoutbuf, r.offset(inoutoffset), n, r.type);
    } finally {
      r.end();
      plan.disarm();
    }
  }
}
