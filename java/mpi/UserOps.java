package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.concurrent.atomic.AtomicReferenceArray;

/**
 * The functions of the user operations, by slot, and MPI's calls of them.
 * MPI's C function of a user operation gets no pointer of its own, so the
 * native side has one C function per slot (a trampoline), and the slot
 * names the Java function. A slot is taken when an operation is made and
 * given back once MPI has freed it.
 *
 * <p>MPI's call reaches {@link #call} through Op.callUser, on the thread
 * that runs the reduction, with the items over MPI's memory as direct
 * buffers; the items are handed to the function as arrays of the
 * datatype's element type (copied out and back), or as ByteBuffers (see
 * {@link UserFunction}).
 *
 * <p>Threads: the slots are taken and given back under a lock, and read
 * without one (an atomic array), so any number of threads may make, free
 * and run user operations at once. Safe at every thread level.
 */
final class UserOps {
  private UserOps() {}

  private static final AtomicReferenceArray<UserFunction> FUNCTIONS = new AtomicReferenceArray<>(Op.MAX_USER_OPS);
  private static final boolean[] TAKEN = new boolean[Op.MAX_USER_OPS];

  /** Takes a free slot for function. */
  static int take(UserFunction function) {
    synchronized (TAKEN) {
      for (int i = 0; i < TAKEN.length; i++) {
        // A freed operation's slot serves its reductions still in flight.
        if (!TAKEN[i] && !Op.inFlight(i)) {
          TAKEN[i] = true;
          FUNCTIONS.set(i, function);
          return i;
        }
      }
    }
    throw new IllegalStateException(Op.MAX_USER_OPS + " user operations exist already: Free one first "
        + "(an operation no longer reachable is freed at the next call of the binding)");
  }

  /**
   * Gives a slot back, once MPI has freed its operation. MPI completes the
   * reductions in flight with a freed operation as if it were not: their
   * slot keeps its function, and is not taken again, until they have ended.
   */
  static void release(int slot) {
    synchronized (TAKEN) {
      if (!Op.inFlight(slot)) {
        FUNCTIONS.set(slot, null);
      }
      TAKEN[slot] = false;
    }
  }

  /** The function of slot (null once its slot is given back): reductions of objects call it themselves. */
  static UserFunction function(int slot) {
    return FUNCTIONS.get(slot);
  }

  /** The number of slots taken, for the tests. */
  static int taken() {
    synchronized (TAKEN) {
      int n = 0;
      for (boolean t : TAKEN) {
        n += t ? 1 : 0;
      }
      return n;
    }
  }

  /**
   * Runs the function of slot on count items of the datatype of handle
   * type: in and inout hold them (native order is set here), item 0 origin
   * bytes from byte 0.
   */
  static void call(int slot, ByteBuffer in, ByteBuffer inout, long origin, int count, long type) {
    UserFunction f = FUNCTIONS.get(slot);
    if (f == null) {
      throw new IllegalStateException("MPI called a user operation that was freed");
    }
    Datatype t = Datatype.ofHandle(type);
    if (t == null) {
      throw new IllegalStateException("MPI called a user operation with a datatype that the binding does not know");
    }
    in.order(ByteOrder.nativeOrder());
    inout.order(ByteOrder.nativeOrder());
    int esize = Datatype.elementBytes(t.baseType);
    // Bytes before byte 0 of the buffers to the first element: item 0 must start on an element.
    int pad = (int) Math.floorMod(-origin, (long) esize);
    int offset = (int) ((origin + pad) / esize);
    int elements = (pad + in.capacity() + esize - 1) / esize;
    Class<?> array = Datatype.arrayClass(t.baseType);
    if (array == null || PerThread.get().userOpOnBuffers) {
      if (pad == 0) {
        f.call(in, offset, inout, offset, count, t);
        return;
      }
      ByteBuffer a = padded(in, pad, elements * esize, true), b = padded(inout, pad, elements * esize, true);
      f.call(a, offset, b, offset, count, t);
      copyBack(b, pad, inout);
      return;
    }
    Object a = toArray(in, pad, elements, esize, array), b = toArray(inout, pad, elements, esize, array);
    f.call(a, offset, b, offset, count, t);
    fromArray(b, pad, elements, esize, inout);
  }

