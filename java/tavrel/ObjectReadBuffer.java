package tavrel;

/**
 * A buffer that the receiving side reads object section headers from, in
 * the order the sender wrote them; a header written in the other byte order
 * is read correctly.
 */
public class ObjectReadBuffer extends Buffer {
  /**
   * A buffer to receive frames of up to capacity bytes of static section and
   * dynamic bytes in one message; see {@link Buffer#Buffer(int)}.
   *
   * @param capacity the capacity in bytes, at least the sender's
   * @throws IllegalArgumentException if capacity is negative or too large
   * @throws OutOfMemoryError if the block cannot be allocated
   */
  public ObjectReadBuffer(int capacity) {
    super(capacity);
  }

  /**
   * Checks that the next section header is that of an object section of
   * size objects, and moves past it. At most one exception is raised per
   * call.
   *
   * @param size the number of objects the section must hold
   * @throws TypeMismatchException if the header is of another section type
   *     (a header of the right size is still moved past)
   * @throws SectionSizeMismatchException if the header names another size
   *     (the header is not moved past)
   * @throws ArrayIndexOutOfBoundsException if the header would end past the
   *     capacity (nothing is read)
   * @throws IllegalStateException if the buffer has been freed
   */
  public native void readObjectHeader(int size);
}
