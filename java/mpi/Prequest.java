package mpi;

/**
 * A persistent request: a send or receive whose arguments are bound once
 * ({@link Comm#Send_init}, {@link Comm#Bsend_init}, {@link Comm#Ssend_init},
 * {@link Comm#Rsend_init}, {@link Comm#Recv_init}) and that is started any
 * number of times with {@link #Start} or {@link #Startall}. Each start
 * begins one operation, completed by any completion call of
 * {@link Request} ({@link Request#Wait}, {@link Request#Waitall}, ...), as
 * for any request.
 *
 * <p>Made or completed, the request is inactive: not the null request
 * ({@link #Is_null} is false), and waiting on it returns at once with MPI's
 * empty status. {@link #Free} ends it; it is the null request from then on.
 *
 * <p>A Java array is copied in at each start of a send, so the program may
 * change its items between operations, and a receive's data is stored into
 * the array at each completion; the request keeps the array (and a direct
 * buffer, used in place) from the collector until it is freed. Nothing is
 * allocated per start.
 *
 * <p>An operation that fails (under {@link MPI#ERRORS_RETURN}: the
 * completion throws {@link MPIException}) may end the request in MPI, as
 * Open MPI does: Start then throws IllegalStateException; Free the request
 * and make a new one.
 */
public class Prequest extends Request {
  /** The request of a persistent operation's native record. */
  Prequest(long record) {
    super(record);
  }

  /** Completed, the request keeps its record, inactive, for the next start. */
  @Override
  void completed(long r) {
    if (r != 0) {
      record = r;
    }
  }

  /**
   * Starts the operation (MPI_Start): a send's items are taken from its
   * buffer now. Complete it before it is started again.
   *
   * @throws IllegalStateException if the request was freed, is active
   *     (started and not completed), or ended in MPI with a failed operation
   * @throws OutOfMemoryError if the JVM cannot lend a Java array to copy it
   */
  public void Start() {
    MPI.enter();
    long r = claim();
    if (r == 0) {
      throw new IllegalStateException("the persistent request was freed (or another thread completes it now)");
    }
    try {
      start(r);
    } finally {
      record = r;
    }
  }

  /**
   * Starts every request of the array at once (MPI_Startall).
   *
   * @param requests the requests, each inactive, none twice
   * @throws NullPointerException if requests or an element is null
   * @throws IllegalArgumentException if a request appears twice
   * @throws IllegalStateException if a request was freed, is active or
   *     ended in MPI with a failed operation; then none was started
   */
  public static void Startall(Prequest[] requests) {
    CommArgs.notNull(requests, "requests");
    for (int i = 0; i < requests.length; i++) {
      if (requests[i] == null) {
        CommArgs.notNull(requests[i], "requests[" + i + "]");  // the message built only when it is thrown
      }
      if (requests[i].record == 0) {
        throw new IllegalStateException("requests[" + i + "] was freed");
      }
    }
    long[] records = records(requests);
    MPI.enter();
    claim(requests, records);
    try {
      startall(records);
    } finally {
      for (int i = 0; i < requests.length; i++) {
        if (records[i] != 0) {
          requests[i].record = records[i];  // every request keeps its record, started or not
        }
      }
    }
  }

  // ---- Natives (the Java methods drain the free list first) ----

  private static native void start(long record);

  private static native void startall(long[] records);
}
