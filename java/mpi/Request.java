package mpi;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A request: of a non-blocking send or receive ({@link Comm#Isend},
 * {@link Comm#Irecv} and their kin, {@link Message#Imrecv}), of a
 * non-blocking collective ({@link Intracomm#Iallreduce} and its kin, the
 * neighbourhood collectives of {@link Topocomm}), of {@link Comm#Idup}, or a
 * persistent one ({@link Prequest}); completed by one of the calls below,
 * whatever its kind, alone or in a set with requests of other kinds.
 *
 * <p>A request that has completed, or been freed, is MPI's null request from
 * then on: {@link #Is_null} is true, and waiting on it returns at once with
 * MPI's empty status (source {@link MPI#ANY_SOURCE}, tag {@link MPI#ANY_TAG},
 * a count of 0). In the array calls a null element counts as a null request.
 * A persistent request is the exception: completed, it is inactive, not
 * null, until it is started again or freed.
 *
 * <p>A receive into a Java array stores its data into the array when its
 * request completes, through whichever call completes it (or
 * {@link #Get_status} finds it complete); a receive into a direct ByteBuffer
 * has written it in place. The same holds for the receive sides of the
 * collectives. Until then a request keeps the arrays it stores into, and the
 * direct buffers it uses, from the collector. A request dropped while
 * pending is collected like any object: a pending send or collective still
 * completes and its memory is given back once it has (nothing more is
 * stored into its arrays), a pending receive is cancelled as by
 * {@link #Free}. Nothing is lost in native memory either way.
 *
 * <p>Errors: on a communicator whose error handler returns
 * ({@link MPI#ERRORS_RETURN}), a call that completes a request that MPI
 * failed (a truncated receive, say) throws {@link MPIException} once it has
 * completed it: the request is the null request, a receive's buffer holds
 * what MPI wrote, and the status filled says what MPI reported, its
 * {@link Status#Get_error} the error code. The calls on sets throw
 * {@link MPI#ERR_IN_STATUS} when some requests failed on their own: each
 * status's Get_error then tells which ({@link MPI#SUCCESS} for a request that
 * completed well). To read those statuses, call the forms that fill statuses
 * given ({@link #Waitall(Request[], Status[])} and its kin): the caller holds
 * them when the call throws (the forms that return new statuses lose them
 * with the exception). A request that MPI left pending
 * ({@link MPI#ERR_PENDING} in its status) stays active, to be completed by a
 * later call. A call refused before it reaches MPI (a Java mistake, or MPI
 * not running) changes no request.
 *
 * <p>Should native memory run out in a call that completes requests, it
 * throws OutOfMemoryError: before MPI completes anything when the call itself
 * finds no memory (a large array of requests), and then every request stays
 * pending; or after MPI has completed requests, when a receive's data cannot
 * be stored into its array: the requests that MPI completed are then
 * complete (the null request) all the same, and every other receive's data
 * is stored.
 *
 * <p>Threads: at {@link MPI#THREAD_MULTIPLE} a request may be posted on one
 * thread and completed, tested or freed on another. A call that completes a
 * request takes it over for its length: should another thread complete or
 * free the same request at the same time (which MPI does not allow), it
 * finds the null request instead of reaching MPI twice.
 */
public class Request {
  /** Address of the native record of the pending operation; 0 for the null request. */
  long record;
  /** What the operation uses beside its buffers (see the constructor); null for most. */
  private final Object uses;
  /** Deferred release of the record if the request is dropped while pending; null once completed. */
  private FreeList.Entry entry;
  /** The stamp of the array call that last gathered this request (a request may appear once). */
  private int stamp;
  /**
   * The records array of the set call (Waitall ...) that has taken this
   * request's record over, written only by that call while it holds the
   * record (see claim); null otherwise. It tells that call which requests it
   * took: a request that another thread held at the time counts as null to
   * the call and is left as it is.
   */
  private Object heldBy;
  /**
   * Stamps of the array calls, one per call whatever the thread: atomic, so
   * no two calls share one at any thread level (a set call takes its stamp
   * before MPI.enter, so a thread that is then refused takes one too). A
   * request's stamp is a plain field: two threads that gather the same
   * request at once (which MPI does not allow) may miss a duplicate, and then
   * the claim below still lets one call alone take the record.
   */
  private static final AtomicInteger STAMPS = new AtomicInteger();
  /**
   * Freed sends still in flight, kept up to date by the natives (written
   * under their lock of the in-flight list); the free list's drain tests some
   * of them while there are any. Volatile: any thread may drain, at every
   * thread level, and sees the count that the last writer left.
   */
  static volatile int orphans;
  /** Takes record over atomically (see claim). */
  private static final VarHandle RECORD;
  /**
   * The Java-side step of the request's completion, or null: it runs once,
   * right after the native completion, by whichever call completed the
   * record (see Completion).
   */
  private Completion completion;
  /** Takes completion over atomically, so that it runs once. */
  private static final VarHandle COMPLETION;

  static {
    try {
      RECORD = MethodHandles.lookup().findVarHandle(Request.class, "record", long.class);
      COMPLETION = MethodHandles.lookup().findVarHandle(Request.class, "completion", Completion.class);
    } catch (ReflectiveOperationException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  /**
   * A step of the Java front that completes a request once MPI has: an object
   * receive ({@link MPI#OBJECT}) deserializes its message into its buffer,
   * an object send gives its message's memory back. Wait, Test, every set
   * call and Free run it after their native has completed the record and
   * returned normally (after an MPI error of the call it does not run; what
   * it holds is then given back by the collector).
   */
  interface Completion {
    /**
     * Runs once, on the thread that completed the request, with the status
     * the native filled; it may set the status's fields and throw.
     */
    void completed(Status status);

    /**
     * Whether Free of the pending request cancels it and completes it (so
     * that completed runs, for a message that had arrived already), rather
     * than releasing its record as Free does for the others.
     */
    boolean completesOnFree();
  }

  static {
    MPI.loadLibraries();
  }

  /**
   * Where the set natives write each status's fields, FIELDS ints per
   * status (the layout comes from the native side, statusLayout).
   */
  private static final int[] LAYOUT = statusLayout();
  private static final int FIELDS = LAYOUT[0], INDEX = LAYOUT[1], SOURCE = LAYOUT[2], TAG = LAYOUT[3],
      ELEMENTS = LAYOUT[4], ERROR = LAYOUT[5];
  /** The native bytes of a record of its own, beside the span it copies (an estimate). */
  private static final long RECORD_BYTES = 128;

  /** The request of a started operation's native record (0 for none). */
  Request(long record) {
    this(record, null, null);
  }

  /** The request of a started operation's native record, with the Java-side step of its completion. */
  Request(long record, Completion completion) {
    this(record, null, completion);
  }

  /**
   * The request of a started operation's native record that uses an
   * operation MPI reaches only through its handle (the user operation of a
   * non-blocking reduction): kept reachable with the request.
   */
  Request(long record, Op uses) {
    this(record, uses, null);
  }

  private Request(long record, Object uses, Completion completion) {
    this(record, uses, completion, RECORD_BYTES, 0);
  }

  /**
   * As Request(record, uses, completion), for a record that keeps
   * nativeBytes of native memory, and a direct buffer of directBytes
   * reachable, until it ends: the free list counts them (see FreeList).
   */
  private Request(long record, Object uses, Completion completion, long nativeBytes, long directBytes) {
    this.record = record;
    this.uses = uses;
    this.completion = completion;
    if (record != 0) {
      // The release asks MPI itself whether it has ended, and then frees the
      // record's memory without an MPI call: it runs after the end too.
      entry = FreeList.trackMemory(this, new Release(record), nativeBytes, directBytes);
    }
  }

  /**
   * The free action of a request's record: a class of its own rather than a
   * lambda, so that MPI.Init can load it (the first run of a lambda's call
   * site costs the first request about a millisecond).
   */
  static final class Release implements Runnable {
    private final long record;

    Release(long record) {
      this.record = record;
    }

    @Override
    public void run() {
      release(record);
    }
  }

  /**
   * The request of a point-to-point post's record for count items of type
   * in buf: an array's span is copied into the record, a direct buffer is
   * held reachable by it.
   */
  static Request ofPost(long record, Object buf, int count, Datatype type) {
    if (buf instanceof java.nio.ByteBuffer) {
      return new Request(record, null, null, RECORD_BYTES, ((java.nio.ByteBuffer) buf).capacity());
    }
    long span = (long) CommArgs.spanLength(count, type) * Datatype.elementBytes(type.baseType);
    return new Request(record, null, null, RECORD_BYTES + span, 0);
  }

  /**
   * Whether this is the null request: completed, freed, or never active.
   * Local.
   *
   * @return true for the null request
   */
  public boolean Is_null() {
    return record == 0;
  }

  /**
   * Waits for the operation to complete; a receive's data is then in its
   * buffer. The request is the null request afterwards.
   *
   * @return a new status: for a receive, the true source and tag and the
   *     bytes received; MPI's empty status for the null request
   */
  public Status Wait() {
    return Wait(Status.fresh());
  }

  /**
   * As {@link #Wait()}, filling and returning the status given, so that a
   * loop allocates nothing.
   *
   * @param status the status to fill; not freed
   * @return status, filled
   * @throws NullPointerException if status is null
   * @throws IllegalStateException if status was freed
   */
  public Status Wait(Status status) {
    CommArgs.status(status);
    MPI.enter();
    long r = claim();
    boolean kept = false;
    try {
      waitFor(r, status);
    } catch (IllegalStateException e) {
      // When MPI does not run, the native refuses the call before it touches
      // the record: the request stays as it was. (Another such exception is
      // a user operation's, thrown once the request has completed.)
      if (!MPI.running()) {
        giveBack(r);
        kept = true;
      }
      throw e;
    } finally {
      if (!kept) {
        completed(r);
      }
    }
    if (r != 0) {
      finish(status);
    }
    return status;
  }

  /**
   * Tests, without waiting, whether the operation has completed; if it has,
   * completes it as {@link #Wait()} does.
   *
   * @return the operation's status if it has completed (the request is then
   *     the null request), else null
   */
  public Status Test() {
    // A status kept per thread for the next Test that finds nothing, so a
    // polling loop allocates nothing.
    PerThread t = PerThread.get();
    Status status = t.spareTest != null ? t.spareTest : Status.fresh(t);
    MPI.enter();
    long r = claim();
    boolean done = false;
    try {
      done = test(r, status);
    } catch (IllegalStateException refused) {
      throw refused;  // MPI does not run: the native refused before it reached the record
    } catch (RuntimeException | Error failed) {
      done = true;  // MPI completed the operation with an error: the native has ended the record
      throw failed;
    } finally {
      if (done || r == 0) {
        completed(r);
      } else {
        giveBack(r);  // still pending: the request holds it again
      }
    }
    if (done) {
      t.spareTest = null;
      if (r != 0) {
        finish(status);
      }
      return status;
    }
    t.spareTest = status;
    return null;
  }

  /**
   * Asks MPI to cancel the pending operation. The request must still be
   * completed (Wait, Test, ...); its status then tells with
   * {@link Status#Test_cancelled} whether the cancel took effect. A cancelled
   * receive stores nothing into its buffer.
   *
   * @throws IllegalStateException for the request of a non-blocking
   *     collective or of {@link Comm#Idup}, which MPI cannot cancel
   */
  public void Cancel() {
    if (record != 0) {
      MPI.enter();
      long r = claim();
      try {
        if (r != 0) {
          cancel(r);
        }
      } finally {
        if (r != 0) {
          giveBack(r);  // the request stays pending, to be completed
        }
      }
    }
  }

  /**
   * Releases the request; it is the null request from then on. A pending
   * send still goes out, as MPI lets it go, and its native memory is given
   * back once it has; so does a pending collective complete (every process
   * must still take part), storing nothing into its arrays. A pending
   * receive is cancelled at once: if its message had already arrived, its
   * data is stored into the buffer now, as a completion would; otherwise the
   * message stays for another receive.
   */
  public void Free() {
    if (record != 0) {
      MPI.enter();
      long r = claim();
      if (r != 0 && completion != null && completion.completesOnFree()) {
        freeByCompletion(r);
      } else if (r != 0) {
        forgetRecord();
        release(r);
      }
    }
  }

  /**
   * Links the atomic steps of a request's completion once, on the null
   * request, whose record stays 0 and which has no Java-side step (MPI.Init
   * does it: the first use of a VarHandle loads a class, which would cost
   * the program's first request).
   */
  static void prepare() {
    Request none = MPI.REQUEST_NULL;
    none.giveBack(none.claim());
    none.finish(null);
    new Outcome(new Status[0], 0).apply();  // the set calls' class, loaded now rather than by the first Waitall
  }

  /**
   * The status of the operation if it has completed, without completing the
   * request (MPI_Request_get_status): the request stays as it is, to be
   * completed by {@link #Wait} or its kin, which then give the same status.
   * Once it says the operation has completed, a receive's data is in its
   * buffer (an array's is stored now) and an Idup's communicator usable.
   *
   * @return a new status if the operation has completed (MPI's empty status
   *     for the null request and for an inactive persistent one), else null
   */
  public Status Get_status() {
    Status status = Status.fresh();
    MPI.enter();
    long r = claim();
    boolean done;
    try {
      done = getStatus(r, status);
    } finally {
      if (r != 0) {
        record = r;  // not completed: the request holds it again
      }
    }
    return done ? status : null;
  }

  /**
   * Free of a request whose completion must run (an object receive):
   * cancels it and completes it, so that a message that had arrived already
   * is stored, as Free stores it for the other receives.
   */
  private void freeByCompletion(long r) {
    Status status = Status.fresh();
    try {
      cancel(r);
    } catch (RuntimeException | Error e) {
      giveBack(r);  // MPI refused the cancel: the request stays pending, as after a failed Cancel
      throw e;
    }
    try {
      waitFor(r, status);
    } finally {
      completed(r);
    }
    finish(status);
  }

  /** Runs the Java-side step of the completion, if any, once (see Completion). */
  private void finish(Status status) {
    Completion c = (Completion) COMPLETION.getAndSet(this, (Completion) null);
    if (c != null) {
      c.completed(status);
    }
  }

  /**
   * After a set call: runs the Java-side steps of the requests it completed.
   * Each of the first n statuses that the native filled names its request by
   * index; a request this call completed holds no record and is tracked no
   * more, and its completion runs once. All run, then the first exception
   * thrown is thrown, with the others suppressed into it.
   */
  private static void finish(Request[] requests, Status[] statuses, int n) {
    RuntimeException first = null;
    for (int j = 0; j < n; j++) {
      Request q = completedBy(requests, statuses[j]);
      if (q == null) {
        continue;
      }
      try {
        q.finish(statuses[j]);
      } catch (RuntimeException e) {
        if (first == null) {
          first = e;
        } else {
          first.addSuppressed(e);
        }
      }
    }
    if (first != null) {
      throw first;
    }
  }

  /** As the set form, after Waitany or Testany: the one status names the request completed. */
  private static void finish(Request[] requests, Status status) {
    Request q = completedBy(requests, status);
    if (q != null) {
      q.finish(status);
    }
  }

  /**
   * The request of a set that status names (by index) when the set call
   * completed it and it has a Java-side step to run; else null (none named,
   * a null request, no step, still pending, or completed by another call).
   */
  private static Request completedBy(Request[] requests, Status status) {
    int i = status.index;
    Request q = i >= 0 && i < requests.length ? requests[i] : null;
    return q == null || q.completion == null || q.record != 0 || q.entry != null ? null : q;
  }

  /**
   * Takes the record over for a call that completes the request: the
   * request holds 0 until the call puts the record back (a test that finds
   * the operation pending) or ends (completed). 0 for the null request, or
   * for a request that another thread is completing now. Called after
   * MPI.enter: atomic at THREAD_MULTIPLE, where another thread may claim at
   * the same moment; below it the claims come one at a time (see
   * MPI.callsAtOnce), and a plain read and write cost no locked instruction.
   */
  long claim() {
    if (MPI.callsAtOnce()) {
      return (long) RECORD.getAndSet(this, 0L);
    }
    long r = record;
    record = 0;
    return r;
  }

  /**
   * Gives record r back to the request after a call that left it pending
   * (a release store, so that the next claim on any thread sees it).
   */
  private void giveBack(long r) {
    RECORD.setRelease(this, r);
  }

  /**
   * Marks the request complete after a call completed its record r (0:
   * nothing to do): it owns the record no longer. A persistent request
   * keeps it instead (Prequest).
   */
  void completed(long r) {
    if (r != 0) {
      forgetRecord();
    }
  }

  /** The record is gone: the free list need not release it. */
  private void forgetRecord() {
    FreeList.forget(entry);
    entry = null;
  }

  // ---- Sets of requests ----
  //
  // Each call has two forms: one that makes new statuses, and one that fills
  // statuses given, which the caller keeps when the call throws (the
  // per-request errors of ERR_IN_STATUS). Both share one core per call.

  /**
   * Waits for one of the requests to complete, and completes it.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return its status, whose index is the request's position in the array;
   *     when no request is active (all are null, or the array is empty), at
   *     once a status whose index is {@link MPI#UNDEFINED}
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status Waitany(Request[] requests) {
    long[] records = records(requests);
    return waitanyInto(requests, records, Status.fresh());
  }

  /**
   * As {@link #Waitany(Request[])}, filling and returning the status given.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param status the status to fill; not freed
   * @return status, filled (index {@link MPI#UNDEFINED} when no request is
   *     active)
   * @throws NullPointerException if requests or status is null
   * @throws IllegalArgumentException if an active request appears twice
   * @throws IllegalStateException if status was freed
   */
  public static Status Waitany(Request[] requests, Status status) {
    long[] records = records(requests);
    return waitanyInto(requests, records, CommArgs.status(status));
  }

  private static Status waitanyInto(Request[] requests, long[] records, Status status) {
    MPI.enter();
    claim(requests, records);
    try {
      waitany(records, status);
    } finally {
      update(requests, records);
    }
    finish(requests, status);
    return status;
  }

  /**
   * As {@link #Waitany}, without waiting.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return the status of one completed request, as Waitany gives it
   *     ({@link MPI#UNDEFINED} in index when no request is active), or null
   *     when no active request has completed yet
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status Testany(Request[] requests) {
    long[] records = records(requests);
    PerThread t = PerThread.get();
    Status status = t.spareTest != null ? t.spareTest : Status.fresh(t);
    if (testanyInto(requests, records, status)) {
      t.spareTest = null;
      return status;
    }
    t.spareTest = status;
    return null;
  }

  /**
   * As {@link #Testany(Request[])}, filling the status given when a request
   * has completed.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param status the status to fill; not freed
   * @return status, filled, when a request has completed or none is active;
   *     null when no active request has completed yet (status is then left
   *     as it was)
   * @throws NullPointerException if requests or status is null
   * @throws IllegalArgumentException if an active request appears twice
   * @throws IllegalStateException if status was freed
   */
  public static Status Testany(Request[] requests, Status status) {
    long[] records = records(requests);
    return testanyInto(requests, records, CommArgs.status(status)) ? status : null;
  }

  private static boolean testanyInto(Request[] requests, long[] records, Status status) {
    MPI.enter();
    claim(requests, records);
    boolean done;
    try {
      done = testany(records, status);
    } finally {
      update(requests, records);
    }
    if (done) {
      finish(requests, status);
    }
    return done;
  }

  /**
   * Waits for all the requests to complete, and completes them.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return their statuses in the array's order, each with its position in
   *     index (MPI's empty status for a null request)
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status[] Waitall(Request[] requests) {
    long[] records = records(requests);
    return waitallInto(requests, records, freshStatuses(records.length));
  }

  /**
   * As {@link #Waitall(Request[])}, filling the statuses given: statuses[i]
   * gets the status of requests[i]. When the call throws MPIException of
   * class {@link MPI#ERR_IN_STATUS}, every status is filled all the same,
   * and its {@link Status#Get_error} tells how its request ended:
   * {@link MPI#SUCCESS}, the request's own error, or {@link MPI#ERR_PENDING}
   * for a request that MPI left pending (it stays active).
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param statuses at least requests.length statuses to fill, none null
   *     or freed; entries beyond requests.length are left alone
   * @return statuses, filled
   * @throws NullPointerException if requests, statuses or one of the
   *     statuses needed is null
   * @throws IllegalArgumentException if an active request appears twice, or
   *     statuses is shorter than requests
   * @throws IllegalStateException if a status was freed
   */
  public static Status[] Waitall(Request[] requests, Status[] statuses) {
    long[] records = records(requests);
    return waitallInto(requests, records, statuses(statuses, records.length));
  }

  private static Status[] waitallInto(Request[] requests, long[] records, Status[] statuses) {
    Outcome out = new Outcome(statuses, records.length);
    MPI.enter();
    claim(requests, records);
    try {
      waitall(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
      out.apply();
    }
    finish(requests, statuses, records.length);
    return statuses;
  }

  /**
   * As {@link #Waitall}, without waiting: completes all the requests if all
   * have completed, else none.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return the statuses of all the requests, as Waitall gives them, or null
   *     when not all have completed
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status[] Testall(Request[] requests) {
    long[] records = records(requests);
    Status[] statuses = freshStatuses(records.length);
    return testallInto(requests, records, statuses) ? statuses : null;
  }

  /**
   * As {@link #Testall(Request[])}, filling the statuses given when all the
   * requests have completed, as {@link #Waitall(Request[], Status[])} does
   * (ERR_IN_STATUS included).
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param statuses at least requests.length statuses to fill, none null
   *     or freed
   * @return statuses, filled, when all have completed; null when not all
   *     have (the statuses are then left as they were)
   * @throws NullPointerException if requests, statuses or one of the
   *     statuses needed is null
   * @throws IllegalArgumentException if an active request appears twice, or
   *     statuses is shorter than requests
   * @throws IllegalStateException if a status was freed
   */
  public static Status[] Testall(Request[] requests, Status[] statuses) {
    long[] records = records(requests);
    return testallInto(requests, records, statuses(statuses, records.length)) ? statuses : null;
  }

  private static boolean testallInto(Request[] requests, long[] records, Status[] statuses) {
    Outcome out = new Outcome(statuses, records.length);
    MPI.enter();
    claim(requests, records);
    boolean done;
    try {
      done = testall(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
      out.apply();
    }
    if (done) {
      finish(requests, statuses, records.length);
    }
    return done;
  }

  /**
   * Waits until at least one active request has completed, and completes
   * all that have.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return the statuses of the completed requests, each with its request's
   *     position in index; an empty array when no request is active
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status[] Waitsome(Request[] requests) {
    long[] records = records(requests);
    Status[] statuses = freshStatuses(records.length);
    return Arrays.copyOf(statuses, someInto(requests, records, statuses, true));
  }

  /**
   * As {@link #Waitsome(Request[])}, filling the statuses given: one per
   * completed request, from statuses[0] on, each with its request's position
   * in index. When the call throws ERR_IN_STATUS, the statuses of the
   * requests it completed are filled all the same, each
   * {@link Status#Get_error} telling how its request ended; the index of
   * each says which request it was.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param statuses at least requests.length statuses to fill, none null
   *     or freed
   * @return the number of statuses filled: the requests completed, 0 when no
   *     request is active
   * @throws NullPointerException if requests, statuses or one of the
   *     statuses needed is null
   * @throws IllegalArgumentException if an active request appears twice, or
   *     statuses is shorter than requests
   * @throws IllegalStateException if a status was freed
   */
  public static int Waitsome(Request[] requests, Status[] statuses) {
    long[] records = records(requests);
    return someInto(requests, records, statuses(statuses, records.length), true);
  }

  /** Waitsome (wait true) or Testsome into statuses: the number of requests completed now. */
  private static int someInto(Request[] requests, long[] records, Status[] statuses, boolean wait) {
    Outcome out = new Outcome(statuses, records.length);
    MPI.enter();
    claim(requests, records);
    int done;
    try {
      done = wait ? waitsome(records, out.blocks, out.fields) : testsome(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
      out.apply();
    }
    finish(requests, statuses, done);
    return done;
  }

  /**
   * As {@link #Waitsome}, without waiting.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @return the statuses of the requests completed now, each with its
   *     request's position in index; maybe none
   * @throws NullPointerException if requests is null
   * @throws IllegalArgumentException if an active request appears twice
   */
  public static Status[] Testsome(Request[] requests) {
    long[] records = records(requests);
    Status[] statuses = freshStatuses(records.length);
    return Arrays.copyOf(statuses, someInto(requests, records, statuses, false));
  }

  /**
   * As {@link #Testsome(Request[])}, filling the statuses given, as
   * {@link #Waitsome(Request[], Status[])} does.
   *
   * @param requests the requests; null elements count as null requests; an
   *     active request may appear once
   * @param statuses at least requests.length statuses to fill, none null
   *     or freed
   * @return the number of statuses filled: the requests completed now,
   *     maybe 0
   * @throws NullPointerException if requests, statuses or one of the
   *     statuses needed is null
   * @throws IllegalArgumentException if an active request appears twice, or
   *     statuses is shorter than requests
   * @throws IllegalStateException if a status was freed
   */
  public static int Testsome(Request[] requests, Status[] statuses) {
    long[] records = records(requests);
    return someInto(requests, records, statuses(statuses, records.length), false);
  }

  /** Statuses given for a set of n requests: at least n, the first n there and not freed. */
  private static Status[] statuses(Status[] statuses, int n) {
    CommArgs.notNull(statuses, "statuses");
    if (statuses.length < n) {
      throw new IllegalArgumentException("statuses has " + CommArgs.counted(statuses.length, "entry", "entries")
          + ", requests has " + n);
    }
    for (int i = 0; i < n; i++) {
      if (statuses[i] == null || statuses[i].freed()) {
        CommArgs.notNull(statuses[i], "statuses[" + i + "]").checkUsable("statuses[" + i + "]");
      }
    }
    return statuses;
  }

  /** n new statuses for the natives to fill. */
  private static Status[] freshStatuses(int n) {
    Status[] statuses = new Status[n];
    PerThread t = PerThread.get();
    for (int i = 0; i < n; i++) {
      statuses[i] = Status.fresh(t);
    }
    return statuses;
  }

  /**
   * The first n statuses of a set call: the addresses of their native
   * blocks, and the fields that the native writes for them (one JNI call for
   * the whole set instead of several per status), set into the statuses once
   * the native has returned or thrown (apply): only those it wrote.
   */
  private static final class Outcome {
    /** The index that no status the native writes has: the status was not written. */
    private static final int NOT_WRITTEN = Integer.MIN_VALUE;
    final Status[] statuses;
    final long[] blocks;
    final int[] fields;

    Outcome(Status[] statuses, int n) {
      this.statuses = statuses;
      blocks = new long[n];
      fields = new int[Math.multiplyExact(n, FIELDS)];
      for (int i = 0; i < n; i++) {
        blocks[i] = statuses[i].handle;
        fields[i * FIELDS + INDEX] = NOT_WRITTEN;
      }
    }

    /** Sets the fields the native wrote into their statuses. */
    void apply() {
      for (int j = 0; j < blocks.length; j++) {
        int at = j * FIELDS;
        if (fields[at + INDEX] != NOT_WRITTEN) {
          statuses[j].set(fields[at + INDEX], fields[at + SOURCE], fields[at + TAG], fields[at + ELEMENTS],
                          fields[at + ERROR]);
        }
      }
    }
  }

  /** The records of the requests (0 for null ones); an active request may appear once. */
  static long[] records(Request[] requests) {
    CommArgs.notNull(requests, "requests");
    int mark = STAMPS.incrementAndGet();
    if (mark == 0) {
      mark = STAMPS.incrementAndGet();
    }
    long[] records = new long[requests.length];
    for (int i = 0; i < requests.length; i++) {
      Request r = requests[i];
      if (r == null || r.record == 0) {
        continue;
      }
      if (r.stamp == mark) {
        throw new IllegalArgumentException("requests[" + i + "] appears twice in the array");
      }
      r.stamp = mark;
      records[i] = r.record;
    }
    return records;
  }

  /**
   * Takes over the records of the set for the call (see claim): a request
   * that another thread completed meanwhile counts as null.
   */
  static void claim(Request[] requests, long[] records) {
    for (int i = 0; i < requests.length; i++) {
      if (records[i] != 0) {
        Request r = requests[i];
        records[i] = r.claim();
        if (records[i] != 0) {
          r.heldBy = records;  // this call's own array: update knows the requests it took
        }
      }
    }
  }

  /**
   * After the native (which writes the records back before it throws):
   * marks complete the requests whose records it completed (set to 0) and
   * gives the others their records back. Only the requests that this call
   * took over are touched: one that was null, or held by another thread's
   * call meanwhile, stays as that call leaves it.
   */
  static void update(Request[] requests, long[] records) {
    FreeList.Entry[] done = null;
    int n = 0;
    for (int i = 0; i < requests.length; i++) {
      Request r = requests[i];
      if (r == null || r.heldBy != records) {
        continue;  // null, or not taken over by this call
      }
      r.heldBy = null;
      if (records[i] == 0) {
        if (done == null) {
          done = new FreeList.Entry[requests.length - i];
        }
        done[n++] = r.entry;
        r.entry = null;
      } else {
        r.giveBack(records[i]);
      }
    }
    FreeList.forget(done, n);  // the completed records are gone: one step for all of them
  }

  // ---- Natives ----
  //
  // As for the point-to-point natives of Comm, the Java methods drain the
  // free list before they call these. A record of 0 stands for the null
  // request. The array natives complete what MPI completed, set its records
  // to 0, and write the statuses (as many as they completed, from the first,
  // for Waitsome and Testsome): the status of the j-th completed request
  // into the native block at blocks[j], its fields into fields (see LAYOUT).

  private static native void waitFor(long record, Status status);

  private static native boolean test(long record, Status status);

  private static native void cancel(long record);

  private static native boolean getStatus(long record, Status status);

  /** Releases the record of a request freed or dropped while pending. */
  static native void release(long record);

  /** Tests the sends still in flight after their requests were freed, and ends those that have gone. */
  static native void testOrphans();

  private static native int waitany(long[] records, Status status);

  private static native boolean testany(long[] records, Status status);

  private static native void waitall(long[] records, long[] blocks, int[] fields);

  private static native boolean testall(long[] records, long[] blocks, int[] fields);

  private static native int waitsome(long[] records, long[] blocks, int[] fields);

  private static native int testsome(long[] records, long[] blocks, int[] fields);

  /**
   * The layout of the fields the array natives write: their number per
   * status, then the places of index, source, tag, elements and error.
   */
  private static native int[] statusLayout();
}
