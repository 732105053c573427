package mpi;

import java.io.File;

/**
 * The test-only natives of libbindtest (see bindtest.cpp) and the clearFreeList
 * probe. Loading the class loads libmpibind and libbindtest and puts the MPI
 * wrappers in front of libmpibind; touch it before MPI.Init.
 */
final class TestLib {
  static {
    MPI.loadLibraries();
    String dir = System.getProperty("tavrel.library.path");
    System.load(new File(dir, "libbindtest.so").getAbsolutePath());
    if (!interpose()) {
      throw new IllegalStateException("cannot put the MPI wrappers in front of libmpibind");
    }
  }

  private TestLib() {}

  static native boolean interpose();

  /** Calls of the MPI function name made so far (through the wrappers). */
  static native long calls(String name);

  /** Calls of all wrapped MPI functions made so far. */
  static native long allCalls();

  static native void packSizeExtra(int from, int extra);

  static native int[] packSizeCounts();

  static native long[] packSizeTypes();

  static native void receive(Status status, int from, int to, int nbytes, boolean packed);

  static native void cancelledReceive(Status status);

  static native int bsend(byte[] payload, int from, int to, int tag);

  /** From now on MPI_Buffer_detach inverts every byte of the memory it gives back. */
  static native void invertOnDetach(boolean invert);

  /**
   * The bytes the last MPI_Buffer_detach gave back, as MPI left them (before
   * any inversion); null if it gave back other memory than the last attach's.
   */
  static native byte[] detached();

  static native void barrier();

  static native long dupWorld();

  static native String processorName();

  static native long predefined(String name);

  static native byte[] lendRead(Object buf, int code, int offset, int nbytes);

  static native void lendWrite(Object buf, int code, int offset, byte[] bytes);

  static native void lendPair(int[] a, int recvOffset, int sendOffset, int n);

  static native int lendThree(int[] a, int[] b, int[] c);

  static native byte[] pack(Object buf, int offset, int count, long type, int code);

  static native byte[] referencePack(int[] buf, int offset, int count, long type);

  static native boolean unpack(Object buf, int offset, int count, long type, int code, byte[] bytes);

  // --- clearFreeList probe ---

  /** What the probe saw: calls of clearFreeList, and MPI calls made before the first. */
  static int freeListCalls;
  static long mpiCallsAtFirst = -1;
  private static boolean throwing;

  /** The exception the probe throws in throwing mode. */
  static final class Raised extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Raised() {
      super("raised in clearFreeList");
    }
  }

  /** Counts clearFreeList calls from now on; throws Raised from each when throwing. */
  static void probe(boolean throwIt) {
    freeListCalls = 0;
    mpiCallsAtFirst = -1;
    throwing = throwIt;
    MPI.clearFreeListHook = () -> {
      if (freeListCalls++ == 0) {
        mpiCallsAtFirst = allCalls();
      }
      if (throwing) {
        throw new Raised();
      }
    };
  }

  static void unprobe() {
    MPI.clearFreeListHook = null;
  }
}
