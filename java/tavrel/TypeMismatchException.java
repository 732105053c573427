package tavrel;

/** A section header names another element type than the reader expects. */
public class TypeMismatchException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public TypeMismatchException(String message) {
    super(message);
  }
}
