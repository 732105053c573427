package mpi;

import testkit.Check;

/**
 * Truncation under MPI's default error handler: rank 0 sends three objects,
 * rank 1 receives with room for two, and MPI ends the job (the runner checks
 * the status of MPI_ERR_TRUNCATE), as for a receive of bytes too short.
 */
public class ObjectTruncationFatalTest {
  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    if (w.Rank() == 0) {
      w.Send(new Object[] {1, 2, 3}, 0, 3, MPI.OBJECT, 1, 1);
      w.Recv(new int[1], 0, 1, MPI.INT, 1, 2);  // never answered: the job ends first
    } else {
      w.Recv(new Object[2], 0, 2, MPI.OBJECT, 0, 1);
    }
    MPI.Finalize();
    Check.done("ObjectTruncationFatalTest");
  }
}
