package tavrel;

/** A pending non-blocking device operation, completed by iwait or iwaitany exactly once. */
public class Request {
  /** Stands for no request; recognised by identity. */
  public static final Request MPI_REQUEST_NULL = new Request();

  long requestId;
  int typeTag;
  int opTag;
  Request hdrReq;
  Buffer buf;
  long comm;
  int tag;

  static {
    Buffer.loadLibrary();
  }

  public Request() {}

  /** Waits for this request and completes it. */
  public native Status iwait();

  /** Waits for the first of the requests to finish and completes it; returns the shared Status. */
  public static native Status iwaitany(Request[] requests);
}
