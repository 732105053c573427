package mpi;

/** An mpi.MPI without clearFreeList, which every older native calls first. */
public class MPI {
  static {
    Lib.load();
  }

  public static native double Wtime();

  static void callWtime() {
    Wtime();
  }
}
