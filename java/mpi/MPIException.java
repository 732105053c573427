package mpi;

/**
 * An error that MPI reported for a call of the binding. MPI reports errors
 * this way only on a communicator whose error handler returns
 * ({@link MPI#ERRORS_RETURN}, set with {@link Comm#Set_errhandler}): under
 * MPI's default handler, {@link MPI#ERRORS_ARE_FATAL}, MPI ends the job
 * inside the call instead, with its own message. Errors that belong to no
 * communicator (datatype and group calls, {@link MPI#Buffer_attach}) follow
 * the handler of {@link MPI#COMM_WORLD}, as MPI does.
 *
 * <p>The message names the MPI function, the Java call, and MPI's text of the
 * error: {@code "MPI_Recv in Comm.Recv: MPI_ERR_TRUNCATE: message truncated"}.
 * When the exception is thrown, the call has released what it took: no
 * buffer stays lent, no request record or scratch memory is left behind;
 * what it leaves (received data, filled statuses, completed requests) is
 * listed in {@link Comm}. A call on a set of requests that throws
 * {@link MPI#ERR_IN_STATUS} tells each request's outcome in its status
 * ({@link Status#Get_error}); the forms of those calls that fill statuses
 * given ({@link Request#Waitall(Request[], Status[])}, ...) leave them with
 * the caller.
 */
public class MPIException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The MPI error code. */
  private final int code;
  /** The class of the code (MPI_Error_class). */
  private final int errorClass;

  /**
   * An exception for an MPI error code; the binding's natives make them.
   *
   * @param code the MPI error code
   * @param errorClass its error class
   * @param message the text of the error
   */
  protected MPIException(int code, int errorClass, String message) {
    super(message);
    this.code = code;
    this.errorClass = errorClass;
  }

  /**
   * The error code that MPI returned.
   *
   * @return the code, as {@link MPI#Error_string} and {@link MPI#Error_class} take it
   */
  public int getErrorCode() {
    return code;
  }

  /**
   * The class of the error code: one of the constants {@code MPI.ERR_...}
   * ({@link MPI#ERR_TRUNCATE}, ...).
   *
   * @return the error class
   */
  public int getErrorClass() {
    return errorClass;
  }
}
