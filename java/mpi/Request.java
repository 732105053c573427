package mpi;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A non-blocking send or receive, started by {@link Comm#Isend},
 * {@link Comm#Irecv} and their kin, and completed by one of the calls below.
 *
 * <p>A request that has completed, or been freed, is MPI's null request from
 * then on: {@link #Is_null} is true, and waiting on it returns at once with
 * MPI's empty status (source {@link MPI#ANY_SOURCE}, tag {@link MPI#ANY_TAG},
 * a count of 0). In the array calls a null element counts as a null request.
 *
 * <p>A receive into a Java array stores its data into the array when its
 * request completes, through whichever call completes it; a receive into a
 * direct ByteBuffer has written it in place. A request dropped while pending
 * is collected like any object: a pending send still goes out and its memory
 * is given back once it has, a pending receive is cancelled as by
 * {@link #Free}. Nothing is lost in native memory either way.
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
  /** Deferred release of the record if the request is dropped while pending; null once completed. */
  private FreeList.Entry entry;
  /** The stamp of the array call that last gathered this request (a request may appear once). */
  private int stamp;
  /** Stamps of the array calls, one per call whatever the thread. */
  private static final AtomicInteger STAMPS = new AtomicInteger();
  /**
   * Freed sends still in flight, kept up to date by the natives (under their
   * lock); the free list's drain tests some of them while there are any.
   */
  static volatile int orphans;
  /** Takes record over atomically (see claim). */
  private static final VarHandle RECORD;

  static {
    try {
      RECORD = MethodHandles.lookup().findVarHandle(Request.class, "record", long.class);
    } catch (ReflectiveOperationException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  static {
    MPI.loadLibraries();
  }

  /**
   * Where the set natives write each status's fields, kStatusFields ints per
   * status (the layout comes from the native side, statusLayout).
   */
  private static final int[] LAYOUT = statusLayout();
  private static final int FIELDS = LAYOUT[0], INDEX = LAYOUT[1], SOURCE = LAYOUT[2], TAG = LAYOUT[3],
      ELEMENTS = LAYOUT[4], ERROR = LAYOUT[5];

  /** The native bytes of a record of its own, beside the span it copies (an estimate). */
  private static final long RECORD_BYTES = 128;

  /** The request of a started operation's native record (0 for none). */
  Request(long record) {
    this(record, RECORD_BYTES, 0);
  }

  /**
   * The request of a started operation's native record (0 for none), which
   * keeps nativeBytes of native memory, and a direct buffer of directBytes
   * reachable, until it ends: the free list counts them (see FreeList).
   */
  Request(long record, long nativeBytes, long directBytes) {
    this.record = record;
    if (record != 0) {
      // The release asks MPI itself whether it has ended, and then frees the
      // record's memory without an MPI call: it runs after the end too.
      entry = FreeList.trackMemory(this, () -> release(record), nativeBytes, directBytes);
    }
  }

  /**
   * The request of a point-to-point post's record for count items of type
   * in buf: an array's span is copied into the record, a direct buffer is
   * held reachable by it.
   */
  static Request ofPost(long record, Object buf, int count, Datatype type) {
    if (buf instanceof java.nio.ByteBuffer) {
      return new Request(record, RECORD_BYTES, ((java.nio.ByteBuffer) buf).capacity());
    }
    long span = (long) CommArgs.spanLength(count, type) * Datatype.elementBytes(type.baseType);
    return new Request(record, RECORD_BYTES + span, 0);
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
    try {
      waitFor(r, status);
    } finally {
      completed(r);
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
    Status status = t.spareTest != null ? t.spareTest : Status.fresh();
    MPI.enter();
    long r = claim();
    boolean done = false;
    try {
      done = test(r, status);
    } finally {
      if (done || r == 0) {
        completed(r);
      } else {
        record = r;  // still pending: the request holds it again
      }
    }
    if (done) {
      t.spareTest = null;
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
          record = r;  // the request stays pending, to be completed
        }
      }
    }
  }

  /**
   * Releases the request; it is the null request from then on. A pending
   * send still goes out, as MPI lets it go, and its native memory is given
   * back once it has. A pending receive is cancelled at once: if its message
   * had already arrived, its data is stored into the buffer now, as a
   * completion would; otherwise the message stays for another receive.
   */
  public void Free() {
    if (record != 0) {
      MPI.enter();
      long r = claim();
      if (r != 0) {
        completed(r);
        release(r);
      }
    }
  }

  /**
   * Takes the record over for a call that completes the request: the
   * request holds 0 until the call puts the record back (a test that finds
   * the operation pending) or ends (completed). 0 for the null request, or
   * for a request that another thread is completing now.
   */
  private long claim() {
    return (long) RECORD.getAndSet(this, 0L);
  }

  /** Marks the request complete: it no longer owns record r (0: nothing to do). */
  private void completed(long r) {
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
    Status status = Status.fresh();
    MPI.enter();
    claim(requests, records);
    try {
      waitany(records, status);
    } finally {
      update(requests, records);
    }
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
    Status status = t.spareTest != null ? t.spareTest : Status.fresh();
    MPI.enter();
    claim(requests, records);
    boolean done = false;
    try {
      done = testany(records, status);
    } finally {
      update(requests, records);
    }
    if (!done) {
      t.spareTest = status;
      return null;
    }
    t.spareTest = null;
    return status;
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
    Outcome out = new Outcome(records.length);
    MPI.enter();
    claim(requests, records);
    try {
      waitall(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
    }
    return out.filled(records.length);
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
    Outcome out = new Outcome(records.length);
    MPI.enter();
    claim(requests, records);
    boolean done = false;
    try {
      done = testall(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
    }
    return done ? out.filled(records.length) : null;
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
    return some(requests, true);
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
    return some(requests, false);
  }

  /** Waitsome (wait true) or Testsome: the statuses of the requests completed now. */
  private static Status[] some(Request[] requests, boolean wait) {
    long[] records = records(requests);
    Outcome out = new Outcome(records.length);
    MPI.enter();
    claim(requests, records);
    int done = 0;
    try {
      done = wait ? waitsome(records, out.blocks, out.fields) : testsome(records, out.blocks, out.fields);
    } finally {
      update(requests, records);
    }
    return out.filled(done);
  }

  /**
   * The statuses a set call may return: new ones, the addresses of their
   * native blocks, and the fields that the native writes for them (one JNI
   * call for the whole set instead of several per status).
   */
  private static final class Outcome {
    final Status[] statuses;
    final long[] blocks;
    final int[] fields;

    Outcome(int n) {
      statuses = Status.freshAll(n);
      blocks = new long[n];
      for (int i = 0; i < n; i++) {
        blocks[i] = statuses[i].handle;
      }
      fields = new int[Math.multiplyExact(n, FIELDS)];
    }

    /** The first count statuses, with the fields the native wrote for them. */
    Status[] filled(int count) {
      for (int j = 0; j < count; j++) {
        int at = j * FIELDS;
        statuses[j].set(fields[at + INDEX], fields[at + SOURCE], fields[at + TAG], fields[at + ELEMENTS],
                        fields[at + ERROR]);
      }
      return count == statuses.length ? statuses : Arrays.copyOf(statuses, count);
    }
  }

  /** The records of the requests (0 for null ones); an active request may appear once. */
  private static long[] records(Request[] requests) {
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
  private static void claim(Request[] requests, long[] records) {
    for (int i = 0; i < requests.length; i++) {
      if (records[i] != 0) {
        records[i] = requests[i].claim();
      }
    }
  }

  /**
   * After the native (which writes the records back before it throws):
   * marks complete the requests whose records it completed (set to 0) and
   * gives the others their records back.
   */
  private static void update(Request[] requests, long[] records) {
    FreeList.Entry[] done = null;
    int n = 0;
    for (int i = 0; i < requests.length; i++) {
      Request r = requests[i];
      if (r == null || r.record != 0 || r.entry == null) {
        continue;  // null, or not taken over by this call
      }
      if (records[i] == 0) {
        if (done == null) {
          done = new FreeList.Entry[requests.length - i];
        }
        done[n++] = r.entry;
        r.entry = null;
      } else {
        r.record = records[i];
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
  // for Waitsome and Testsome).

  private static native void waitFor(long record, Status status);

  private static native boolean test(long record, Status status);

  private static native void cancel(long record);

  /** Releases the record of a request freed or dropped while pending. */
  static native void release(long record);

  /** Tests the sends still in flight after their requests were freed, and ends those that have gone. */
  static native void testOrphans();

  private static native int waitany(long[] records, Status status);

  private static native boolean testany(long[] records, Status status);

  // The array natives below write the status of each request they complete
  // into the native block at blocks[j] and its fields into fields (see
  // LAYOUT), the j-th status for the j-th completed request.

  private static native void waitall(long[] records, long[] blocks, int[] fields);

  private static native boolean testall(long[] records, long[] blocks, int[] fields);

  private static native int waitsome(long[] records, long[] blocks, int[] fields);

  private static native int testsome(long[] records, long[] blocks, int[] fields);

  /** The layout of the fields the array natives write: their number per status, then the places of
   * index, source, tag, elements and error. */
  private static native int[] statusLayout();
}
