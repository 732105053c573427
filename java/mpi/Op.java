package mpi;

/**
 * A reduction operation: its MPI_Op lives in handle. Only the predefined
 * ones exist, as fields of {@link MPI}, on the datatypes MPI defines them
 * for (the reductions check the pair):
 * <ul>
 * <li>{@link MPI#MAX}, {@link MPI#MIN}, {@link MPI#SUM}, {@link MPI#PROD}: BYTE,
 * CHAR, SHORT, INT, LONG, FLOAT, DOUBLE;</li>
 * <li>{@link MPI#LAND}, {@link MPI#LOR}, {@link MPI#LXOR}: BYTE, CHAR, SHORT,
 * INT, LONG and BOOLEAN;</li>
 * <li>{@link MPI#BAND}, {@link MPI#BOR}, {@link MPI#BXOR}: BYTE, CHAR, SHORT,
 * INT, LONG;</li>
 * <li>{@link MPI#MINLOC}, {@link MPI#MAXLOC}: INT2 (pairs of value and
 * index).</li>
 * </ul>
 * Only basic datatypes are reduced, never derived ones.
 */
public class Op {
  // Operation codes.
  static final int NULL = 0;
  static final int MAX = 1;
  static final int MIN = 2;
  static final int SUM = 3;
  static final int PROD = 4;
  static final int LAND = 5;
  static final int BAND = 6;
  static final int LOR = 7;
  static final int BOR = 8;
  static final int LXOR = 9;
  static final int BXOR = 10;
  static final int MINLOC = 11;
  static final int MAXLOC = 12;

  /** The MPI_Op. */
  protected long handle;

  static {
    MPI.loadLibraries();
    init();
  }

  /** The predefined operation of code. */
  Op(int code) {
    GetOp(code);
  }

  private static native void init();

  /** Stores the predefined operation of code in handle; codes outside 0..12 change nothing. */
  native void GetOp(int code);

  /** Frees the operation unless it is OP_NULL; handle is left as it was. */
  native void free();
}
