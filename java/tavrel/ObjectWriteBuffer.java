package tavrel;

/** A buffer that the sending side writes object section headers into. */
public class ObjectWriteBuffer extends Buffer {
  /**
   * A buffer to send frames from; see {@link Buffer#Buffer(int)}.
   *
   * @param capacity the capacity in bytes: the room for the static section,
   *     and the bound below which S + L travel as one message
   * @throws IllegalArgumentException if capacity is negative or too large
   * @throws OutOfMemoryError if the block cannot be allocated
   */
  public ObjectWriteBuffer(int capacity) {
    super(capacity);
  }

  /**
   * Appends the 8-byte header of an object section of size objects to the
   * static section.
   *
   * @param size the number of objects of the section, as the reader will
   *     check it
   * @throws ArrayIndexOutOfBoundsException if the static section would grow
   *     past the capacity (nothing is written)
   * @throws IllegalStateException if the buffer has been freed
   */
  public native void writeObjectHeader(int size);
}
