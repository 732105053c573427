package mpi;

/**
 * An error handler: its MPI_Errhandler lives in handle. The predefined ones
 * are {@link MPI#ERRORS_RETURN} and {@link MPI#ERRORS_ARE_FATAL};
 * {@link Comm#Set_errhandler} gives one to a communicator.
 *
 * <ul>
 *   <li>{@link MPI#ERRORS_ARE_FATAL}, MPI's default on every communicator:
 *       an error that MPI detects ends the whole job inside the call, with
 *       MPI's message.
 *   <li>{@link MPI#ERRORS_RETURN}: MPI returns the error, and the call throws
 *       {@link MPIException} once it has released what it took (see there).
 * </ul>
 *
 * <p>Mistakes that the Java front can see (a null or too short array, a rank
 * outside the group, a call after {@link MPI#Finalize}, ...) never reach MPI:
 * they throw the usual Java exceptions under either handler.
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

  /** An error handler object for a handle that MPI gave. */
  private Errhandler(long handle, boolean wrap) {
    this.handle = handle;
  }

  /** The predefined object of handle, or a new one around it. */
  static Errhandler of(long handle) {
    if (handle == MPI.ERRORS_RETURN.handle) {
      return MPI.ERRORS_RETURN;
    }
    if (handle == MPI.ERRORS_ARE_FATAL.handle) {
      return MPI.ERRORS_ARE_FATAL;
    }
    return new Errhandler(handle, true);
  }

  private static native void init();

  /** Stores ERRORS_RETURN (0) or ERRORS_ARE_FATAL (1) in handle; other codes change nothing. */
  native void GetErrhandler(int code);
}
