package mpi;

import testkit.Check;

/**
 * Under MPI's default error handler a truncated receive still ends the job
 * inside MPI, with MPI's own message and the error code as the job's status:
 * rank 1 receives 2 of the 6 ints that rank 0 sends, on a duplicate of the
 * world (which keeps the default handler); rank 0 then waits for a message
 * that never comes. No rank may print its closing line, and no MPIException
 * may be seen (see expect_fatal.sh). Two ranks.
 */
public class FatalTruncationTest {
  public static void main(String[] args) {
    ErrTestHelp.start(args);
    Intracomm comm = MPI.COMM_WORLD.Dup();
    Check.isTrue(comm.Get_errhandler() == MPI.ERRORS_ARE_FATAL, "the default handler");
    if (comm.Rank() == 0) {
      comm.Send(new int[] {1, 2, 3, 4, 5, 6}, 0, 6, MPI.INT, 1, 1);
      comm.Recv(new int[1], 0, 1, MPI.INT, 1, 2);
    } else {
      // Open MPI's fatal handler ends the job with the error code as its status.
      System.out.println("expect_fatal: code " + MPI.ERR_TRUNCATE);
      System.out.flush();
      comm.Recv(new int[2], 0, 2, MPI.INT, 0, 1);
    }
    Check.done("FatalTruncationTest");
  }
}
