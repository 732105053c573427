package tavrel;

/**
 * A pending non-blocking device operation, made by {@link Comm#isend} or
 * {@link Comm#irecv} and completed by {@link #iwait} or {@link #iwaitany}
 * exactly once. Completing a receive receives the second message of a
 * two-message frame and makes the array of dynamic bytes; completing a send
 * releases its dynamic bytes.
 */
public class Request {
  /** Stands for no request in an array given to {@link #iwaitany}; recognised by identity. */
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

  /** A request object; the device makes the ones that isend and irecv return. */
  public Request() {}

  /**
   * Waits for this request and completes it. Call it once per request; on a
   * request that has completed it returns at once with an empty status and
   * does nothing. After an OutOfMemoryError, call it again to finish what
   * the error left (for the first case below, the whole wait).
   *
   * @return a new status: for a receive, the source and tag of the frame
   * @throws ArrayIndexOutOfBoundsException if a receive took what is not a
   *     well-formed frame
   * @throws OutOfMemoryError if the status cannot be made (nothing is
   *     waited for); for a receive, if the array of dynamic bytes cannot be
   *     made (as {@link Comm#recv} says); for a two-message send, if its
   *     header request's status cannot be made (the send's dynamic bytes are
   *     released, its first message may still be pending: iwait again
   *     finishes it)
   * @throws IllegalStateException if the request was never posted (a
   *     Request not made by isend or irecv), or the initialisation of
   *     {@link Comm} failed
   */
  public native Status iwait();

  /**
   * Waits for the first of the requests to finish and completes it. The
   * completed element becomes inactive, so that calling iwaitany once per
   * request completes them all, each once.
   *
   * @param requests the requests; elements that are
   *     {@link #MPI_REQUEST_NULL} or already completed are skipped; not null
   * @return the one status that the device shares between all calls (read
   *     it before the next): source and tag of the message, and in
   *     {@code index} the position of the completed request, or the value of
   *     {@link mpi.MPI#UNDEFINED} when no element was active
   * @throws ArrayIndexOutOfBoundsException if a receive took what is not a
   *     well-formed frame
   * @throws OutOfMemoryError if the device's working memory cannot be had
   *     (nothing is waited for); after the wait, as for {@link #iwait}: the
   *     completed element is then inactive, and {@link #iwait} on it
   *     finishes what is left
   * @throws NullPointerException if requests is null (a null element counts as an inactive request)
   * @throws IllegalStateException if an element was never posted (nothing is
   *     waited for), or the initialisation of {@link Comm} failed
   */
  public static native Status iwaitany(Request[] requests);
}
