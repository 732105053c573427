package mpi;

/** The constants of mpi.MPI but IDENT. */
public class MPI {
  public static int ANY_SOURCE, ANY_TAG, PROC_NULL, GRAPH, CART, BSEND_OVERHEAD, UNDEFINED;
  public static int CONGRUENT, SIMILAR, UNEQUAL, TAG_UB, HOST, IO;

  static {
    Lib.load();
    SetConstant();
  }

  static native void SetConstant();

  public static void clearFreeList() {}
}
