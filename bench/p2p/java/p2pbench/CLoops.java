package p2pbench;

import java.io.File;

/** The C side of the benchmark: the same loops in plain C MPI, in the same processes. */
final class CLoops {
  private CLoops() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libp2pbench.so").getAbsolutePath());
  }

  /** Seconds for iters round trips of count ints between ranks 0 and 1 (MPI_Send, MPI_Recv). */
  static native double pingPong(int count, int iters);

  /** Seconds for iters exchanges of count ints between ranks 0 and 1 (MPI_Irecv, MPI_Isend, MPI_Waitall). */
  static native double exchange(int count, int iters);

  /**
   * Seconds for iters round trips of count ints between ranks 0 and 1
   * through persistent requests (MPI_Start, MPI_Wait of MPI_Send_init and
   * MPI_Recv_init).
   */
  static native double persistent(int count, int iters);

  /** Seconds for iters calls of MPI_Iallreduce (SUM) of count ints, each with MPI_Wait. */
  static native double iallreduce(int count, int iters);

  /** Seconds for iters calls of MPI_Allreduce (SUM) of count ints. */
  static native double allreduce(int count, int iters);

  /** Seconds for iters calls of MPI_Bcast of count ints from rank 0. */
  static native double bcast(int count, int iters);

  /** Seconds for iters calls of MPI_Alltoall of per ints to each process. */
  static native double alltoall(int per, int iters);

  /** Seconds for iters calls of MPI_Gather of count ints from each process to rank 0. */
  static native double gather(int count, int iters);

  static native void barrier();

  /** Binds the calling thread to cpu; false when the system refuses. */
  static native boolean pinThread(int cpu);

  /** Bytes of the C heap in use (glibc mallinfo2: arena plus mmapped chunks). */
  static native long nativeHeapInUse();
}
