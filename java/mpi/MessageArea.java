package mpi;

import java.nio.ByteBuffer;
import java.util.ArrayDeque;

/**
 * Native memory that an object message is written into before it is sent,
 * or received into: 2 GiB of address space that takes memory only for the
 * pages a message writes (see mpi_MessageArea.cpp). An object receive posts
 * MPI's receive into a whole area, so the message arrives in one piece
 * whatever its size, without a probe or a second message; MPI matches it
 * when it is posted, as any receive. A send writes its message into an area
 * and MPI sends it from there in place.
 *
 * <p>An area serves one operation at a time: it is taken for a blocking call
 * or a pending request and given back when the call or the request's
 * completion is done with it. Areas given back wait in a small pool, most
 * recently used first, with at most {@link #KEEP} bytes of their memory
 * kept (beyond that the pages go back to the system), so that a program
 * that sends and receives objects reuses the same few areas and their pages
 * without a system call. An area that is never given back (its request was
 * dropped, or a call failed) is unmapped once the collector finds its buffer
 * unreachable: a pending receive's native record holds the buffer until MPI
 * is done with it, so no area goes while MPI may still write into it.
 *
 * <p>Threads: the pool is shared under its own lock, held for a push or a
 * pop only (never across an MPI call or a system call); an area taken
 * belongs to the one operation that took it. Safe at every thread level.
 */
final class MessageArea {
  /** The largest object message, in bytes: the capacity of a direct buffer. */
  static final int CAPACITY = Integer.MAX_VALUE;
  /** Bytes of memory an area keeps when it goes back to the pool (as the buffer services' scratch). */
  static final long KEEP = 8L << 20;
  /** Areas the pool keeps. */
  private static final int POOL = 8;

  /** The areas given back, most recent last. Guarded by itself. */
  private static final ArrayDeque<MessageArea> pool = new ArrayDeque<>();
  /** Areas made so far, for the tests. */
  private static int made;

  /** The area as a direct buffer of CAPACITY bytes; its position and limit are not used. */
  final ByteBuffer buffer;
  /** The address of its first byte. */
  private final long address;
  /** The unmap of the area once its buffer is unreachable, or once released. */
  private FreeList.Entry entry;
  /** Bytes from the start that may hold memory: how far writes have reached since the last trim. */
  private long touched;

  static {
    MPI.loadLibraries();
  }

  private MessageArea(ByteBuffer buffer) {
    this.buffer = buffer;
    this.address = address(buffer);
    long at = address;
    entry = FreeList.trackMemory(buffer, () -> unreserve(at));
  }

  /** An area for one operation: the last one given back, or a new one (OutOfMemoryError when none can be had). */
  static MessageArea take() {
    synchronized (pool) {
      MessageArea a = pool.pollLast();
      if (a != null) {
        return a;
      }
      made++;
    }
    return new MessageArea(reserve(CAPACITY));
  }

  /** Notes that bytes from the start of the area have been written (by a send's encoding or a receive). */
  void wrote(long bytes) {
    touched = Math.max(touched, bytes);
  }

  /**
   * Gives the area back once its operation is done with it: trimmed to
   * KEEP bytes of memory and pooled, or, with the pool full, released (its
   * unmap runs at the next call of the binding).
   */
  void give() {
    if (touched > KEEP) {
      trim(address, KEEP, touched);
      touched = KEEP;
    }
    synchronized (pool) {
      if (pool.size() < POOL) {
        pool.addLast(this);
        return;
      }
    }
    FreeList.release(entry);
    entry = null;
  }

  /** Areas made since the start and areas in the pool now, for the tests. */
  static int[] counts() {
    synchronized (pool) {
      return new int[] {made, pool.size()};
    }
  }

  // ---- Natives: no MPI call, any thread, any time ----

  /** A new area as a direct buffer of capacity bytes; OutOfMemoryError when the system refuses it. */
  private static native ByteBuffer reserve(int capacity);

  private static native long address(ByteBuffer buffer);

  /** Gives back the memory of bytes keep to touched of the area at address. */
  private static native void trim(long address, long keep, long touched);

  /** Unmaps the area at address. */
  private static native void unreserve(long address);
}
