package tavrel;

/** A section header names another number of elements than the reader expects. */
public class SectionSizeMismatchException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public SectionSizeMismatchException(String message) {
    super(message);
  }
}
