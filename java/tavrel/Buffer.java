package tavrel;

/**
 * A device buffer: a native block holding a frame's static section, plus the
 * dynamic bytes that travel with it. The native record lives from the
 * constructor until {@link #free}.
 *
 * <p>A frame is a static section of S bytes (section headers, written with
 * {@link ObjectWriteBuffer#writeObjectHeader}) and L dynamic bytes (set with
 * {@link #setObjectBytes}). A buffer of capacity C sends it as one MPI
 * message when S + L &lt; C, else as two: the frame, then the dynamic bytes.
 * A receiving buffer needs a capacity at least the sender's: a longer frame
 * is MPI's truncation error, which aborts the job under MPI's default error
 * handler. Every size here counts bytes.
 *
 * <p>A buffer is reused by emptying it first with {@link #ensureCapacity}
 * or {@link #restoreCapacity}: writing appends to the static section and
 * reading moves through it, and a receive changes neither position.
 */
public class Buffer {
  /** Address of the native record. */
  long buffId;
  /** Dynamic bytes of the last frame received; null when it had none (L = 0). */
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

  /**
   * A buffer whose native block holds a static section of up to capacity
   * bytes (capacity + 16 bytes with the frame's headers).
   *
   * @param capacity the capacity in bytes; also the largest S + L - 1 that
   *     is sent as one message
   * @throws IllegalArgumentException if capacity is negative or capacity + 16
   *     does not fit an {@code int}
   * @throws OutOfMemoryError if the block cannot be allocated
   */
  public Buffer(int capacity) {
    nativeBuffer(capacity);
  }

  private static native void setEndian();

  private native void nativeBuffer(int capacity);

  /**
   * Empties the buffer (nothing written, nothing read) and makes room for
   * at least capacity bytes; a larger block replaces the old one, whose
   * contents are lost. The dynamic bytes to send and the received ones are
   * kept.
   *
   * @param capacity the capacity needed, in bytes; a smaller one than the
   *     buffer has keeps the present block
   * @throws IllegalArgumentException if capacity is negative or capacity + 16
   *     does not fit an {@code int}; the buffer is then unchanged
   * @throws OutOfMemoryError if a larger block cannot be allocated; the
   *     buffer is then unchanged
   * @throws IllegalStateException if the buffer has been freed
   */
  public native void ensureCapacity(int capacity);

  /**
   * Empties the buffer (nothing written, nothing read) and shrinks it back
   * to the capacity it was made with, when it has grown.
   *
   * @throws OutOfMemoryError if the smaller block cannot be allocated; the
   *     buffer is then unchanged
   * @throws IllegalStateException if the buffer has been freed
   */
  public native void restoreCapacity();

  /**
   * Frees the native record and its block. Call it once, after the last
   * transfer that uses the buffer has completed; afterwards every native
   * of the buffer raises IllegalStateException.
   *
   * @throws IllegalStateException if the buffer has been freed already
   */
  public native void free();

  /**
   * Sets the dynamic bytes that every following send of this buffer carries,
   * until they are set again. The array is not copied: a send reads it when
   * it is called, a non-blocking send until it completes. Null and an empty
   * array both send L = 0, which the receiver cannot tell apart.
   *
   * @param bytes the dynamic section (L is its length), or null for none
   */
  public void setObjectBytes(byte[] bytes) {
    objectBytes = bytes;
  }

  /**
   * The dynamic bytes to send; the device calls it in every send and isend,
   * so a subclass may override it to supply them.
   *
   * @return the array set with {@link #setObjectBytes}, or null for none
   */
  public byte[] getObjectByteArray() {
    return objectBytes;
  }

  /**
   * The dynamic bytes of the last frame received into this buffer: a new
   * array of its L bytes, or null when L was 0 (the sender set none, or an
   * empty array). So no frame's bytes outlive the next frame: what this
   * returns always belongs to the frame in the block. A receive that failed
   * (a malformed frame, or no memory for the array) leaves it as it was; so
   * does a receive from MPI's null process, which receives no frame.
   *
   * @return the received dynamic bytes, or null when the last frame had
   *     none or no frame has been received
   */
  public byte[] receivedBytes() {
    return byte_buf;
  }
}
