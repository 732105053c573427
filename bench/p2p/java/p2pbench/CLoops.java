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

  /** Seconds for iters steps of a ring of count doubles (MPI_Sendrecv to the next rank, from the previous). */
  static native double ring(int count, int iters);

  /** Seconds for iters calls of MPI_Allgather of count ints from each process. */
  static native double allgather(int count, int iters);

  /** Seconds for iters calls of MPI_Alltoallv of per ints to each process. */
  static native double alltoallv(int per, int iters);

  /** The largest value of x over the ranks of the world. */
  static native double maxOver(double x);

  /**
   * Rank 1's side, in C, of one point-to-point call of rank 0 with tag: 0
   * receives 1 int from rank 0, 1 sends it 1 int, 2 does both with
   * MPI_Sendrecv, 3 nothing.
   */
  static native void partner(int what, int tag);

  /** Sets the bytes from which the binding's blocking calls lend a Java array in place (where the level allows). */
  static native void setInPlaceBytes(long bytes);

  static native long inPlaceBytes();

  /** Seconds for iters calls of MPI_Gather of count ints from each process to rank 0. */
  static native double gather(int count, int iters);

  static native void barrier();

  /** Binds the calling thread to cpu; false when the system refuses. */
  static native boolean pinThread(int cpu);

  /** Bytes of the C heap in use (glibc mallinfo2: arena plus mmapped chunks). */
  static native long nativeHeapInUse();
}