  /** The bytes of src from byte pad on of a new buffer of the given bytes (direct or heap), in native order. */
  private static ByteBuffer padded(ByteBuffer src, int pad, int bytes, boolean direct) {
    ByteBuffer b = (direct ? ByteBuffer.allocateDirect(bytes) : ByteBuffer.allocate(bytes)).order(ByteOrder.nativeOrder());
    b.position(pad);
    b.put(src.duplicate().clear());
    b.clear();
    return b;
  }

  /** Copies the bytes of padded from byte pad on back into dst, as many as dst holds. */
  private static void copyBack(ByteBuffer padded, int pad, ByteBuffer dst) {
    ByteBuffer from = padded.duplicate();
    from.position(pad).limit(pad + dst.capacity());
    dst.duplicate().clear().put(from);
  }

  /** A new array of the given elements holding the bytes of src from byte pad on. */
  private static Object toArray(ByteBuffer src, int pad, int elements, int esize, Class<?> array) {
    ByteBuffer b = pad == 0 && src.capacity() == elements * esize ? src.duplicate().order(ByteOrder.nativeOrder())
        : padded(src, pad, elements * esize, false);
    if (array == byte[].class) {
      byte[] a = new byte[elements];
      b.get(a);
      return a;
    }
    if (array == boolean[].class) {
      boolean[] a = new boolean[elements];
      for (int i = 0; i < elements; i++) {
        a[i] = b.get(i) != 0;
      }
      return a;
    }
    if (array == char[].class) {
      char[] a = new char[elements];
      b.asCharBuffer().get(a);
      return a;
    }
    if (array == short[].class) {
      short[] a = new short[elements];
      b.asShortBuffer().get(a);
      return a;
    }
    if (array == int[].class) {
      int[] a = new int[elements];
      b.asIntBuffer().get(a);
      return a;
    }
    if (array == long[].class) {
      long[] a = new long[elements];
      b.asLongBuffer().get(a);
      return a;
    }
    if (array == float[].class) {
      float[] a = new float[elements];
      b.asFloatBuffer().get(a);
      return a;
    }
    double[] a = new double[elements];
    b.asDoubleBuffer().get(a);
    return a;
  }

  /** Stores the elements of array back into dst, whose byte 0 is byte pad of the array's elements. */
  private static void fromArray(Object array, int pad, int elements, int esize, ByteBuffer dst) {
    boolean whole = pad == 0 && dst.capacity() == elements * esize;
    ByteBuffer b = whole ? dst.duplicate().order(ByteOrder.nativeOrder())
        : ByteBuffer.allocate(elements * esize).order(ByteOrder.nativeOrder());
    if (array instanceof byte[]) {
      b.put((byte[]) array);
    } else if (array instanceof boolean[]) {
      boolean[] a = (boolean[]) array;
      for (int i = 0; i < elements; i++) {
        b.put(i, (byte) (a[i] ? 1 : 0));
      }
    } else if (array instanceof char[]) {
      b.asCharBuffer().put((char[]) array);
    } else if (array instanceof short[]) {
      b.asShortBuffer().put((short[]) array);
    } else if (array instanceof int[]) {
      b.asIntBuffer().put((int[]) array);
    } else if (array instanceof long[]) {
      b.asLongBuffer().put((long[]) array);
    } else if (array instanceof float[]) {
      b.asFloatBuffer().put((float[]) array);
    } else {
      b.asDoubleBuffer().put((double[]) array);
    }
    if (!whole) {
      copyBack(b, pad, dst);
    }
  }
}
