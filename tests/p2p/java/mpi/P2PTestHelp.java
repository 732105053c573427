package mpi;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Job;

/**
 * Support of the point-to-point tests: start-up, the communicator a test
 * runs on, buffers of every kind (Java arrays of each element type and
 * direct ByteBuffers read as elements of a datatype), and the natives of the
 * test-only helper library.
 */
final class P2PTestHelp {
  private P2PTestHelp() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libp2ptesthelp.so").getAbsolutePath());
  }

  static native void setErrorsReturn(long comm);

  static native int recordsAlive();

  static native int errTruncate();

  static native long scratchBytes();

  static native long bytesCopied();

  /**
   * Arms a failed allocation in libmpibind: of its native allocations and
   * array lends from now on, the first after succeed and the next one fails
   * as if memory had run out (after &lt; 0 disarms).
   */
  static native void failAllocation(int after);

  /** Gives back the scratch memory libmpibind keeps for the calling thread: its next loans allocate afresh. */
  static native void releaseScratch();

  /**
   * Takes a collective's loans of recvbuf and sendbuf (base type code) in
   * the wrong order, the send side first, under the calling thread's armed
   * plan; true when both were lent.
   */
  static native boolean lendSwapped(Object recvbuf, int roffset, Object sendbuf, int soffset, int code);

  /** Sets the soft address-space limit (ulimit -v) to bytes, -1 for none; the limit before, -2 on refusal. */
  static native long limitAddressSpace(long bytes);

  /** The bytes from which the blocking calls lend an array's span in place (where the thread level allows). */
  static native long inPlaceBytes();

  static native void setInPlaceBytes(long bytes);

  /** Starts MPI and names this rank in the checks' messages. */
  static void start(String[] args) {
    Job.start(args);
  }

  /**
   * The communicator a test runs on: "world", or "reversed" (the world's
   * processes in the opposite order); see testkit.Job.comm.
   */
  static Intracomm comm(String which) {
    return Job.comm(which);
  }

  /** Runs the collector until the queued phantom references have surely been found. */
  static void collect() {
    Job.collect();
  }

  // ---- Buffers of every kind ----

  /** A kind of buffer: how to make one of n elements of its datatype, and write and read element i. */
  abstract static class Kind {
    final String name;
    final Datatype type;

    Kind(String name, Datatype type) {
      this.name = name;
      this.type = type;
    }

    abstract Object make(int n);

    abstract void set(Object b, int i, long v);

    abstract long get(Object b, int i);

    /** A buffer of n elements, each -1 - i (values no transfer writes). */
    Object marked(int n) {
      Object b = make(n);
      for (int i = 0; i < n; i++) {
        set(b, i, -1 - i);
      }
      return b;
    }

    @Override
    public String toString() {
      return name;
    }
  }

  static Kind intArray() {
    return new Kind("int[]", MPI.INT) {
      Object make(int n) { return new int[n]; }
      void set(Object b, int i, long v) { ((int[]) b)[i] = (int) v; }
      long get(Object b, int i) { return ((int[]) b)[i]; }
    };
  }

  static Kind longArray() {
    return new Kind("long[]", MPI.LONG) {
      Object make(int n) { return new long[n]; }
      void set(Object b, int i, long v) { ((long[]) b)[i] = v << 33; }
      long get(Object b, int i) { return ((long[]) b)[i] >> 33; }
    };
  }

  static Kind doubleArray() {
    return new Kind("double[]", MPI.DOUBLE) {
      Object make(int n) { return new double[n]; }
      void set(Object b, int i, long v) { ((double[]) b)[i] = v + 0.5; }
      long get(Object b, int i) { return (long) Math.floor(((double[]) b)[i]); }
    };
  }

  static Kind shortArray() {
    return new Kind("short[]", MPI.SHORT) {
      Object make(int n) { return new short[n]; }
      void set(Object b, int i, long v) { ((short[]) b)[i] = (short) v; }
      long get(Object b, int i) { return ((short[]) b)[i]; }
    };
  }

  static Kind charArray() {
    return new Kind("char[]", MPI.CHAR) {
      Object make(int n) { return new char[n]; }
      void set(Object b, int i, long v) { ((char[]) b)[i] = (char) (v & 0xffff); }
      long get(Object b, int i) { return (short) ((char[]) b)[i]; }
    };
  }

  static Kind byteArray() {
    return new Kind("byte[]", MPI.BYTE) {
      Object make(int n) { return new byte[n]; }
      void set(Object b, int i, long v) { ((byte[]) b)[i] = (byte) v; }
      long get(Object b, int i) { return ((byte[]) b)[i]; }
    };
  }

  static Kind floatArray() {
    return new Kind("float[]", MPI.FLOAT) {
      Object make(int n) { return new float[n]; }
      void set(Object b, int i, long v) { ((float[]) b)[i] = v; }
      long get(Object b, int i) { return (long) ((float[]) b)[i]; }
    };
  }

  static Kind booleanArray() {
    return new Kind("boolean[]", MPI.BOOLEAN) {
      Object make(int n) { return new boolean[n]; }
      void set(Object b, int i, long v) { ((boolean[]) b)[i] = (v & 1) != 0; }
      long get(Object b, int i) { return ((boolean[]) b)[i] ? 1 : 0; }
      @Override
      Object marked(int n) {
        Object b = make(n);
        for (int i = 0; i < n; i++) {
          set(b, i, i);
        }
        return b;
      }
    };
  }

  /** A direct ByteBuffer in the platform's order, read as elements of type (INT, LONG or DOUBLE). */
  static Kind direct(Datatype type) {
    String name = "direct " + type;
    return new Kind(name, type) {
      int size() { return type == MPI.INT ? 4 : 8; }
      Object make(int n) { return ByteBuffer.allocateDirect(n * size()).order(ByteOrder.nativeOrder()); }
      void set(Object b, int i, long v) {
        ByteBuffer bb = (ByteBuffer) b;
        if (type == MPI.INT) bb.putInt(4 * i, (int) v);
        else if (type == MPI.LONG) bb.putLong(8 * i, v << 33);
        else bb.putDouble(8 * i, v + 0.5);
      }
      long get(Object b, int i) {
        ByteBuffer bb = (ByteBuffer) b;
        if (type == MPI.INT) return bb.getInt(4 * i);
        if (type == MPI.LONG) return bb.getLong(8 * i) >> 33;
        return (long) Math.floor(bb.getDouble(8 * i));
      }
    };
  }

  /** int, long and double arrays and direct buffers of the same three types (after Init). */
  static Kind[] mainKinds() {
    return new Kind[] {intArray(), longArray(), doubleArray(), direct(MPI.INT), direct(MPI.LONG),
                       direct(MPI.DOUBLE)};
  }

  /** Arrays of every other element type (after Init). */
  static Kind[] otherArrays() {
    return new Kind[] {shortArray(), charArray(), byteArray(), floatArray(), booleanArray()};
  }

  /** The kind of the other family (array and direct buffer) of the same datatype. */
  static Kind partner(Kind k) {
    if (k.name.startsWith("direct")) {
      return k.type == MPI.INT ? intArray() : k.type == MPI.LONG ? longArray() : doubleArray();
    }
    return direct(k.type);
  }
}
