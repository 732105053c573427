package mpi;

import java.lang.management.ManagementFactory;
import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicBoolean;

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
 * <p>The collector sees the Java objects, not the native memory they keep (a
 * request's copy of 1 MiB, a direct buffer its record holds reachable, an
 * MPI datatype): a program that drops many of them makes little Java
 * garbage, so the collector may not run until native memory, or the direct
 * memory of the JVM, has run out. So each owner is tracked with the bytes it
 * keeps, and once the bytes of the tracked owners pass a bound, the next
 * drain asks the collector for a collection, waits briefly for it to queue
 * what it found unreachable, and frees that. The bound is then twice what
 * stays tracked (no less than a floor), so a program that keeps that much
 * alive on purpose triggers no collection at every call. With
 * -XX:+DisableExplicitGC the collector ignores the request, and the memory
 * of dropped owners waits for the collector's own pace again.
 *
 * <p>Threads: the queues are safe for any number of threads, and each entry
 * is taken off them, and run, by one thread. The collector's threads only
 * queue: no free runs on them, so no MPI call is made on a thread that may
 * not call MPI. At MPI.THREAD_SINGLE and THREAD_FUNNELED only the thread
 * that started MPI drains (MPI.enter refuses the others first). The counts
 * of kept bytes and their bounds are guarded by trackedLock; one draining
 * thread at a time asks for a collection.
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

  /** The native bytes an MPI object of its own (a derived datatype, a group) keeps, as an estimate. */
  static final long MPI_OBJECT_BYTES = 512;
  /** The floor of the bound on native bytes kept: below it, no collection is asked for. */
  private static final long NATIVE_FLOOR = 64L << 20;
  /** How long a drain that asked for a collection waits for the first owner it finds unreachable. */
  private static final long WAIT_MS = 10;
  /**
   * Bytes the tracked owners keep: native memory, and direct buffers that
   * their native records hold reachable; and the bounds past which a drain
   * asks for a collection (the direct bound is set at the first direct
   * buffer, from the JVM's limit of direct memory). Guarded by trackedLock.
   */
  private static long nativeKept, directKept;
  private static long nativeBound = NATIVE_FLOOR, directBound = -1;
  /** Set when a bound is passed: the next drain asks for a collection. */
  private static volatile boolean pressed;
  /** Held by the thread that asks for a collection. */
  private static final AtomicBoolean collecting = new AtomicBoolean();
  /** Collections asked for so far (for tests and benchmarks). */
  private static volatile int collections;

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
    /** The native bytes and the direct-buffer bytes the owner keeps until freed. */
    private final long nativeBytes, directBytes;
    /** Neighbours in the list of tracked entries; null when not in it. */
    private Entry prev, next;

    private Entry(Object owner, Runnable free, boolean callsMpi, long nativeBytes, long directBytes) {
      super(owner, collected);
      this.free = free;
      this.callsMpi = callsMpi;
      this.nativeBytes = nativeBytes;
      this.directBytes = directBytes;
    }

    /** The head of the list of tracked entries. */
    private Entry() {
      super(null, null);
      free = null;
      callsMpi = false;
      nativeBytes = directBytes = 0;
      prev = next = this;
    }
  }

  /** Adds e to the tracked entries, with the bytes its owner keeps. */
  private static void link(Entry e) {
    synchronized (trackedLock) {
      e.next = tracked.next;
      e.prev = tracked;
      tracked.next.prev = e;
      tracked.next = e;
      trackedCount++;
      nativeKept += e.nativeBytes;
      if (e.directBytes > 0) {
        directKept += e.directBytes;
        if (directBound < 0) {
          directBound = DirectLimit.BOUND_FLOOR;
        }
      }
      if (nativeKept > nativeBound || (directBound >= 0 && directKept > directBound)) {
        pressed = true;
      }
    }
  }

  /** Takes e out of the tracked entries; false when it was not tracked. */
  private static boolean unlink(Entry e) {
    synchronized (trackedLock) {
      return unlinkLocked(e);
    }
  }

  /** As unlink, with trackedLock held. */
  private static boolean unlinkLocked(Entry e) {
    if (e.next == null) {
      return false;
    }
    e.prev.next = e.next;
    e.next.prev = e.prev;
    e.prev = e.next = null;
    trackedCount--;
    nativeKept -= e.nativeBytes;
    directKept -= e.directBytes;
    return true;
  }

  /** Tracks owner, whose free calls MPI; free must not hold a reference to owner. */
  static Entry track(Object owner, Runnable free) {
    return track(owner, free, true, 0, 0);
  }

  /** As track(owner, free), for an owner that keeps about nativeBytes of native memory (MPI_OBJECT_BYTES). */
  static Entry track(Object owner, Runnable free, long nativeBytes) {
    return track(owner, free, true, nativeBytes, 0);
  }

  /** Tracks owner, whose free releases native memory only and runs after MPI has ended too. */
  static Entry trackMemory(Object owner, Runnable free) {
    return track(owner, free, false, 0, 0);
  }

  /**
   * As trackMemory(owner, free), for an owner that keeps nativeBytes of
   * native memory and directBytes of direct buffers reachable until freed.
   */
  static Entry trackMemory(Object owner, Runnable free, long nativeBytes, long directBytes) {
    return track(owner, free, false, nativeBytes, directBytes);
  }

  private static Entry track(Object owner, Runnable free, boolean callsMpi, long nativeBytes, long directBytes) {
    Entry e = new Entry(owner, free, callsMpi, nativeBytes, directBytes);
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
   * request); its free action never runs. The entry is unreachable then
   * (the owner drops it), so the collector never queues it.
   */
  static void forget(Entry e) {
    if (e != null) {
      unlink(e);
    }
  }

  /** As forget, for the first n of entries (a set of requests completed together), under one lock. */
  static void forget(Entry[] entries, int n) {
    if (n == 0) {
      return;
    }
    synchronized (trackedLock) {
      for (int i = 0; i < n; i++) {
        unlinkLocked(entries[i]);
      }
    }
  }

  /**
   * Runs the queued frees (after the end of MPI, those without an MPI call);
   * returns how many ran. Sends whose requests were freed while in flight
   * are tested too, and their memory given back once they have gone.
   */
  static int drain() {
    boolean collect = pressed && collecting.compareAndSet(false, true);
    try {
      if (collect) {
        pressed = false;
        collectUnreachable();
      }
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
      if (collect) {
        rebound();
      }
      if (Request.orphans > 0) {
        Request.testOrphans();
      }
      return n;
    } finally {
      if (collect) {
        collecting.set(false);
      }
    }
  }

  /**
   * Asks the collector for a collection and waits, briefly, until it has
   * queued the first owner it found unreachable; the drain frees what is
   * queued by then, and the next drains the rest.
   */
  private static void collectUnreachable() {
    collections++;
    System.gc();
    try {
      Reference<?> first = collected.remove(WAIT_MS);
      if (first != null) {
        Entry c = (Entry) first;
        if (unlink(c)) {
          run(c);
        }
      }
    } catch (InterruptedException ie) {
      Thread.currentThread().interrupt();  // the drain goes on; the caller sees the interrupt
    }
  }

  /** After a collection: the next bounds are twice what the tracked owners still keep, or the floors. */
  private static void rebound() {
    synchronized (trackedLock) {
      nativeBound = Math.max(NATIVE_FLOOR, 2 * nativeKept);
      if (directBound >= 0) {
        directBound = Math.max(DirectLimit.BOUND_FLOOR, 2 * directKept);
      }
      pressed = nativeKept > nativeBound || (directBound >= 0 && directKept > directBound);
    }
  }

  /** The bound on direct-buffer bytes kept: a quarter of the JVM's limit of direct memory. */
  private static final class DirectLimit {
    static final long BOUND_FLOOR = Math.max(1L << 20, maxDirectMemory() / 4);

    /** -XX:MaxDirectMemorySize, or the maximum heap where it is not set (the JVM's default). */
    private static long maxDirectMemory() {
      try {
        String v = ManagementFactory.getPlatformMXBean(com.sun.management.HotSpotDiagnosticMXBean.class)
            .getVMOption("MaxDirectMemorySize").getValue();
        long limit = Long.parseLong(v);
        if (limit > 0) {
          return limit;
        }
      } catch (RuntimeException | LinkageError e) {
        // a JVM without the option or its management classes: the heap's maximum, as the JVM's default
      }
      return Runtime.getRuntime().maxMemory();
    }
  }

  /** Collections that drains asked for so far (for tests). */
  static int collections() {
    return collections;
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
