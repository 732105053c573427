package tavrel;

/**
 * Source and tag of a completed message; index of the completed request in
 * {@link Request#iwaitany}. The device fills it; for a completed send the
 * source and tag are whatever MPI reports for a send.
 */
public class Status {
  /** The rank in the communicator that sent the message. */
  public int source;
  /** The tag of the message. */
  public int tag;
  /**
   * For {@link Request#iwaitany}: the position of the completed request in
   * the array, or the value of {@link mpi.MPI#UNDEFINED} when no request was
   * active.
   */
  public int index;

  /** An empty status; the device makes the ones it returns. */
  public Status() {}
}
