package mpi;

/**
 * What the Java front keeps for the calls of one thread: the slab that the
 * statuses it returns take their native blocks from, the statuses kept for
 * the next probe or test that finds nothing, and the plan of the buffer loans
 * of its next collective. Each thread has its own, so threads that call MPI
 * at once (MPI.THREAD_MULTIPLE) share none of it and take no lock, and a
 * program of one thread pays one ThreadLocal look-up per call. Safe at every
 * thread level.
 */
final class PerThread {
  private static final ThreadLocal<PerThread> OF_THREAD = ThreadLocal.withInitial(PerThread::new);

  /** The slab of status blocks now used (see Status.fresh), its base and the blocks taken. */
  Object slab;
  long slabBase;
  int slabUsed = Integer.MAX_VALUE;
  /** A status kept for the next Iprobe that finds nothing. */
  Status spareProbe;
  /** A status kept for the next Test or Testany that finds nothing. */
  Status spareTest;
  /** The plan of the loans of the next collective, made on first use. */
  private LoanPlan plan;
  /**
   * Whether the buffers of the reduction now running on this thread with a
   * user operation are direct ByteBuffers (its function then gets
   * ByteBuffers, see UserFunction); set by Reduction around the native.
   */
  boolean userOpOnBuffers;
  /** The encoder and decoder of the thread's object messages (ObjectCodec.get), made on first use. */
  ObjectCodec objectCodec;

  private PerThread() {}

  /** The calling thread's. */
  static PerThread get() {
    return OF_THREAD.get();
  }

  /** The calling thread's loan plan. */
  LoanPlan plan() {
    if (plan == null) {
      plan = new LoanPlan();
    }
    return plan;
  }
}
