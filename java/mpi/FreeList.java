package mpi;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * Deferred frees of native handles. An object that owns a handle registers a
 * stand-in free action (one that does not reach the object itself); the
 * action runs in MPI.clearFreeList, on the thread that calls MPI, once the
 * object is released with Free or found unreachable by the collector.
 */
final class FreeList {
  /** Entries whose owner is still tracked; keeps them reachable until freed. */
  private static final Set<Entry> tracked = ConcurrentHashMap.newKeySet();
  /** Owners the collector found unreachable. */
  private static final ReferenceQueue<Object> collected = new ReferenceQueue<>();
  /** Owners released explicitly, in the order of release. */
  private static final ConcurrentLinkedQueue<Entry> released = new ConcurrentLinkedQueue<>();

  private FreeList() {}

  /** One owner's free action. */
  static final class Entry extends PhantomReference<Object> {
    private final Runnable free;

    private Entry(Object owner, Runnable free) {
      super(owner, collected);
      this.free = free;
    }
  }

  /** Tracks owner; free must not hold a reference to owner. */
  static Entry track(Object owner, Runnable free) {
    Entry e = new Entry(owner, free);
    tracked.add(e);
    return e;
  }

  /** Queues the free of a tracked owner; a second release does nothing. */
  static void release(Entry e) {
    if (e != null && tracked.remove(e)) {
      e.clear();
      released.add(e);
    }
  }

  /**
   * Stops tracking an owner that gave its handle back itself (a completed
   * request); its free action never runs.
   */
  static void forget(Entry e) {
    if (e != null && tracked.remove(e)) {
      e.clear();
    }
  }

  /**
   * Runs the queued frees; returns how many ran. Sends whose requests were
   * freed while in flight are tested too, and their memory given back once
   * they have gone.
   */
  static int drain() {
    int n = 0;
    Entry e;
    while ((e = released.poll()) != null) {
      e.free.run();
      n++;
    }
    Object r;
    while ((r = collected.poll()) != null) {
      Entry c = (Entry) r;
      if (tracked.remove(c)) {
        c.free.run();
        n++;
      }
    }
    if (Request.orphans > 0) {
      Request.testOrphans();
    }
    return n;
  }

  /** Number of owners still tracked (for tests). */
  static int trackedCount() {
    return tracked.size();
  }
}
