package tavrel;

/**
 * A section header names another element type than the reader expects;
 * thrown by {@link ObjectReadBuffer#readObjectHeader}.
 */
public class TypeMismatchException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * An exception with a message that names both types.
   *
   * @param message the message
   */
  public TypeMismatchException(String message) {
    super(message);
  }
}
