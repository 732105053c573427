package mpi;

import testkit.Check;

/**
 * Rank 1 calls Abort with the error code of the argument, on a duplicate of
 * the world; the other ranks wait in a receive that never completes. The
 * job must end, with that code, and no rank may print its closing line.
 */
public class AbortTest {
  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm comm = MPI.COMM_WORLD.Dup();
    if (comm.Rank() == 1) {
      comm.Abort(Integer.parseInt(args[0]));
    } else {
      comm.Recv(new int[1], 0, 1, MPI.INT, 1, 0);
    }
    Check.done("AbortTest");
  }
}
