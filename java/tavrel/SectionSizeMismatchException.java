package tavrel;

/**
 * A section header names another number of elements than the reader
 * expects; thrown by {@link ObjectReadBuffer#readObjectHeader}.
 */
public class SectionSizeMismatchException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * An exception with a message that names both sizes.
   *
   * @param message the message
   */
  public SectionSizeMismatchException(String message) {
    super(message);
  }
}
