package testkit;

import mpi.Intracomm;
import mpi.MPI;

/**
 * What the Java ranks of the binding's test jobs share: the start of MPI,
 * the communicator a test runs on, and a collection that surely finds the
 * queued phantom references.
 */
public final class Job {
  private Job() {}

  /** Starts MPI and names this rank in the checks' messages. */
  public static void start(String[] args) {
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
  }

  /**
   * The communicator a test runs on: "world", "self", "dup" (a duplicate of
   * the world), "selfdup" (one of COMM_SELF), or "reversed" (the world's
   * processes in the opposite order, through split by key).
   */
  public static Intracomm comm(String which) {
    switch (which) {
      case "world":
        return MPI.COMM_WORLD;
      case "self":
        return MPI.COMM_SELF;
      case "dup":
        return MPI.COMM_WORLD.Dup();
      case "selfdup":
        return MPI.COMM_SELF.Dup();
      case "reversed":
        return MPI.COMM_WORLD.Split(0, -MPI.COMM_WORLD.Rank());
      default:
        throw new IllegalArgumentException("unknown communicator " + which);
    }
  }

  /** Runs the collector until the queued phantom references have surely been found. */
  public static void collect() {
    for (int i = 0; i < 3; i++) {
      System.gc();
      byte[][] junk = new byte[64][];
      for (int j = 0; j < junk.length; j++) {
        junk[j] = new byte[1 << 14];
      }
      try {
        Thread.sleep(20);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }
}
