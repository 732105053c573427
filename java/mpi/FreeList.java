package mpi;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * Deferred frees of native handles. An object that owns a handle registers a
 * stand-in free action (one that does not reach the object itself); the
 * action runs in MPI.clearFreeList, on the thread that calls MPI, once the
 * object is released with Free or found unreachable by the collector.
 *
 * <p>Once MPI has ended, an MPI call would abort the job: the frees that call
 * MPI are dropped then (MPI_Finalize took their objects with it), and only
 * those of native memory still run.
 *
 * <p>Threads: the queues are safe for any number of threads, and each entry
 * is taken off them, and run, by one thread. The collector's threads only
 * queue: no free runs on them, so no MPI call is made on a thread that may
 * not call MPI. At MPI.THREAD_SINGLE and THREAD_FUNNELED only the thread
 * that started MPI drains (MPI.enter refuses the others first).
 */
final class FreeList {
  /**
   * Entries whose owner is still tracked, in a list through the entries
   * themselves (a tracked owner costs one object and no hashing); the list
   * keeps them reachable until freed. Guarded by trackedLock.
   */
  private static final Entry tracked = new Entry();
  private static final Object trackedLock = new Object();
  private static int trackedCount;
  /** Owners the collector found unreachable. */
  private static final ReferenceQueue<Object> collected = new ReferenceQueue<>();
  /** Owners released explicitly, in the order of release. */
  private static final ConcurrentLinkedQueue<Entry> released = new ConcurrentLinkedQueue<>();

  private FreeList() {}

  /**
   * Set once MPI is seen to have ended; it never starts again. Volatile: any
   * thread may drain (at MPI.THREAD_MULTIPLE and THREAD_SERIALIZED).
   */
  private static volatile boolean mpiEnded;

  /** One owner's free action. */
  static final class Entry extends PhantomReference<Object> {
    private final Runnable free;
    /** Whether free calls MPI (and so may not run once MPI has ended). */
    private final boolean callsMpi;
    /** Neighbours in the list of tracked entries; null when not in it. */
    private Entry prev, next;

    private Entry(Object owner, Runnable free, boolean callsMpi) {
      super(owner, collected);
      this.free = free;
      this.callsMpi = callsMpi;
    }

    /** The head of the list of tracked entries. */
    private Entry() {
      super(null, null);
      free = null;
      callsMpi = false;
      prev = next = this;
    }
  }

  /** Adds e to the tracked entries. */
  private static void link(Entry e) {
    synchronized (trackedLock) {
      e.next = tracked.next;
      e.prev = tracked;
      tracked.next.prev = e;
      tracked.next = e;
      trackedCount++;
    }
  }

  /** Takes e out of the tracked entries; false when it was not tracked. */
  private static boolean unlink(Entry e) {
    synchronized (trackedLock) {
      if (e.next == null) {
        return false;
      }
      e.prev.next = e.next;
      e.next.prev = e.prev;
      e.prev = e.next = null;
      trackedCount--;
      return true;
    }
  }

  /** Tracks owner, whose free calls MPI; free must not hold a reference to owner. */
  static Entry track(Object owner, Runnable free) {
    return track(owner, free, true);
  }

  /** Tracks owner, whose free releases native memory only and runs after MPI has ended too. */
  static Entry trackMemory(Object owner, Runnable free) {
    return track(owner, free, false);
  }

  private static Entry track(Object owner, Runnable free, boolean callsMpi) {
    Entry e = new Entry(owner, free, callsMpi);
    link(e);
    return e;
  }

  /** Queues the free of a tracked owner; a second release does nothing. */
  static void release(Entry e) {
    if (e != null && unlink(e)) {
      e.clear();
      released.add(e);
    }
  }

  /**
   * Stops tracking an owner that gave its handle back itself (a completed
   * request); its free action never runs.
   */
  static void forget(Entry e) {
    if (e != null && unlink(e)) {
      e.clear();
    }
  }

  /**
   * Runs the queued frees (after the end of MPI, those without an MPI call);
   * returns how many ran. Sends whose requests were freed while in flight
   * are tested too, and their memory given back once they have gone.
   */
  static int drain() {
    int n = 0;
    Entry e;
    while ((e = released.poll()) != null) {
      n += run(e);
    }
    Object r;
    while ((r = collected.poll()) != null) {
      Entry c = (Entry) r;
      if (unlink(c)) {
        n += run(c);
      }
    }
    if (Request.orphans > 0) {
      Request.testOrphans();
    }
    return n;
  }

  /** Runs e's free unless it calls MPI and MPI has ended; 1 when it ran. */
  private static int run(Entry e) {
    if (e.callsMpi && mpiEnded()) {
      return 0;
    }
    e.free.run();
    return 1;
  }

  /** Whether MPI has ended; asked of MPI only while the answer is no. */
  private static boolean mpiEnded() {
    if (!mpiEnded) {
      mpiEnded = MPI.Finalized();
    }
    return mpiEnded;
  }

  /**
   * Watches for the next collection of the heap: an object that nothing
   * reaches, whose free action, run by the drain after the collector found
   * it, tells the buffer services (their large scratch areas that have not
   * served since are given back) and watches for the next one. MPI.Init
   * starts it; one entry is tracked at a time.
   */
  static void watchCollections() {
    trackMemory(new Object(), FreeList::collectionSeen);
  }

  private static void collectionSeen() {
    Datatype.noteCollection();
    watchCollections();
  }

  /** Number of owners still tracked (for tests). */
  static int trackedCount() {
    synchronized (trackedLock) {
      return trackedCount;
    }
  }
}
