package mpi;

/**
 * An intracommunicator. Construction, collectives and reductions are added
 * by the communicator natives; this is the part that the environment needs.
 */
public class Intracomm extends Comm {
  /** Wraps an MPI_Comm handle. */
  protected Intracomm(long handle) {
    super(handle);
  }
}
