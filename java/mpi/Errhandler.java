package mpi;

/**
 * An error handler: its MPI_Errhandler lives in handle. Only the predefined
 * ones exist, {@link MPI#ERRORS_RETURN} and {@link MPI#ERRORS_ARE_FATAL}.
 * The binding has no call that sets one: every communicator keeps MPI's
 * default, which aborts the job on an error.
 */
public class Errhandler {
  // Error-handler codes.
  static final int RETURN = 0;
  static final int FATAL = 1;

  /** The MPI_Errhandler. */
  protected long handle;

  static {
    MPI.loadLibraries();
    init();
  }

  /** The predefined error handler of code. */
  Errhandler(int code) {
    GetErrhandler(code);
  }

  private static native void init();

  /** Stores ERRORS_RETURN (0) or ERRORS_ARE_FATAL (1) in handle; other codes change nothing. */
  native void GetErrhandler(int code);
}
