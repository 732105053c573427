package tavrel;

/** A buffer that the receiving side reads object section headers from. */
public class ObjectReadBuffer extends Buffer {
  public ObjectReadBuffer(int capacity) {
    super(capacity);
  }

  /** Checks the next section header against an object section of size objects. */
  public native void readObjectHeader(int size);
}
