package mpi;

/** An error handler: its MPI_Errhandler lives in handle. Only the predefined ones exist. */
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
