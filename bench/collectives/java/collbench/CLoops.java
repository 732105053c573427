package collbench;

import java.io.File;

/** The C side of the benchmark pairs: loops of the same collectives from C. */
final class CLoops {
  private CLoops() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libcollbench.so").getAbsolutePath());
  }

  /** Seconds for iters calls of MPI_Allreduce (SUM) of count ints. */
  static native double allreduce(int count, int iters);

  /** Seconds for iters calls of MPI_Bcast of count ints from rank 0. */
  static native double bcast(int count, int iters);

  /** Seconds for iters calls of MPI_Alltoall of count ints to each process. */
  static native double alltoall(int count, int iters);

  static native void barrier();
}
