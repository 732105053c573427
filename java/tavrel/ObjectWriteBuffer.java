package tavrel;

/** A buffer that the sending side writes object section headers into. */
public class ObjectWriteBuffer extends Buffer {
  public ObjectWriteBuffer(int capacity) {
    super(capacity);
  }

  /** Appends the header of an object section of size objects to the static section. */
  public native void writeObjectHeader(int size);
}
