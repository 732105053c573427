package tavrel;

/**
 * A device buffer: a native block holding a frame's static section, plus the
 * dynamic bytes that travel with it. The native record lives from the
 * constructor until {@link #free}.
 */
public class Buffer {
  /** Address of the native record. */
  long buffId;
  /** Dynamic bytes of the last received frame that carried any. */
  byte[] byte_buf;
  /** Dynamic bytes to send with the next frame, or null. */
  private byte[] objectBytes;

  static {
    loadLibrary();
    setEndian();
  }

  /** Loads libtavrel, from the folder named by tavrel.library.path when it is set. */
  static void loadLibrary() {
    String dir = System.getProperty("tavrel.library.path");
    if (dir != null) {
      System.load(new java.io.File(dir, "libtavrel.so").getAbsolutePath());
    } else {
      System.loadLibrary("tavrel");
    }
  }

  public Buffer(int capacity) {
    nativeBuffer(capacity);
  }

  private static native void setEndian();

  private native void nativeBuffer(int capacity);

  /** Empties the buffer and makes room for at least capacity bytes (old contents are lost on growth). */
  public native void ensureCapacity(int capacity);

  /** Empties the buffer and shrinks it back to the capacity it was made with. */
  public native void restoreCapacity();

  /** Frees the native record; no other method may be called afterwards. */
  public native void free();

  /** Sets the dynamic bytes that the next send carries (null for none). */
  public void setObjectBytes(byte[] bytes) {
    objectBytes = bytes;
  }

  /** The dynamic bytes to send; called by the device. */
  public byte[] getObjectByteArray() {
    return objectBytes;
  }

  /** The dynamic bytes of the last received frame that carried any. */
  public byte[] receivedBytes() {
    return byte_buf;
  }
}
