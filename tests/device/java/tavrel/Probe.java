package tavrel;

import java.io.File;

/**
 * Test-only view of what Java cannot see: the native record of a Buffer, the
 * MPI handle values, raw MPI messages on MPI_COMM_WORLD, and a count of the
 * byte arrays pinned by the calling thread (libdevicetesthelp).
 */
final class Probe {
  static {
    Buffer.loadLibrary();
    String dir = System.getProperty("tavrel.library.path");
    System.load(new File(dir, "libdevicetesthelp.so").getAbsolutePath());
  }

  private Probe() {}

  static native long commWorld();
  static native long commNull();
  static native long requestNull();
  static native int anySource();
  static native int procNull();
  static native int anyTag();
  static native int undefined();
  /** The device's byte-order code, tavrel_encoding. */
  static native int encoding();
  static native int worldRank();
  /** Whether Comm.init has run (tavrel_worldID is set). */
  static native boolean commInitRan();
  static native void barrier();

  /** {initialCapacity, capacity, staticSize, readOffset} of the buffer's record. */
  static native int[] record(Buffer b);
  static native long blockAddress(Buffer b);
  /** A copy of length bytes of the block from offset. */
  static native byte[] block(Buffer b, int offset, int length);
  /** Sets all bytes of the block but byte 0 to value. */
  static native void fill(Buffer b, byte value);
  static native void poke(Buffer b, int offset, byte[] bytes);

  /** MPI_Send of the bytes on MPI_COMM_WORLD. */
  static native void rawSend(byte[] bytes, int dest, int tag);
  /** Probes and receives one whole message on MPI_COMM_WORLD. */
  static native byte[] rawRecv(int source, int tag);

  /**
   * Swaps this thread's JNI function table for the test's: it counts the
   * pins of GetByteArrayElements, and fails the calls that refuse names.
   */
  static native void hookJni();
  static native void unhookJni();
  /** Arrays pinned and not yet released since hookJni. */
  static native int pinsHeld();
  /** ReleaseByteArrayElements calls with JNI_ABORT since hookJni. */
  static native int abortReleases();
  static native boolean isPinned(byte[] array);

  /** The JNI functions that refuse can make fail, with the message of their OutOfMemoryError. */
  static final int BYTE_PIN = 0;        // GetByteArrayElements: "pin refused by the test"
  static final int INT_PIN = 1;         // GetIntArrayElements: "int pin refused by the test"
  static final int NEW_OBJECT = 2;      // NewObject: "object refused by the test"
  static final int NEW_BYTE_ARRAY = 3;  // NewByteArray: "array refused by the test"
  static final int STRING_CHARS = 4;    // GetStringUTFChars: "chars refused by the test"
  static final int NEW_STRING = 5;      // NewStringUTF: "string refused by the test"
  static final int GLOBAL_REF = 6;      // NewGlobalRef: null without an exception, as the JVM's

  /** After pass calls of the function that succeed, the next fails; then it works again. */
  static native void refuse(int function, int pass);
  /** Calls of the function left to pass before one fails; -1 when none is to fail. */
  static native int toPass(int function);

  /** The next GetByteArrayElements fails with an OutOfMemoryError "pin refused by the test". */
  static void refuseNextPin() { refuse(BYTE_PIN, 0); }
  /** The next GetIntArrayElements fails with an OutOfMemoryError "int pin refused by the test". */
  static void refuseNextIntPin() { refuse(INT_PIN, 0); }
  /** After pass more NewObject calls, the next fails with an OutOfMemoryError "object refused by the test". */
  static void refuseNewObject(int pass) { refuse(NEW_OBJECT, pass); }
  /** NewObject calls left to pass before one fails; -1 when none is to fail. */
  static int newObjectsToPass() { return toPass(NEW_OBJECT); }

  /** Whether MPI_Init has run in this process. */
  static native boolean mpiInitialized();
  /** Limits the address space to what is mapped now plus more bytes; 0 lifts the limit. */
  static native void limitMemory(long more);

  static boolean underAsan() {
    String preload = System.getenv("LD_PRELOAD");
    return preload != null && preload.contains("asan");
  }
}
