package mpi;

/**
 * An error handler: its MPI_Errhandler lives in handle. The predefined ones
 * are {@link MPI#ERRORS_RETURN} and {@link MPI#ERRORS_ARE_FATAL};
 * {@link Comm#Set_errhandler} gives one to a communicator, and
 * {@link Comm#Get_errhandler} tells which it has. An error that MPI detects
 * goes to the handler of the communicator that the call is on; an error of
 * a call that belongs to no communicator (a group, datatype or status call,
 * {@link MPI#Buffer_attach}, {@link MPI#Buffer_detach}) goes to the handler
 * of {@link MPI#COMM_WORLD}.
 *
 * <ul>
 *   <li>{@link MPI#ERRORS_ARE_FATAL}, MPI's default on every communicator:
 *       MPI prints its own message, naming its function and the error, and
 *       ends every process of the job inside the call, with a status that is
 *       not 0. The call never returns; the program sees no exception.
 *   <li>{@link MPI#ERRORS_RETURN}: MPI returns the error, and the call throws
 *       {@link MPIException} once it has released what it took; what the
 *       call leaves behind (the part of a message that MPI received, the
 *       statuses of requests) is listed in {@link Comm}.
 * </ul>
 *
 * <p>A communicator made from another (Dup, Split, Create_cart, ...) starts
 * with the other's handler; {@link MPI#COMM_WORLD} and {@link MPI#COMM_SELF}
 * start with ERRORS_ARE_FATAL, and each keeps its own.
 * {@link MPI#ERRHANDLER_NULL} is no handler: Set_errhandler refuses it.
 *
 * <p>Mistakes that the Java front can see (a null or too short array, a rank
 * outside the group, a call after {@link MPI#Finalize}, ...) never reach MPI:
 * they throw the usual Java exceptions under either handler, with nothing
 * changed.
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

  /** MPI.ERRHANDLER_NULL: an error handler object of the null handle. */
  static Errhandler nullHandler(long handle) {
    return new Errhandler(handle, true);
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
